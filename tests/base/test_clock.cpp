/*
 * Checks timers and coroutine sleeps on a clock moved by hand, and that a detached task logs its
 * failure. The sleep tests install a local FakeClock as the process clock and take it out again
 * before it goes out of scope.
 */
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/detached.h"
#include "base/errors.h"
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
    // One jump passes four due times, and during each timeout the clock reads that timer's own due
    // time, not 90000.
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
    // The flag is passed as a parameter because parameters are copied into the coroutine, while
    // captures would die with the temporary lambda.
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

TEST(FakeClock, ASleepEndsWithAnErrorWhenItsOwnerGoes)
{
    // Nothing is left waiting for a timer that can no longer fire.
    FakeClock clock;
    setCurrentClock(&clock);
    auto owner = std::make_unique<QObject>();
    bool ended = false;
    QString error;
    auto task = [](QObject* o, bool* flag, QString* text) -> QCoro::Task<void> {
        try {
            co_await sleepFor(1500, o);
        } catch (const StateError& e) {
            *text = e.message;
        }
        *flag = true;
    }(owner.get(), &ended, &error);
    EXPECT_FALSE(ended);
    owner.reset();
    // Checked without spinning: the wait ends while the owner is being destroyed.
    EXPECT_TRUE(ended);
    EXPECT_EQ(error, "The wait was cancelled.");
    clock.advance(2000);
    test::spin(10);
    setCurrentClock(nullptr);
}

TEST(Detached, LogsAFailureInsteadOfThrowing)
{
    QStringList lines;
    setLogSink([&](const QString& l) { lines << l; });
    detached([]() -> QCoro::Task<void> {
        // The sleep makes the failure come after detached() has returned.
        co_await sleepFor(1);
        throw StateError("disk full");
    }(), "settings save");
    test::spin(50);
    // The sink refers to the local list, so it must be gone before the test ends.
    setLogSink({});
    EXPECT_EQ(lines, QStringList{"settings save failed: disk full"});
}
