// The song library: rescans and song numbers.
#include "core/kiosk_controller.h"

namespace melorun {

QCoro::Task<qint64> KioskController::refreshLocalSongs()
{
    co_return qint64(m_localSongs.size());
}

void KioskController::loadLocalNumbers()
{
}

} // namespace melorun
