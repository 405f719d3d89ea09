// The phone-remote server and pairing.
#include "core/kiosk_controller.h"

namespace melorun {

void KioskController::updateRemoteServer()
{
}

} // namespace melorun
