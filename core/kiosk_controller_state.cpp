// State snapshots and broadcast to both screens.
#include "core/kiosk_controller.h"

namespace melorun {

QCoro::Task<void> KioskController::broadcastState()
{
    co_return;
}

QCoro::Task<void> KioskController::refreshWindows()
{
    co_return;
}

} // namespace melorun
