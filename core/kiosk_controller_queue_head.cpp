// Queue-head playback: the players follow the head of the queue.
#include "core/kiosk_controller.h"

namespace melorun {

QCoro::Task<void> KioskController::syncPlayerWithQueue()
{
    co_return;
}

void KioskController::scheduleKeyRerender()
{
}

void KioskController::restartCurrentSong()
{
}

} // namespace melorun
