// The coin box and credits.
#include "core/kiosk_controller.h"

namespace melorun {

void KioskController::startCoinAcceptor()
{
}

} // namespace melorun
