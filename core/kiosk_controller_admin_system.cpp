// Admin commands: power, the permission check list, the coin-box port and the update.
#include "core/kiosk_controller.h"

#include "base/detached.h"
#include "base/errors.h"
#include "base/values.h"
#include "platform/serial_port.h"
#include "songs/server_client.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>
#include <algorithm>

namespace melorun {

namespace {
// Serves the power commands, the check list of what the kiosk needs, the choice of the coin box's
// port and the update check. Listing ports runs on a worker thread, and the results are used only
// if a QPointer shows that the controller still exists. A scan keeps the ports it found in
// m_scannedPorts; binding stores the chosen address and name in the settings before the coin
// acceptor is told. The update check stores the installer's address, which the download command
// relies on.
QVariantMap checkRow(const QString& title, bool granted, const QString& detail)
{
    return QVariantMap{{QStringLiteral("title"), title},
                       {QStringLiteral("granted"), granted},
                       {QStringLiteral("detail"), detail}};
}

// The kiosk's own words for its system and its ports.
#ifdef Q_OS_WIN
const QString kStartWithSystem = QStringLiteral("Start with Windows");
const QString kPortKind = QStringLiteral("COM port");
#else
const QString kStartWithSystem = QStringLiteral("Start with the system");
const QString kPortKind = QStringLiteral("serial port");
#endif

// A check row that also offers a button. The action is a word that cmdRequestPermission
// understands as its type, such as startOnBoot.
QVariantMap actionRow(const QString& title, bool granted, const QString& detail, const QString& actionLabel,
                      const QString& action)
{
    QVariantMap row = checkRow(title, granted, detail);
    row.insert(QStringLiteral("actionLabel"), actionLabel);
    row.insert(QStringLiteral("action"), action);
    return row;
}
} // namespace

QCoro::Task<QVariant> KioskController::cmdPowerAction(QVariantMap args)
{
    const QString type = argString(args, QStringLiteral("type"));
    // Whatever is not exactly restart, an empty type included, is taken as shutdown.
    const QString action = type == QStringLiteral("restart") ? QStringLiteral("restart") : QStringLiteral("shutdown");
    // Started without being awaited, so the command answers at once and the outcome of the action
    // is not part of its reply.
    detached(runOperatorPowerAction(action), QStringLiteral("power action"));
    co_return QVariant();
}

// Gathers the state of six items and returns them as rows in a fixed order. The port takes the
// most work: with COM3 chosen and the box not reporting itself connected, the row is granted only
// if a port matching COM3 is found among the system's ports.
QCoro::Task<QVariant> KioskController::cmdCheckPermissions(QVariantMap)
{
    QPointer<KioskController> self(this);
    // This and the values below are read before the first await, while the controller is certain
    // to exist.
    const bool hasSoundFont = soundFontFile().has_value();
    const bool hasSongs = !m_localSongs.isEmpty();
    const bool hasBackground = hasBackgroundVideo();
    const QString port = getString(QStringLiteral("espAddress"));
    // A box that reports itself connected is there, whatever name it was bound by.
    bool portListed = !port.isEmpty() && coinStatusText() == QStringLiteral("Connected");
    // The ports are listed only when the answer is still open: with no port chosen the row fails
    // anyway, and a connected box has already settled it.
    if (!port.isEmpty() && !portListed) {
        const QList<CoinPortInfo> ports = co_await QtConcurrent::run(listSerialPorts);
        portListed = std::any_of(ports.begin(), ports.end(),
                                 [&](const CoinPortInfo& p) { return isSameSerialPort(port, p.name); });
    }
    // The start row goes by this answer and not by the startOnBoot setting, whereas the fullscreen
    // row reads its setting.
    const bool startOnBoot = co_await isStartOnBootRegistered();
    if (!self)
        co_return QVariant();
    // The detail texts describe the failing case and are sent even with a row that is granted, so
    // granted has to be looked at first.
    const QVariantList checks{
        checkRow(QStringLiteral("SoundFont"), hasSoundFont,
                 QStringLiteral("No .sf2 found. Add one in Admin > Sound Font; KAR/MIDI songs need it.")),
        checkRow(QStringLiteral("Song library"), hasSongs,
                 QStringLiteral("No songs found. Add a song folder in Admin > Songs.")),
        checkRow(QStringLiteral("Background videos"), hasBackground,
                 QStringLiteral("No .mp4 background yet. Add one in Admin > Background.")),
        checkRow(QStringLiteral("Coin acceptor (") + kPortKind + QStringLiteral(")"), portListed,
                 port.isEmpty() ? QStringLiteral("No coin acceptor selected. Choose its ") + kPortKind +
                                      QStringLiteral(" in Admin > Binding.")
                                : QStringLiteral("The selected port ") + port + QStringLiteral(" is not connected.")),
        actionRow(kStartWithSystem, startOnBoot, QStringLiteral("The app will not start by itself after a restart."),
                  QStringLiteral("Enable ") + kStartWithSystem.toLower(), QStringLiteral("startOnBoot")),
        actionRow(QStringLiteral("Fullscreen"), getBool(QStringLiteral("fullscreen")),
                  QStringLiteral("The app runs in a window. Turn it on to fill the screen above the taskbar."),
                  QStringLiteral("Turn on fullscreen"), QStringLiteral("fullscreen")),
    };
    co_return QVariantMap{{QStringLiteral("checks"), checks}};
}

// Turns on one of two settings by its name. Another type changes no value, yet the settings are
// still committed, applied and broadcast.
QCoro::Task<QVariant> KioskController::cmdRequestPermission(QVariantMap args)
{
    const QString type = argString(args, QStringLiteral("type"));
    SettingsStore changed = m_settings;
    if (type == QStringLiteral("startOnBoot"))
        changed.set(QStringLiteral("startOnBoot"), true);
    else if (type == QStringLiteral("fullscreen"))
        changed.set(QStringLiteral("fullscreen"), true);
    commitSettings(changed);
    applyPlayerSettings();
    co_await broadcastState();
    co_return QVariant();
}

QCoro::Task<QVariant> KioskController::cmdScanEspDevices(QVariantMap)
{
    QPointer<KioskController> self(this);
    const QList<CoinPortInfo> ports = co_await QtConcurrent::run(listSerialPorts);
    if (!self)
        co_return QVariant();
    // Replaces the earlier scan as a whole, so a port that has since gone drops out of the list.
    m_scannedPorts = ports;
    co_await broadcastState();
    co_return QVariant();
}

QCoro::Task<QVariant> KioskController::cmdBindEspDevice(QVariantMap args)
{
    const QString address = argString(args, QStringLiteral("address"));
    // The address stands in for a missing name, so COM3 sent alone is stored as both address and
    // name.
    const QString name = argString(args, QStringLiteral("name"), address);
    SettingsStore changed = m_settings;
    changed.set(QStringLiteral("espAddress"), address);
    changed.set(QStringLiteral("espName"), name);
    // Committed before the acceptor is touched: if saving throws, the command ends with the
    // previous binding still in use.
    commitSettings(changed);
    // The first report of the newly bound box is a baseline.
    forgetCoinCounts();
    // Comes after the old counts are dropped, so that nothing the new box reports is measured
    // against the previous one.
    m_coinAcceptor->bind(address);
    co_await broadcastState();
    co_return QVariant();
}

QCoro::Task<QVariant> KioskController::cmdUnbindEspDevice(QVariantMap)
{
    SettingsStore changed = m_settings;
    // An empty address is what cmdCheckPermissions takes to mean that no coin acceptor is
    // selected.
    changed.set(QStringLiteral("espAddress"), QString());
    changed.set(QStringLiteral("espName"), QString());
    commitSettings(changed);
    m_coinAcceptor->unbind();
    co_await broadcastState();
    co_return QVariant();
}

namespace {
// The text of the first of the keys whose value gives one; "" when none does.
QString firstText(const QVariantMap& record, std::initializer_list<const char*> keys)
{
    // The order of the keys is the order of preference: a record with text under both versionName
    // and version gives that of versionName.
    for (const char* key : keys) {
        const QString text = jsonValueText(record.value(QLatin1String(key)));
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

// A whole number, or a text holding one; 0 for anything else.
qint64 versionCodeOf(const QVariant& value)
{
    if (isNumber(value))
        return numberToInt(value).value_or(0);
    if (isString(value)) {
        bool ok = false;
        // Blanks around the number are allowed, but the rest must be a whole number: " 12 " gives
        // 12, while "1.2" gives 0.
        const qint64 code = value.toString().trimmed().toLongLong(&ok);
        return ok ? code : 0;
    }
    return 0;
}

// Compared with the server's versionCode. The up-to-date message in cmdCheckForUpdate has its
// version written out as text and does not follow this constant, so both have to be changed
// together.
const qint64 kOwnVersionCode = 1;
} // namespace

// Fetches the server's latest record and turns it into a message for the operator and an installer
// address. An error while fetching reaches the caller as UPDATE_CHECK_FAILED. An address in the
// record is stored whatever its version code is, and a record without one leaves the stored
// address as it was.
QCoro::Task<QVariant> KioskController::cmdCheckForUpdate(QVariantMap)
{
    QPointer<KioskController> self(this);
    QVariantMap record;
    std::exception_ptr failure;
    try {
        const ServerClient client(getString(QStringLiteral("apiBaseUrl")));
        record = co_await client.fetchLatestUpdate();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw toCommandError(QStringLiteral("UPDATE_CHECK_FAILED"), failure);

    const qint64 code = versionCodeOf(record.value(QStringLiteral("versionCode")));
    // Both texts are looked up under two keys, and the first one that gives text is used.
    QString name = firstText(record, {"versionName", "version"});
    if (name.isEmpty())
        name = QStringLiteral("unknown");
    const QString url = firstText(record, {"windowsUrl", "windows_url"});
    if (!self)
        co_return QVariant();
    // "Update ready" only once the installer's address is stored, as the
    // download that follows reads it from there.
    if (!url.isEmpty()) {
        // If this commit throws, the command ends here and no message is sent.
        SettingsStore changed = m_settings;
        changed.set(QStringLiteral("updateUrl"), url);
        commitSettings(changed);
    }
    QString message;
    if (code == kOwnVersionCode)
        message = QStringLiteral("Already up to date: 1.0.0 (1).");
    else if (!url.isEmpty())
        message = QStringLiteral("Update ready: ") + name + QStringLiteral(". ") +
                  jsonValueText(record.value(QStringLiteral("changelog")));
    else
        message = QStringLiteral("A newer version (") + name +
                  QStringLiteral(") exists, but no Windows installer is published yet.");
    // The installer's address goes out under apkUrl and is empty when the record had none.
    co_return QVariantMap{{QStringLiteral("apkUrl"), url}, {QStringLiteral("message"), message}};
}

QCoro::Task<QVariant> KioskController::cmdDownloadAndInstallUpdate(QVariantMap)
{
    co_return co_await downloadAndInstallUpdate();
}

} // namespace melorun
