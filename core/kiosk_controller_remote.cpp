// The phone-remote server and pairing.
#include "core/kiosk_controller.h"

#include "base/clock.h"
#include "base/detached.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/values.h"
#include "core/remote_pairing.h"
#include "core/remote_server.h"

#include <algorithm>
#include <utility>

namespace melorun {

// Creates the pairing store on first use and hands out that same store afterwards, so callers need
// not care whether remote control is on.
RemotePairingStore& KioskController::remotePairings()
{
    if (!m_remotePairings) {
        m_remotePairings = std::make_unique<RemotePairingStore>();
        // Set before load(), because load() makes and saves a fresh code when it finds none, and a
        // failure of that save is reported through this callback.
        m_remotePairings->onSaveFailed = [this](const QString& why) {
            noteSaveProblem(QStringLiteral("remote.json"), QStringLiteral("The pairing"), why);
        };
        m_remotePairings->load();
    }
    return *m_remotePairings;
}

// Compares the setting with whether a server exists, so a call that finds no change does nothing.
// After a failed start the pointer stays set, so further calls do not try again until the setting
// has been off once.
void KioskController::updateRemoteServer()
{
    const bool enabled = getBool(QStringLiteral("remoteEnabled"));
    if (enabled && !m_remoteServer) {
        // The server gets a plain pointer to the pairing store, so the store has to outlive it.
        m_remoteServer = new RemoteServer(
            &remotePairings(), machineName(), [this](const QVariantMap& message) { handleRemoteCommand(message); },
            [this] { return remoteStatus(); }, this);
        // The console's Remote section reads the paired and connected phones
        // again on this push, so a phone that pairs shows at once.
        connect(m_remoteServer, &RemoteServer::phonesChanged, this, [this] {
            detached(m_adminChannel->send(QStringLiteral("stateUpdate"), adminStateMap()),
                     QStringLiteral("admin state push"));
        });
        try {
            m_remoteServer->start();
        } catch (...) {
            // The server stays in place, not listening, until remote control is switched off.
            logFailure(QStringLiteral("remote start"), errorText(std::current_exception()));
        }
    } else if (!enabled && m_remoteServer) {
        RemoteServer* server = m_remoteServer;
        // The member is cleared before stop(), so code that runs during the stop, such as
        // pushRemoteStatus(), finds no server. deleteLater() leaves the deletion to the event
        // loop, in case this call came from the server's own code.
        m_remoteServer = nullptr;
        server->stop();
        server->deleteLater();
    }
}

void KioskController::pushRemoteStatus()
{
    if (m_remoteServer)
        m_remoteServer->pushStatus();
}

// Digit entry is passed on to the home screen, next, tempo and key take the same path as home
// commands, and volume, mute and restart act here directly. An unknown kind matches no branch and
// changes nothing.
void KioskController::handleRemoteCommand(QVariantMap message)
{
    const QVariant rawKind = message.value(QStringLiteral("t"));
    // A kind that is not text is turned into its JSON form, so a number 5 becomes "5" and matches
    // no command.
    const QString t = isString(rawKind) ? rawKind.toString() : QString::fromUtf8(compactJson(rawKind));
    // A field of the wrong type makes the message change nothing.
    const QVariant rawDelta = message.value(QStringLiteral("delta"));
    // A missing delta is valid and counts as 0; a number that does not convert to an integer
    // counts as 0 too.
    const bool deltaOk = isNull(rawDelta) || isNumber(rawDelta);
    const qint64 delta = isNull(rawDelta) ? 0 : numberToInt(rawDelta).value_or(0);

    if (t == QStringLiteral("digit") || t == QStringLiteral("back") || t == QStringLiteral("clear") ||
        t == QStringLiteral("add")) {
        const QVariant rawDigit = message.value(QStringLiteral("d"));
        if (!isNull(rawDigit) && !isNumber(rawDigit))
            return;
        // -1 stands for "no digit", which is what a message without "d" sends.
        const qint64 d = isNull(rawDigit) ? -1 : numberToInt(rawDigit).value_or(-1);
        QVariantMap push{{QStringLiteral("t"), t}, {QStringLiteral("d"), d}};
        detached(m_homeChannel->send(QStringLiteral("remoteCommand"), push), QStringLiteral("remote command"));
    } else if (t == QStringLiteral("next")) {
        detached(handleHomeCommand(QStringLiteral("next"), QVariantMap()), QStringLiteral("remote command"));
    } else if (t == QStringLiteral("tempo") || t == QStringLiteral("key")) {
        // One setting guards both tempo and key.
        if (!getBool(QStringLiteral("karTempoEnabled")) || !deltaOk)
            return;
        QVariantMap args{{QStringLiteral("delta"), delta}};
        detached(handleHomeCommand(t == QStringLiteral("tempo") ? QStringLiteral("karTempo") : QStringLiteral("karKey"), args),
                 QStringLiteral("remote command"));
    } else if (t == QStringLiteral("vol")) {
        if (!deltaOk)
            return;
        // A delta of 0 raises, as a count of 0 is a count for the coin box.
        const bool up = isNull(rawDelta) || delta >= 0;
        const qint64 volume = getInt(QStringLiteral("mediaVolume"), 100);
        // Only the sign of the delta counts, and each step is 10: from 95 a step up gives 105,
        // held to 100, and from 5 a step down gives -5, held to 0.
        m_settings.set(QStringLiteral("mediaVolume"), std::clamp<qint64>(volume + (up ? 10 : -10), 0, 100));
        // A volume step in either direction also ends muting.
        m_muted = false;
        storeVolumeSoon();
        applyPlayerSettings();
        detached(broadcastState(), QStringLiteral("broadcast"));
    } else if (t == QStringLiteral("mute")) {
        m_muted = !m_muted;
        applyPlayerSettings();
        detached(broadcastState(), QStringLiteral("broadcast"));
    } else if (t == QStringLiteral("restart")) {
        restartCurrentSong();
    }
}

// The first step is stored at once; steps within the next second only mark
// the volume as changed, and the value they leave is stored when the second
// is over. The player takes every step at once all the same.
void KioskController::storeVolumeSoon()
{
    // With steps at 0, 300 and 600 ms, the first is stored at once, the other two only set the
    // flag, and the timer then stores the last value.
    if (m_volumeStoreTimer && m_volumeStoreTimer->isActive()) {
        m_volumeStorePending = true;
        return;
    }
    storeSettings(QStringLiteral("The volume"));
    if (!m_volumeStoreTimer) {
        m_volumeStoreTimer = currentClock().createTimer(this);
        m_volumeStoreTimer->setSingleShot(true);
        connect(m_volumeStoreTimer, &ClockTimer::timeout, this, [this] {
            // The flag is cleared before the call, which finds the single-shot timer run out,
            // stores the volume and starts a new waiting period. With no step pending, nothing is
            // stored and the timer rests.
            if (std::exchange(m_volumeStorePending, false))
                storeVolumeSoon();
        });
    }
    m_volumeStoreTimer->start(kVolumeStoreMs);
}

void KioskController::registerRemoteCommands()
{
    addAdminCommand(QStringLiteral("remoteInfo"), [this](const QVariantMap& a) { return cmdRemoteInfo(a); });
    addAdminCommand(QStringLiteral("remoteNewCode"), [this](const QVariantMap& a) { return cmdRemoteNewCode(a); });
    addAdminCommand(QStringLiteral("remoteRevokeAll"), [this](const QVariantMap& a) { return cmdRemoteRevokeAll(a); });
}

// A failed address lookup is logged and leaves the list empty, so the console still gets the code,
// the port and the paired phones.
QCoro::Task<QVariant> KioskController::cmdRemoteInfo(QVariantMap)
{
    QVariantList addresses;
    try {
        for (const QString& a : listIpv4Addresses())
            addresses.append(a);
    } catch (...) {
        logFailure(QStringLiteral("address lookup"), errorText(std::current_exception()));
    }
    QVariantList paired;
    for (const QString& name : remotePairings().deviceNames())
        paired.append(shortenDeviceName(name)); // names stored before the cap may be longer
    // Without a server the answer gives the default port and 0 connected phones. The code is
    // present even then, because the store makes one when it loads.
    co_return QVariantMap{
        {QStringLiteral("enabled"), getBool(QStringLiteral("remoteEnabled"))},
        {QStringLiteral("code"), remotePairings().code()},
        {QStringLiteral("port"), qint64(m_remoteServer ? m_remoteServer->port() : RemoteServer::kDefaultPort)},
        {QStringLiteral("addresses"), addresses},
        {QStringLiteral("paired"), paired},
        {QStringLiteral("connected"), qint64(m_remoteServer ? m_remoteServer->authenticatedCount() : 0)},
    };
}

// newCode() throws if the new code cannot be saved, so connected phones are dropped only once the
// change is stored.
QCoro::Task<QVariant> KioskController::cmdRemoteNewCode(QVariantMap)
{
    const QString code = remotePairings().newCode();
    if (m_remoteServer)
        m_remoteServer->dropAll();
    co_return code;
}

// Saving comes before dropping here too, so a failed save leaves the connections alone. Unlike a
// new code, this keeps the current pairing code.
QCoro::Task<QVariant> KioskController::cmdRemoteRevokeAll(QVariantMap)
{
    remotePairings().revokeAll();
    if (m_remoteServer)
        m_remoteServer->dropAll();
    co_return QVariant();
}

} // namespace melorun
