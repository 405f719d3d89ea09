// System integration: players' settings, full screen, start with the system, idle shutdown, power.
#include "core/kiosk_controller.h"

namespace melorun {

void KioskController::applyPlayerSettings()
{
}

} // namespace melorun
