// Home commands: the customer screen's command set.
#include "core/kiosk_controller.h"

namespace melorun {

void KioskController::registerHomeCommands()
{
}

} // namespace melorun
