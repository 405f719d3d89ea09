// State snapshots and broadcast to both screens.
#include "core/kiosk_controller.h"

#include <algorithm>

namespace melorun {

qint64 KioskController::songsPerCoin() const
{
    return std::clamp<qint64>(getInt(QStringLiteral("rateSongsPerCoin"), 1), 1, 99);
}

QCoro::Task<void> KioskController::sendDownloadProgress(QString title, qint64 current, qint64 total, qint64 downloaded,
                                                        qint64 skipped, qint64 failed, QString currentTitle)
{
    QVariantMap progress{
        {QStringLiteral("title"), title},
        {QStringLiteral("current"), current},
        {QStringLiteral("total"), total},
        {QStringLiteral("downloaded"), downloaded},
        {QStringLiteral("skipped"), skipped},
        {QStringLiteral("failed"), failed},
        {QStringLiteral("currentTitle"), currentTitle},
    };
    co_await m_adminChannel->send(QStringLiteral("downloadProgress"), progress);
}

QCoro::Task<void> KioskController::broadcastState()
{
    co_return;
}

QCoro::Task<void> KioskController::refreshWindows()
{
    co_return;
}

} // namespace melorun
