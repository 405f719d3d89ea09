// Admin commands: the song library, its folders, the server's song list and
// song downloads.
#include "core/kiosk_controller.h"

#include "base/values.h"

namespace melorun {

QCoro::Task<QVariant> KioskController::cmdLoadServerSongs(QVariantMap)
{
    co_return co_await loadServerSongs();
}

QCoro::Task<QVariant> KioskController::cmdCancelDownload(QVariantMap)
{
    co_await cancelDownload();
    co_return QVariant();
}

QCoro::Task<QVariant> KioskController::cmdDownloadSongs(QVariantMap args)
{
    co_return co_await downloadSongs(args);
}

} // namespace melorun
