#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/detached.h"
#include "base/log.h"
#include "support/async.h"

using namespace melorun;

TEST(FakeClock, AdvanceFiresDueTimersInTimeOrder)
{
    FakeClock clock;
    std::unique_ptr<ClockTimer> periodic(clock.createTimer());
    std::unique_ptr<ClockTimer> once(clock.createTimer());
    QStringList fired;
    QObject::connect(periodic.get(), &ClockTimer::timeout, [&] { fired << QString("p%1").arg(clock.monotonicMs()); });
    once->setSingleShot(true);
    QObject::connect(once.get(), &ClockTimer::timeout, [&] { fired << QString("o%1").arg(clock.monotonicMs()); });
    periodic->start(30000);
    once->start(45000);
    clock.advance(90000);
    EXPECT_EQ(fired, (QStringList{"p30000", "o45000", "p60000", "p90000"}));
    EXPECT_FALSE(once->isActive());
    EXPECT_EQ(clock.monotonicMs(), 90000);
}

TEST(FakeClock, SleepForWaitsOnTheProcessClock)
{
    FakeClock clock;
    setCurrentClock(&clock);
    bool done = false;
    auto task = [](bool* flag) -> QCoro::Task<void> {
        co_await sleepFor(1500);
        *flag = true;
    }(&done);
    // The awaiting coroutine resumes through a queued call.
    clock.advance(1499);
    test::spin(10);
    EXPECT_FALSE(done);
    clock.advance(1);
    test::spin(10);
    EXPECT_TRUE(done);
    setCurrentClock(nullptr);
}

TEST(Detached, LogsAFailureInsteadOfThrowing)
{
    QStringList lines;
    setLogSink([&](const QString& l) { lines << l; });
    detached([]() -> QCoro::Task<void> {
        co_await sleepFor(1);
        throw StateError("disk full");
    }(), "settings save");
    test::spin(50);
    setLogSink({});
    EXPECT_EQ(lines, QStringList{"settings save failed: disk full"});
}
