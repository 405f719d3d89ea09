#include <gtest/gtest.h>

#include "base/clock.h"
#include "songs/kar_clock.h"

using namespace melorun;

TEST(KarClock, FollowsReportsWithinToleranceAndRebasesOtherwise)
{
    struct Report {
        qint64 pos;
        bool playing;
        double rate;
    };
    struct Step {
        qint64 advanceMs;               // stopwatch time passing before the step
        std::optional<Report> report;   // then this report, if any
        qint64 expected;                // position after the step
    };
    const Step steps[] = {
        {100, std::nullopt, 0},              // not started: stands at 0
        {0, Report{1000, true, 1.0}, 1000},   // starts playing: rebased
        {400, std::nullopt, 1400},
        {0, Report{1460, true, 1.0}, 1400},   // 60 ms off: the estimate runs on
        {400, Report{1720, true, 1.0}, 1800}, // 80 ms behind: still kept
        {0, Report{1881, true, 1.0}, 1881},   // 81 ms off: rebased
        {0, Report{1900, true, 1.1}, 1900},   // rate change: rebased at once
        {1000, std::nullopt, 3000},           // 1.1 ms per ms
        {0, Report{3010, false, 1.1}, 3010},  // paused: frozen at the report
        {5000, std::nullopt, 3010},
        {0, Report{3010, true, 0.5}, 3010},
        {5, std::nullopt, 3013},              // 2.5 rounds away from zero
        {2, std::nullopt, 3014},              // 3.5 as well
    };
    FakeClock fake;
    fake.advance(12345);  // the stopwatch starts with the clock, not with the process clock
    KarClock clock(fake);
    int i = 0;
    for (const Step& s : steps) {
        fake.advance(s.advanceMs);
        if (s.report)
            clock.sync(s.report->pos, s.report->playing, s.report->rate);
        EXPECT_EQ(clock.positionMs(), s.expected) << "step " << i;
        ++i;
    }
}

TEST(KarClock, ResetStandsAtZeroUntilTheNextReport)
{
    FakeClock fake;
    KarClock clock(fake);
    clock.sync(40000, true, 1.2);
    fake.advance(1000);
    EXPECT_EQ(clock.positionMs(), 41200);
    clock.reset();
    fake.advance(3000);
    EXPECT_EQ(clock.positionMs(), 0);
    EXPECT_FALSE(clock.playing());
    EXPECT_EQ(clock.rate(), 1.0);
    // Near the reset position but starting to play: a state change, so taken as is.
    clock.sync(50, true, 1.0);
    EXPECT_EQ(clock.positionMs(), 50);
    fake.advance(400);
    EXPECT_EQ(clock.positionMs(), 450);
}
