/*
 * Counts wrong passcodes and turns the count into a growing wait. The record changes in memory
 * first and is then handed to the store callback, if there is one. Times come in from the caller,
 * so nothing here reads a clock.
 */
#include "home/passcode_lockout.h"

#include <algorithm>

namespace melorun {

PasscodeLockout::PasscodeLockout(PasscodeLockoutRecord record, Store store)
    : m_record(record), m_store(std::move(store))
{
    m_record.failures = std::max<qint64>(0, m_record.failures);
    m_record.lockedUntilMs = std::max<qint64>(0, m_record.lockedUntilMs);
}

qint64 PasscodeLockout::waitAfter(qint64 failures)
{
    if (failures < kFreeTries)
        return 0;
    qint64 wait = kFirstWaitMs;
    // 5 failures give 30 s, 6 give 60 s, 9 give 480 s; 10 reach 960 s and are cut to 900 s.
    // Stopping at the cap also keeps a huge count from looping long or overflowing.
    for (qint64 extra = failures - kFreeTries; extra > 0 && wait < kLongestWaitMs; --extra)
        wait *= 2;
    return std::min(wait, kLongestWaitMs);
}

qint64 PasscodeLockout::remainingMs(qint64 nowMs)
{
    if (m_record.lockedUntilMs <= nowMs)
        return 0;
    // Even a record without enough failures for a wait waits the first one.
    const qint64 earned = std::max(waitAfter(m_record.failures), kFirstWaitMs);
    if (m_record.lockedUntilMs - nowMs > earned) {
        m_record.lockedUntilMs = nowMs + earned;
        if (m_store)
            m_store(m_record);
    }
    return m_record.lockedUntilMs - nowMs;
}

QString PasscodeLockout::waitText(qint64 remainingMs)
{
    // 1 ms left still reads as 1 s, so the text does not show 0 while a wait runs.
    const qint64 seconds = (std::max<qint64>(remainingMs, 0) + 999) / 1000;
    return QStringLiteral("Too many wrong passcodes. Try again in %1 s.").arg(seconds);
}

void PasscodeLockout::recordWrong(qint64 nowMs)
{
    ++m_record.failures;
    const qint64 wait = waitAfter(m_record.failures);
    m_record.lockedUntilMs = wait > 0 ? nowMs + wait : 0;
    if (m_store)
        m_store(m_record);
}

void PasscodeLockout::recordRight()
{
    if (m_record.failures == 0 && m_record.lockedUntilMs == 0)
        return;
    m_record = {};
    if (m_store)
        m_store(m_record);
}

} // namespace melorun
