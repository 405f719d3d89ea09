// Admin commands: console, settings, income and media volume.
#include "core/kiosk_controller.h"

#include "base/errors.h"
#include "base/values.h"

#include <algorithm>

namespace melorun {

// Handles the console's commands for settings, income and media volume. A change is made in a copy
// of m_settings and handed to commitSettings, followed by a broadcast of the state and, for
// settings and volume, by applyPlayerSettings before it. The controller may be gone once the
// broadcast ends, so a QPointer is tested before the reply is built from its members.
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
    static const QString passcodeKey = QStringLiteral("adminPassword");
    // A passcode the gate could never accept is refused before anything is stored.
    if (args.contains(passcodeKey) && !isValidPasscode(args.value(passcodeKey)))
        throw CommandError(QStringLiteral("INVALID_PASSCODE"), QStringLiteral("The passcode must be 4 to 8 digits."));

    SettingsStore changed = m_settings;
    for (auto it = args.cbegin(); it != args.cend(); ++it)
        changed.set(it.key(), isNull(it.value()) ? QVariant() : it.value());
    // Comes after the loop, so a productionMode among the arguments cannot override it.
    changed.set(QStringLiteral("productionMode"), QStringLiteral("kar"));
    // A new passcode takes the old one's access away, from the backup too.
    const bool newPasscode = changed.getString(passcodeKey) != m_settings.getString(passcodeKey);
    // The comparison above has to come before this commit, as it needs the old passcode from
    // m_settings.
    commitSettings(changed, newPasscode ? DataFile::Backup::takeNew : DataFile::Backup::keepPrevious);
    // Asked after the commit, so the value just saved decides.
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
    SettingsStore changed = m_settings;
    changed.set(QStringLiteral("incomePulseTotal"), qint64(0));
    commitSettings(changed);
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

// The percentage is read from the settings, while muting is held in a member.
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
    // Values outside the range are brought to its nearest end: 250 becomes 100 and -5 becomes 0.
    const qint64 percent = std::clamp<qint64>(argInt(args, QStringLiteral("percent"), 100), 0, 100);
    SettingsStore changed = m_settings;
    changed.set(QStringLiteral("mediaVolume"), percent);
    commitSettings(changed);
    // Setting a volume, 0 included, ends muting.
    m_muted = false;
    applyPlayerSettings();
    QPointer<KioskController> self(this);
    co_await broadcastState();
    if (!self)
        co_return QVariant();
    co_return volumeMap();
}

} // namespace melorun
