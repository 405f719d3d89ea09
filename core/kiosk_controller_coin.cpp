// The coin box and credits.
#include "core/kiosk_controller.h"

#include "base/detached.h"
#include "base/values.h"

#include <algorithm>

namespace melorun {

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
    // The first count, and a count below the last one (the box restarted),
    // only set the baseline.
    if (m_lastCoinCount < 0 || count < m_lastCoinCount) {
        m_lastCoinCount = count;
        return;
    }
    if (count == m_lastCoinCount)
        return;
    const qint64 delta = count - m_lastCoinCount;
    m_lastCoinCount = count;

    m_settings.set(QStringLiteral("incomePulseTotal"),
                   saturatingAdd(getInt(QStringLiteral("incomePulseTotal"), 0), delta));
    storeSettings();

    const qint64 rate = std::clamp<qint64>(getInt(QStringLiteral("rateCoinPulse"), 1), 1, 99);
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
