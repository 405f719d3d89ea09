// Home commands: the customer screen's command set.
#include "core/kiosk_controller.h"

namespace melorun {

void KioskController::registerHomeCommands()
{
}

void KioskController::requestInsert(QList<qint64> songIds)
{
    Q_UNUSED(songIds);
}

void KioskController::enqueueSongs(QList<qint64> songIds)
{
    for (qint64 id : songIds) {
        for (const LocalSong& song : m_localSongs) {
            if (song.id == id) {
                m_queue.append(QueueEntry{m_nextQueueEntryId++, song});
                break;
            }
        }
    }
}

} // namespace melorun
