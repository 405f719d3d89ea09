// Playback: the engine of the two media players.
#include "core/kiosk_controller.h"

#include "base/detached.h"

namespace melorun {

PlaybackEngine& KioskController::playbackEngine()
{
    if (!m_playbackEngine) {
        m_playbackEngine = PlaybackEngine::create(m_options.mediaOutput, [this] {
            detached(handleHomeCommand(QStringLiteral("next"), QVariantMap()), QStringLiteral("next"));
        });
    }
    return *m_playbackEngine;
}

} // namespace melorun
