/*
 * Keeps the estimate as a base position paired with the stopwatch reading at which it held.
 * Reading the position extrapolates from that pair without changing it; sync and reset replace it.
 */
#include "songs/kar_clock.h"

#include "base/clock.h"
#include "base/values.h"

#include <cmath>

namespace melorun {

KarClock::KarClock(const Clock& clock) : m_clock(&clock), m_startedAt(clock.monotonicMs()) {}

KarClock::KarClock() : KarClock(currentClock()) {}

qint64 KarClock::stopwatch() const
{
    return saturatingSub(m_clock->monotonicMs(), m_startedAt);
}

qint64 KarClock::estimateAt(qint64 now) const
{
    if (!m_playing)
        return m_basePosMs;
    // std::round takes halves away from zero.
    const double advanced = std::round(double(saturatingSub(now, m_baseTimeMs)) * m_rate);
    return saturatingAdd(m_basePosMs, truncateSaturating(advanced).value_or(0));
}

qint64 KarClock::positionMs() const
{
    return estimateAt(stopwatch());
}

void KarClock::sync(qint64 posMs, bool playing, double rate)
{
    const qint64 now = stopwatch();
    // Taken under the old playing state and rate, so it must come before they are overwritten
    // below.
    const qint64 estimate = estimateAt(now);
    const bool steady = playing == m_playing && rate == m_rate;
    const qint64 off = saturatingSub(posMs, estimate);
    // Small jitter leaves the base alone: against an estimate of 10000, a steady report of 10080
    // is ignored, while 10081 becomes the new base.
    if (!(steady && off >= -80 && off <= 80)) {
        m_basePosMs = posMs;
        m_baseTimeMs = now;
    }
    m_playing = playing;
    m_rate = rate;
}

void KarClock::reset()
{
    m_basePosMs = 0;
    m_baseTimeMs = stopwatch();
    m_playing = false;
    m_rate = 1.0;
}

} // namespace melorun
