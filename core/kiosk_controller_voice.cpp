// The keypad voice.
#include "core/kiosk_controller.h"

namespace melorun {

void KioskController::startKeypadVoice()
{
}

} // namespace melorun
