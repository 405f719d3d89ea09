// Admin commands: the operator console's command set.
#include "core/kiosk_controller.h"

namespace melorun {

void KioskController::registerAdminCommands()
{
}

} // namespace melorun
