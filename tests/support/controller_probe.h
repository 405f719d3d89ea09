#pragma once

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
};

} // namespace melorun
