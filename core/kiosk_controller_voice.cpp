// The keypad voice.
#include "core/kiosk_controller.h"

#include "base/data_folders.h"
#include "base/detached.h"
#include "songs/keypad_voice.h"

namespace melorun {

// Built on first use, so preparing and playing may come in either order and share one voice.
KeypadVoice& KioskController::keypadVoice()
{
    if (!m_keypadVoice)
        m_keypadVoice = std::make_unique<KeypadVoice>(appDataFolder() + QStringLiteral("/voice"), clipPlayer());
    return *m_keypadVoice;
}

void KioskController::startKeypadVoice()
{
    // Runs detached, so a digit can be asked for before preparation ends.
    detached(keypadVoice().prepare(), QStringLiteral("Digit voice"));
}

void KioskController::playKeypadDigit(qint64 digit)
{
    keypadVoice().play(digit);
}

} // namespace melorun
