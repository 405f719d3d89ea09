// STAND-IN until the library branch lands: the download folder of the song
// library. Delete this file and the stand-in declaration in the
// "server and downloads" block of kiosk_controller.h when merging.
#include "core/kiosk_controller.h"


#include "base/data_folders.h"

namespace melorun {

QString KioskController::downloadFolder() const
{
    return appDocumentsFolder(QStringLiteral("songs"));
}

} // namespace melorun
