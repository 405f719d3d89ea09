// Line noise from the coin box, over a real pseudo-terminal: counts cut short
// or garbled must neither re-credit old pulses nor give away songs, while a
// box that really restarted is still followed.
#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/data_folders.h"
#include "base/json.h"
#include "core/coin_acceptor.h"
#include "core/kiosk_controller.h"
#include "support/controller_probe.h"
#include "support/pty_helper.h"

#include <QTest>
#include <initializer_list>

using namespace melorun;
using melorun::test::Pty;

TEST(CoinNoise, OnlySmallDropsRestartTheCountAndWildJumpsAreIgnored)
{
    const struct {
        std::initializer_list<qint64> counts;
        qint64 pulses; // income credited in all
    } cases[] = {
        {{100, 107, 7, 108}, 8},       // "7" out of "107": noise, the baseline stays at 107
        {{100, 0, 3}, 3},              // restart from 0
        {{350, 3, 8}, 5},              // restart: 3 is at most one coin's pulses
        {{100, 5, 7}, 2},              // exactly one coin's pulses is still a restart
        {{100, 6, 108}, 8},            // one pulse more is noise
        {{100, 9223372036854775807, 101}, 1},
        {{100, 600}, 500},             // a hundred coins at once is believed …
        {{100, 601, 102}, 2},          // … one pulse more is not
        {{5000, 5003}, 3},             // the first count is the baseline, whatever its size
    };
    for (const auto& c : cases) {
        const QString label = QString::number(*c.counts.begin()) + QStringLiteral("…") + QString::number(*(c.counts.end() - 1));
        Pty pty;
        ASSERT_TRUE(pty.isOpen());
        ASSERT_TRUE(pty.holdSlave());
        writeFileAtomically(appDataFolder() + "/settings.json",
                            compactJsonObject({{"espAddress", pty.path()},
                                               {"coinOperated", true},
                                               {"rateCoinPulse", qint64(5)},
                                               {"rateSongsPerCoin", qint64(1)}}));
        KioskController k(ControllerOptions{false});
        ControllerProbe::waitForStartupScan(k);
        ASSERT_EQ(k.coinAcceptor()->status(), "Connected") << qPrintable(label);
        QByteArray lines;
        for (qint64 count : c.counts)
            lines += QByteArray::number(count) + "\r\n";
        ASSERT_TRUE(pty.write(lines));
        // Lines are applied in order; the last one of every case is taken.
        const qint64 last = *(c.counts.end() - 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return k.lastCoinCount() == last; }, 10000)) << qPrintable(label);
        EXPECT_EQ(k.getInt("incomePulseTotal"), c.pulses) << qPrintable(label);
        EXPECT_EQ(k.credits() * 5 + k.pulseRemainder(), c.pulses) << qPrintable(label);
    }
}
