// Admin commands: console, settings, income and media volume.
#include "core/kiosk_controller.h"

#include "base/errors.h"
#include "base/values.h"

#include <QRegularExpression>
#include <algorithm>

namespace melorun {

namespace {
// A passcode is 4 to 8 decimal digits.
bool isValidPasscode(const QVariant& value)
{
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4,8}")));
    return isString(value) && digits.match(value.toString()).hasMatch();
}
} // namespace

void KioskController::storeOrRestore(const SettingsStore& before)
{
    try {
        saveSettingsOrFail();
    } catch (...) {
        // A change the file could not take is not kept: the operator is told it failed.
        m_settings = before;
        throw;
    }
}

QCoro::Task<QVariant> KioskController::cmdCloseAdmin(QVariantMap)
{
    setAdminOpen(false);
    co_return QVariant();
}

QCoro::Task<QVariant> KioskController::cmdGetKarStyle(QVariantMap)
{
    co_return karStyleMap();
}

QCoro::Task<QVariant> KioskController::cmdSaveSettings(QVariantMap args)
{
    // A passcode the gate could never accept is refused before anything is stored.
    if (args.contains(QStringLiteral("adminPassword")) && !isValidPasscode(args.value(QStringLiteral("adminPassword"))))
        throw CommandError(QStringLiteral("INVALID_PASSCODE"), QStringLiteral("The passcode must be 4 to 8 digits."));

    const SettingsStore before = m_settings;
    for (auto it = args.cbegin(); it != args.cend(); ++it)
        m_settings.set(it.key(), isNull(it.value()) ? QVariant() : it.value());
    m_settings.set(QStringLiteral("productionMode"), QStringLiteral("kar"));
    storeOrRestore(before);
    if (getBool(QStringLiteral("keypadVoice"), true))
        startKeypadVoice();
    applyPlayerSettings();
    updateRemoteServer();
    QPointer<KioskController> self(this);
    co_await broadcastState();
    if (!self)
        co_return QVariant();
    co_return adminStateMap();
}

QCoro::Task<QVariant> KioskController::cmdResetIncome(QVariantMap)
{
    const SettingsStore before = m_settings;
    m_settings.set(QStringLiteral("incomePulseTotal"), qint64(0));
    storeOrRestore(before);
    QPointer<KioskController> self(this);
    co_await broadcastState();
    if (!self)
        co_return QVariant();
    co_return adminStateMap();
}

QCoro::Task<QVariant> KioskController::cmdRemoveVideo(QVariantMap)
{
    co_return adminStateMap();
}

QVariantMap KioskController::volumeMap() const
{
    return QVariantMap{{QStringLiteral("percent"), getInt(QStringLiteral("mediaVolume"), 100)},
                       {QStringLiteral("muted"), m_muted}};
}

QCoro::Task<QVariant> KioskController::cmdGetVolume(QVariantMap)
{
    co_return volumeMap();
}

QCoro::Task<QVariant> KioskController::cmdSetVolume(QVariantMap args)
{
    const qint64 percent = std::clamp<qint64>(argInt(args, QStringLiteral("percent"), 100), 0, 100);
    const SettingsStore before = m_settings;
    m_settings.set(QStringLiteral("mediaVolume"), percent);
    storeOrRestore(before);
    m_muted = false;
    applyPlayerSettings();
    QPointer<KioskController> self(this);
    co_await broadcastState();
    if (!self)
        co_return QVariant();
    co_return volumeMap();
}

} // namespace melorun
