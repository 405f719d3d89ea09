#include "core/kiosk_controller.h"

#include "base/clock.h"
#include "base/data_folders.h"
#include "base/detached.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/values.h"
#include "core/remote_pairing.h"
#include "core/remote_server.h"
#include "songs/keypad_voice.h"

namespace melorun {

KioskController::KioskController(ControllerOptions options, QObject* parent)
    : QObject(parent), m_options(options)
{
    initialize();
}

KioskController::~KioskController()
{
    // A phone's last volume steps, held for the once-a-second store.
    if (m_volumeStorePending)
        storeSettings(QStringLiteral("The volume"));
    // The players go first, while every field is still there: work still
    // waiting on them fails and unwinds now instead of staying suspended for
    // the rest of the process, and with no entry current none of it reports
    // to a screen on the way.
    m_currentAudioEntryId.reset();
    m_clipPlayer.reset();
    m_playbackEngine.reset();
}

void KioskController::initialize()
{
    // 1. Field defaults (see the member initialisers); the time of construction.
    m_lastActivity = currentClock().now();
    // 2. The settings map starts as the defaults (SettingsStore's constructor).
    // 3. Both channels with their dispatchers.
    registerCommands();
    m_homeChannel = new WindowChannel(
        kHomeChannelName, [this](const QString& name, const QVariant& args) { return handleHomeCommand(name, args); }, this);
    m_adminChannel = new WindowChannel(
        kAdminChannelName, [this](const QString& name, const QVariant& args) { return handleAdminCommand(name, args); }, this);
    // 4. settings.json over the defaults, then local_numbers.json; before
    // them, what a killed write left behind goes, and after them the other
    // data files are checked, so that damage is reported from the start, and
    // the partial files of killed downloads go.
    try {
        for (const QString& name : removeStaleTemporaryFiles(appDataFolder(), dataFileNames()))
            logLine(QStringLiteral("removed the stale temporary file ") + name);
    } catch (...) {
        logFailure(QStringLiteral("temporary file cleanup"), errorText(std::current_exception()));
    }
    loadSettings();
    checkDataFiles();
    removeStalePartialDownloads();
    // 5. The coin box, bound at once when a port is stored.
    startCoinAcceptor();
    // 6. Idle timer, full screen, start with the system, players, volume, mixer.
    applyPlayerSettings();
    // 7. The phone-remote server when enabled.
    updateRemoteServer();
    // 8. The library rescan, not waited for.
    detached(refreshLocalSongs(), QStringLiteral("library scan"));
    // 9. The keypad digit clips when the keypad voice is on.
    if (getBool(QStringLiteral("keypadVoice"), true))
        startKeypadVoice();
    m_started = true;
}

void KioskController::setAdminOpen(bool open)
{
    if (m_adminOpen == open)
        return;
    m_adminOpen = open;
    emit adminOpenChanged(open);
}

void KioskController::setAdminRequested(bool requested)
{
    if (m_adminRequested == requested)
        return;
    m_adminRequested = requested;
    emit adminRequestedChanged(requested);
}

QString KioskController::settingsFile()
{
    return appDataFolder() + QStringLiteral("/settings.json");
}

void KioskController::loadSettings()
{
    try {
        noteDataProblem(m_settings.loadFrom(settingsFile()));
    } catch (...) {
        logFailure(QStringLiteral("settings load"), errorText(std::current_exception()));
    }
    loadLocalNumbers();
}

void KioskController::storeSettings(const QString& what)
{
    try {
        m_settings.storeTo(settingsFile());
    } catch (...) {
        const QString why = errorText(std::current_exception());
        logFailure(QStringLiteral("settings save"), why);
        noteSaveProblem(QStringLiteral("settings.json"), what, why);
    }
}

void KioskController::commitSettings(const SettingsStore& changed, DataFile::Backup backup)
{
    try {
        changed.storeTo(settingsFile(), backup);
    } catch (...) {
        const QString why = errorText(std::current_exception());
        logFailure(QStringLiteral("settings save"), why);
        throw CommandError(QStringLiteral("SAVE_FAILED"), QStringLiteral("Settings could not be saved: ") + why);
    }
    m_settings = changed;
}

void KioskController::registerCommands()
{
    registerHomeCommands();
    registerAdminCommands();
}

QCoro::Task<QVariant> KioskController::dispatch(const QHash<QString, CommandHandler>& table, QString name, QVariant args)
{
    const QVariantMap map = argumentsAsMap(args);
    const auto it = table.constFind(name);
    if (it == table.constEnd())
        throw CommandError(QStringLiteral("NOT_AVAILABLE"),
                           QStringLiteral("This is not available on Windows yet (") + name + QStringLiteral(")."));
    const CommandHandler handler = it.value();
    co_return co_await handler(map);
}

QCoro::Task<QVariant> KioskController::handleHomeCommand(QString name, QVariant args)
{
    co_return co_await dispatch(m_homeCommands, name, args);
}

QCoro::Task<QVariant> KioskController::handleAdminCommand(QString name, QVariant args)
{
    co_return co_await dispatch(m_adminCommands, name, args);
}

} // namespace melorun
