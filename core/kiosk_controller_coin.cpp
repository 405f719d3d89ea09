// The coin box and credits.
#include "core/kiosk_controller.h"

#include "base/detached.h"
#include "base/log.h"
#include "base/values.h"

#include <algorithm>

namespace melorun {

namespace {
// The most coins one report of the box may add.
constexpr qint64 kMaxCoinsPerReport = 100;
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

void KioskController::applyCoinCount(qint64 count)
{
    if (!isCoinOperated()) {
        m_lastCoinCount = count;
        return;
    }
    // The first count after start only sets the baseline, whatever its size.
    if (m_lastCoinCount < 0) {
        m_lastCoinCount = count;
        return;
    }
    if (count == m_lastCoinCount)
        return;
    const qint64 rate = std::clamp<qint64>(getInt(QStringLiteral("rateCoinPulse"), 1), 1, 99);
    if (count < m_lastCoinCount) {
        // A restarted box counts again from zero, so its first report is at
        // most one coin's pulses. A larger count below the last one is a line
        // cut short by noise ("7" out of "107"): taking it as the baseline
        // would credit every pulse since a second time.
        if (count <= rate) {
            m_lastCoinCount = count;
        } else {
            logLine(QStringLiteral("coin box: ignored count %1 below the last count %2 (line noise)")
                        .arg(count)
                        .arg(m_lastCoinCount));
        }
        return;
    }
    // No one inserts more than a hundred coins between two reports; such a
    // jump is a garbled line, and crediting it would give away free songs.
    if (count - m_lastCoinCount > kMaxCoinsPerReport * rate) {
        logLine(QStringLiteral("coin box: ignored count %1, too far above the last count %2 (line noise)")
                    .arg(count)
                    .arg(m_lastCoinCount));
        return;
    }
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
