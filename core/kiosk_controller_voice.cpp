// The keypad voice.
#include "core/kiosk_controller.h"

namespace melorun {

void KioskController::startKeypadVoice()
{
}

void KioskController::playKeypadDigit(qint64 digit)
{
    Q_UNUSED(digit);
}

} // namespace melorun
