// Line noise from the coin box, over a real pseudo-terminal: a count cut short
// or garbled must neither re-credit old pulses nor give away songs, a box that
// really restarted is still followed, and no sequence stops the crediting.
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
#include <limits>

using namespace melorun;
using melorun::test::Pty;

namespace {

// One step of a case: the number the box sends and the running totals expected once it has been
// handled. A held count is a row whose totals equal those of the row before.
struct Line {
    qint64 count;
    qint64 income;  // "incomePulseTotal" after the line
    qint64 credits; // song credits after the line
};

struct Sequence {
    const char* what;
    // Pulses short of a whole coin wait for later ones: at rate 5, seven pulses give 2 credits,
    // and three more make the second coin and 4 credits.
    qint64 rate; // pulses per coin; every case gives 2 songs per coin
    std::initializer_list<Line> lines;
};

constexpr qint64 kMax = std::numeric_limits<qint64>::max();

} // namespace

TEST(CoinNoise, CountsThatDoNotFollowAreHeldUntilTheNextCountDecides)
{
    // A count is credited at once if it lies at most twenty coins above the last accepted one, so
    // 100 pulses at rate 5 and 20 at rate 1. Any other is held, and the next count decides. After
    // 510 and a held 5, 515 follows 510 and adds 5. After 505 and a held 10, 15 follows only the
    // 10, which becomes the new base without being credited itself, so again 5 are added. If both
    // fit, as with 105 after 100 and 90, the accepted 100 wins.
    const Sequence cases[] = {
        {"the rule's own example: 107 after 100, then 110", 5,
         {{100, 0, 0}, {107, 7, 2}, {110, 10, 4}}},
        {"\"5\" cut short from \"515\": dropped once 515 follows 510", 5,
         {{500, 0, 0}, {510, 10, 4}, {5, 10, 4}, {515, 15, 6}, {520, 20, 8}, {525, 25, 10}, {600, 100, 40}}},
        {"a box restarted whose first report is two coins: followed from its second report", 5,
         {{500, 0, 0}, {505, 5, 2}, {10, 5, 2}, {15, 10, 4}, {20, 15, 6}, {25, 20, 8}, {30, 25, 10}}},
        {"a garbled high \"990\" after 505 gives nothing; the real coins after it count", 5,
         {{500, 0, 0}, {505, 5, 2}, {990, 5, 2}, {510, 10, 4}, {515, 15, 6}, {520, 20, 8}}},
        {"a garbled first line \"5100\": the counts after it take over", 5,
         {{5100, 0, 0}, {515, 0, 0}, {520, 5, 2}, {525, 10, 4}}},
        {"rate 1: a jump of 150 is held, the counts after it are credited", 1,
         {{0, 0, 0}, {150, 0, 0}, {151, 1, 2}, {160, 10, 20}}},
        {"\"7\" cut short from \"107\"", 5,
         {{100, 0, 0}, {107, 7, 2}, {7, 7, 2}, {108, 8, 2}}},
        {"a restart to 3 confirmed by 8", 5,
         {{350, 0, 0}, {3, 0, 0}, {8, 5, 2}}},
        {"a count just below that both fit: the last count wins, nothing is credited twice", 5,
         {{100, 0, 0}, {90, 0, 0}, {105, 5, 2}}},
        {"two wild counts in a row: the second replaces the first, then crediting resumes", 5,
         {{100, 0, 0}, {5000, 0, 0}, {9000, 0, 0}, {9005, 5, 2}, {9010, 10, 4}}},
        {"twenty coins at once are believed, one pulse more is held", 5,
         {{100, 0, 0}, {200, 100, 40}, {301, 100, 40}, {205, 105, 42}}},
        {"the largest count there is", 5,
         {{100, 0, 0}, {kMax, 0, 0}, {101, 1, 0}, {106, 6, 2}}},
        {"the first count is the baseline, whatever its size", 5,
         {{5000, 0, 0}, {5003, 3, 0}}},
    };
    for (const Sequence& c : cases) {
        SCOPED_TRACE(c.what);
        Pty pty;
        ASSERT_TRUE(pty.isOpen());
        ASSERT_TRUE(pty.holdSlave());
        // Replaced whole before the controller is built, so that it starts with this case's port
        // and rate and no pulse total from the case before.
        writeFileAtomically(appDataFolder() + "/settings.json",
                            compactJsonObject({{"espAddress", pty.path()},
                                               {"coinOperated", true},
                                               {"rateCoinPulse", c.rate},
                                               {"rateSongsPerCoin", qint64(2)}}));
        KioskController k(ControllerOptions{false});
        ControllerProbe::waitForStartupScan(k);
        ASSERT_EQ(k.coinAcceptor()->status(), "Connected");
        int applied = 0;
        // Held counts leave both totals unchanged, so the loop below can't wait on them and waits
        // on this counter instead. It rises after the count is applied, which means the totals are
        // settled when the wait ends.
        k.coinAcceptor()->onCount = [&](qint64 count) {
            k.applyCoinCount(count);
            ++applied;
        };
        for (const Line& line : c.lines) {
            const int before = applied;
            ASSERT_TRUE(pty.write(QByteArray::number(line.count) + "\r\n"));
            // Lines go out one at a time, each handled before the next is written, because the
            // outcome depends on their order. The wait also runs the event loop.
            ASSERT_TRUE(QTest::qWaitFor([&] { return applied > before; }, 10000)) << line.count;
            EXPECT_EQ(k.getInt("incomePulseTotal"), line.income) << "after " << line.count;
            EXPECT_EQ(k.credits(), line.credits) << "after " << line.count;
        }
    }
}
