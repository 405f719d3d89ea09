#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QList>

namespace melorun {

// A timer driven by a Clock: periodic unless set single-shot.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start(qint64 intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }

signals:
    void timeout();

protected:
    bool m_singleShot = false;
};

// Where the system's time and timers come from. The process has one clock,
// the system's unless a test or the headless tool puts a fake in its place.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual qint64 monotonicMs() const = 0;
    virtual ClockTimer* createTimer(QObject* parent = nullptr) = 0;
};

Clock& systemClock();
Clock& currentClock();
// Replaces the process clock (nullptr restores the system clock). Timers made
// before the change stay on their old clock.
void setCurrentClock(Clock* clock);

// Completes after the given time on the process clock. Fails with StateError
// when the owner (by default the application object) is destroyed first, so
// no sleep outlives what it belongs to.
QCoro::Task<void> sleepFor(qint64 ms, QObject* owner = nullptr);

// A clock that moves only when told to: advance() fires every timer that
// falls due, in time order, with the clock set to each timer's due time.
class FakeClock : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ~FakeClock() override;
    QDateTime now() const override;
    qint64 monotonicMs() const override { return m_elapsed; }
    ClockTimer* createTimer(QObject* parent = nullptr) override;

    void advance(qint64 ms);

private:
    class Timer;
    friend class Timer;
    QDateTime m_start;
    qint64 m_elapsed = 0;
    QList<QPointer<Timer>> m_timers;
};

} // namespace melorun
