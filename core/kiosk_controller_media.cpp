// Media volume, mute and mixer settings applied to the players.
#include "core/kiosk_controller.h"

namespace melorun {

void KioskController::applyMediaSettings()
{
}

} // namespace melorun
