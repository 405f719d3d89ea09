// The coin box and credits.
#include "core/kiosk_controller.h"

#include "base/detached.h"
#include "base/log.h"
#include "base/values.h"

#include <algorithm>
#include <utility>

namespace melorun {

namespace {
// The most coins one report of the box is believed to add. A count further
// above the last one, or below it, is held until the next report decides.
constexpr qint64 kMaxCoinsPerReport = 20;
} // namespace

void KioskController::startCoinAcceptor()
{
    m_coinAcceptor = std::make_unique<CoinAcceptor>();
    m_coinAcceptor->onCount = [this](qint64 count) { applyCoinCount(count); };
    m_coinAcceptor->onStatus = [this] { onCoinStatus(); };
    const QString address = getString(QStringLiteral("espAddress"));
    if (!address.isEmpty())
        m_coinAcceptor->bind(address);
}

void KioskController::onCoinStatus()
{
    detached(broadcastState(), QStringLiteral("state broadcast"));
}

void KioskController::forgetCoinCounts()
{
    m_lastCoinCount = -1;
    m_suspectCoinCount = -1;
}

// A line cut short by noise ("5" out of "515"), a garbled one ("990" after
// "505") and a box that restarted all report a count that does not follow the
// last one, and one report cannot tell them apart. Such a count is held and
// credits nothing; the next count settles it. When that one follows the last
// count, the held one was noise and is dropped; when it follows the held one,
// the box really counts from there, and the held count becomes the baseline.
// A count that follows neither is held in its place, so two counts in a row
// that agree always bring crediting back.
void KioskController::applyCoinCount(qint64 count)
{
    if (!isCoinOperated()) {
        m_lastCoinCount = count;
        m_suspectCoinCount = -1;
        return;
    }
    // The first count after start only sets the baseline, whatever its size.
    if (m_lastCoinCount < 0) {
        m_lastCoinCount = count;
        return;
    }
    const qint64 rate = std::clamp<qint64>(getInt(QStringLiteral("rateCoinPulse"), 1), 1, 99);
    const qint64 largestStep = kMaxCoinsPerReport * rate;
    const auto follows = [largestStep](qint64 from, qint64 to) { return to >= from && to - from <= largestStep; };

    if (m_suspectCoinCount >= 0) {
        const qint64 suspect = std::exchange(m_suspectCoinCount, -1);
        // Where both fit, the last count wins: a held count just below it
        // would otherwise credit pulses already credited.
        if (follows(m_lastCoinCount, count)) {
            logLine(QStringLiteral("coin box: dropped count %1 as line noise; %2 follows the last count %3")
                        .arg(suspect)
                        .arg(count)
                        .arg(m_lastCoinCount));
        } else if (follows(suspect, count)) {
            logLine(QStringLiteral("coin box: count %1 confirmed by %2; the box counts from there (last count was %3)")
                        .arg(suspect)
                        .arg(count)
                        .arg(m_lastCoinCount));
            m_lastCoinCount = suspect;
        } else {
            m_suspectCoinCount = count;
            logLine(QStringLiteral("coin box: held count %1 in place of %2; neither follows the last count %3")
                        .arg(count)
                        .arg(suspect)
                        .arg(m_lastCoinCount));
            return;
        }
    } else if (!follows(m_lastCoinCount, count)) {
        m_suspectCoinCount = count;
        logLine(QStringLiteral("coin box: held count %1, which does not follow the last count %2, until the next count")
                    .arg(count)
                    .arg(m_lastCoinCount));
        return;
    }
    if (count == m_lastCoinCount)
        return;
    const qint64 delta = count - m_lastCoinCount;
    m_lastCoinCount = count;

    m_settings.set(QStringLiteral("incomePulseTotal"),
                   saturatingAdd(getInt(QStringLiteral("incomePulseTotal"), 0), delta));
    storeSettings(QStringLiteral("Income"));

    const qint64 pulses = saturatingAdd(delta, m_pulseRemainder);
    m_pulseRemainder = pulses % rate;
    const qint64 coins = pulses / rate;
    if (coins > 0)
        m_credits = saturatingAdd(m_credits, saturatingMul(coins, songsPerCoin()));

    if (!m_pendingSongIds.isEmpty() && m_credits >= m_pendingSongIds.size()) {
        const QList<qint64> pending = m_pendingSongIds;
        m_credits -= pending.size();
        m_pendingSongIds.clear();
        enqueueSongs(pending);
        m_showInsertCoinDialog = false;
    }
    detached(broadcastState(), QStringLiteral("state broadcast"));
}

QString KioskController::coinStatusText() const
{
    return m_coinAcceptor ? m_coinAcceptor->status() : QStringLiteral("Not bound");
}

QString KioskController::coinLastError() const
{
    return m_coinAcceptor ? m_coinAcceptor->lastError() : QString();
}

QVariantList KioskController::espDeviceRows() const
{
    QVariantList rows;
    rows.reserve(m_scannedPorts.size());
    for (const CoinPortInfo& port : m_scannedPorts) {
        const QString name =
            port.description.isEmpty() ? port.name : port.name + QStringLiteral(" - ") + port.description;
        rows.append(QVariantMap{{QStringLiteral("address"), port.name},
                                {QStringLiteral("name"), name},
                                {QStringLiteral("signal"), qint64(0)}});
    }
    return rows;
}

} // namespace melorun
