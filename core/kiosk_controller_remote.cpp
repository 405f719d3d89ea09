// The phone-remote server and pairing.
#include "core/kiosk_controller.h"

namespace melorun {

void KioskController::updateRemoteServer()
{
}

void KioskController::pushRemoteStatus()
{
}

} // namespace melorun
