#pragma once

#include <QtGlobal>

namespace melorun {

class Clock;

// The customer screen's running estimate of the play position between two
// position reports. It advances with a monotonic stopwatch at the reported
// rate and is corrected only when a report is more than 80 ms away from the
// estimate or the playing state or the rate changes.
class KarClock {
public:
    // Starts the stopwatch on the given clock's monotonic time (the process
    // clock by default); the clock must outlive this one.
    explicit KarClock(const Clock& clock);
    KarClock();

    // The estimated play position in ms.
    qint64 positionMs() const;
    // A position report: position in ms, playing state and rate (1.0 normal speed).
    void sync(qint64 posMs, bool playing, double rate);
    // Back to 0, paused, rate 1.0 (a new entry).
    void reset();

    qint64 basePosMs() const { return m_basePosMs; }
    qint64 baseTimeMs() const { return m_baseTimeMs; }
    bool playing() const { return m_playing; }
    double rate() const { return m_rate; }

private:
    qint64 stopwatch() const;
    // The base position advanced to now at the current rate, when playing.
    qint64 estimateAt(qint64 now) const;

    const Clock* m_clock;
    qint64 m_startedAt = 0;
    qint64 m_basePosMs = 0;
    qint64 m_baseTimeMs = 0;
    bool m_playing = false;
    double m_rate = 1.0;
};

} // namespace melorun
