// System integration: players' settings, full screen, start with the system, idle shutdown, power.
#include "core/kiosk_controller.h"

namespace melorun {

void KioskController::applyPlayerSettings()
{
}

QCoro::Task<void> KioskController::setWindowFullscreen(bool fullscreen)
{
    Q_UNUSED(fullscreen);
    co_return;
}

} // namespace melorun
