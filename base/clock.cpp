#include "base/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <coroutine>
#include <memory>

#include "base/errors.h"

namespace melorun {

namespace {

class SystemTimer : public ClockTimer {
public:
    explicit SystemTimer(QObject* parent) : ClockTimer(parent)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_singleShot)
                m_timer.stop();
            emit timeout();
        });
    }
    void start(qint64 intervalMs) override { m_timer.start(int(qBound<qint64>(0, intervalMs, qint64(INT_MAX)))); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class SystemClock : public Clock {
public:
    SystemClock() { m_elapsed.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override { return m_elapsed.elapsed(); }
    ClockTimer* createTimer(QObject* parent) override { return new SystemTimer(parent); }

private:
    QElapsedTimer m_elapsed;
};

Clock* g_clock = nullptr;

} // namespace

Clock& systemClock()
{
    static SystemClock clock;
    return clock;
}

Clock& currentClock() { return g_clock ? *g_clock : systemClock(); }

void setCurrentClock(Clock* clock) { g_clock = clock; }

namespace {

// Resumes the sleeper when its timer fires, or when the timer goes with its
// owner; `ended` then tells the two apart.
struct TimerAwaiter {
    explicit TimerAwaiter(ClockTimer* t) : timer(t) {}
    ClockTimer* timer;
    bool ended = false;
    QMetaObject::Connection fired;
    QMetaObject::Connection gone;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> sleeper)
    {
        // Resumed from the event loop, never inside the timer's signal.
        fired = QObject::connect(timer, &ClockTimer::timeout, timer, [this, sleeper] {
            QObject::disconnect(fired);
            QObject::disconnect(gone);
            sleeper.resume();
        }, Qt::QueuedConnection);
        gone = QObject::connect(timer, &QObject::destroyed, [this, sleeper] {
            QObject::disconnect(fired);
            QObject::disconnect(gone);
            ended = true;
            sleeper.resume();
        });
    }
    bool await_resume() const noexcept { return !ended; }
};

} // namespace

QCoro::Task<void> sleepFor(qint64 ms, QObject* owner)
{
    // The timer belongs to the owner (by default the application), so a
    // sleep never outlives it: when the owner goes, the sleep ends with an
    // error and the work after it unwinds instead of waiting for ever.
    if (!owner)
        owner = QCoreApplication::instance();
    const QPointer<ClockTimer> timer(currentClock().createTimer(owner));
    timer->setSingleShot(true);
    timer->start(ms);
    const bool fired = co_await TimerAwaiter{timer.data()};
    if (!fired)
        throw StateError(QStringLiteral("The wait was cancelled."));
    // Resumed from the timer's own queued call: it goes once that returns.
    timer->deleteLater();
}

class FakeClock::Timer : public ClockTimer {
public:
    Timer(FakeClock* clock, QObject* parent) : ClockTimer(parent), m_clock(clock) {}
    void start(qint64 intervalMs) override
    {
        m_interval = qMax<qint64>(0, intervalMs);
        m_due = m_clock->m_elapsed + m_interval;
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    FakeClock* m_clock;
    qint64 m_interval = 0;
    qint64 m_due = 0;
    bool m_active = false;
};

FakeClock::FakeClock(QDateTime start) : m_start(std::move(start)) {}

FakeClock::~FakeClock()
{
    if (g_clock == this)
        g_clock = nullptr;
}

QDateTime FakeClock::now() const { return m_start.addMSecs(m_elapsed); }

ClockTimer* FakeClock::createTimer(QObject* parent)
{
    auto* t = new Timer(this, parent);
    m_timers.append(QPointer<Timer>(t));
    return t;
}

void FakeClock::advance(qint64 ms)
{
    const qint64 target = m_elapsed + qMax<qint64>(0, ms);
    for (;;) {
        m_timers.removeIf([](const QPointer<Timer>& t) { return t.isNull(); });
        Timer* next = nullptr;
        for (const auto& t : m_timers) {
            if (t && t->m_active && t->m_due <= target && (!next || t->m_due < next->m_due))
                next = t.data();
        }
        if (!next)
            break;
        m_elapsed = qMax(m_elapsed, next->m_due);
        if (next->isSingleShot())
            next->m_active = false;
        else
            next->m_due = m_elapsed + qMax<qint64>(1, next->m_interval);
        emit next->timeout();
    }
    m_elapsed = target;
}

} // namespace melorun
