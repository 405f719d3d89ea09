// Media volume, mute and mixer settings applied to the players.
#include "core/kiosk_controller.h"

namespace melorun {

void KioskController::applyMediaSettings()
{
}

std::function<void(const QString&)> KioskController::clipPlayer()
{
    return {};
}

} // namespace melorun
