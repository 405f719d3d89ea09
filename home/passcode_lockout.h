#pragma once

// The gate's answer to guessing: after a few wrong passcodes in a row it
// refuses input for a while, twice as long after each further wrong one.
// The count and the end of the wait are kept with the settings, so neither
// closing the gate nor restarting the program opens a fresh window.

#include <QString>
#include <QtGlobal>
#include <functional>

namespace melorun {

// What is kept between openings and restarts.
struct PasscodeLockoutRecord {
    qint64 failures = 0;       // wrong passcodes since the last right one
    qint64 lockedUntilMs = 0;  // wall-clock end of the wait, ms since the epoch (0: none)
};

class PasscodeLockout {
public:
    static constexpr qint64 kFreeTries = 5;                  // wrong passcodes before the first wait
    static constexpr qint64 kFirstWaitMs = 30'000;           // the first wait
    static constexpr qint64 kLongestWaitMs = 15 * 60'000;    // no wait is longer
    // The settings keys the record is kept under.
    static QString failuresKey() { return QStringLiteral("adminGateFailures"); }
    static QString lockedUntilKey() { return QStringLiteral("adminGateLockedUntil"); }

    using Store = std::function<void(const PasscodeLockoutRecord&)>;

    PasscodeLockout() = default;
    PasscodeLockout(PasscodeLockoutRecord record, Store store);

    // The wait earned by this many wrong passcodes in a row (0 below kFreeTries).
    static qint64 waitAfter(qint64 failures);
    // Time left of the wait at nowMs. A kept end further ahead than the count
    // earns from now (a clock set back during a wait, a damaged or hand-edited
    // record) is first brought back to now plus that wait, and kept so: the
    // wait then runs out like any other instead of starting anew at each look.
    qint64 remainingMs(qint64 nowMs);
    bool locked(qint64 nowMs) { return remainingMs(nowMs) > 0; }
    // "Too many wrong passcodes. Try again in N s." with N rounded up.
    static QString waitText(qint64 remainingMs);

    void recordWrong(qint64 nowMs);
    void recordRight();
    const PasscodeLockoutRecord& record() const { return m_record; }

private:
    PasscodeLockoutRecord m_record;
    Store m_store;
};

} // namespace melorun
