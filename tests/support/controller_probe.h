#pragma once

#include "base/detached.h"
#include "core/kiosk_controller.h"

#include <QTest>

namespace melorun {

// Test access to controller state that no command sets directly.
struct ControllerProbe {
    static void setCredits(KioskController& c, qint64 credits) { c.m_credits = credits; }
    static void setTempo(KioskController& c, qint64 tempo) { c.m_tempoPercent = tempo; }
    static void setKey(KioskController& c, qint64 key) { c.m_keyShift = key; }
    static qint64 nextQueueEntryId(const KioskController& c) { return c.m_nextQueueEntryId; }
    static bool autoplayDone(const KioskController& c) { return c.m_autoplayDone; }
    // Waits until the library scan that every start runs has ended, so a
    // test's own songs are not replaced by it.
    static bool waitForStartupScan(const KioskController& c, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&c] { return !c.m_scanRunning; }, timeoutMs);
    }
    static void setLocalSongs(KioskController& c, QList<LocalSong> songs) { c.m_localSongs = std::move(songs); }
    // Puts an engine over the given players in place of the controller's own;
    // its completion runs "next" as the controller's does.
    static PlaybackEngine& usePlayers(KioskController& c, std::unique_ptr<MediaPlayer> video,
                                      std::unique_ptr<MediaPlayer> audio)
    {
        QPointer<KioskController> controller(&c);
        c.m_playbackEngine = std::make_unique<PlaybackEngine>(std::move(video), std::move(audio), [controller] {
            if (controller)
                detached(controller->handleHomeCommand(QStringLiteral("next"), QVariantMap()), QStringLiteral("next"));
        });
        return *c.m_playbackEngine;
    }
    // The keypad voice's player, or nullptr before its first clip.
    static MediaPlayer* clipPlayer(const KioskController& c) { return c.m_clipPlayer.get(); }
};

} // namespace melorun
