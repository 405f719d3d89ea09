/*
 * Serves the phone remotes over TCP: each connection is greeted with a nonce, must answer with a
 * proof keyed with its token or the pairing code, and may then send commands and receive state
 * lines. Data runs from accept through onReadyRead, which cuts it into lines, to handleLine and
 * authenticate. m_all holds the greeted connections and m_connections the authenticated ones among
 * them; forget takes an ended connection out of both. refuse marks a connection as closing, which
 * stops any further line of it from being handled. Failed proofs are counted per address and, for
 * guesses at the code, over all addresses.
 */
#include "core/remote_server.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/log.h"
#include "base/values.h"
#include "core/remote_pairing.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>

namespace melorun {

QString machineName()
{
    const QString computer = qEnvironmentVariable("COMPUTERNAME");
    if (!computer.isEmpty())
        return computer;
    const QString host = QSysInfo::machineHostName();
    if (!host.isEmpty())
        return host;
    return QStringLiteral("Windows PC");
}

QStringList listIpv4Addresses()
{
    QStringList out;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal())
                continue;
            out.append(ip.toString());
        }
    }
    return out;
}

// The values go in unescaped, which suits dotted addresses, a port and digits; a value containing
// "&" or "#" would cut the query short.
QString pairingLink(const QStringList& addresses, quint16 port, const QString& code)
{
    return QStringLiteral("songtide://pair?h=") + addresses.join(QLatin1Char(',')) + QStringLiteral("&p=") +
           QString::number(port) + QStringLiteral("&c=") + code;
}

QString shortenDeviceName(const QString& name)
{
    // end counts UTF-16 units while chars counts characters, a surrogate pair being one. A name of
    // 70 emoji of two units each is cut at unit 128, after 64 whole emoji; a lone surrogate counts
    // as one character.
    qsizetype end = 0;
    for (int chars = 0; end < name.size() && chars < RemoteServer::kMaxDeviceNameChars; ++chars)
        end += (name.at(end).isHighSurrogate() && end + 1 < name.size() && name.at(end + 1).isLowSurrogate()) ? 2 : 1;
    return name.left(end);
}

RemoteConnection::RemoteConnection(QTcpSocket* s, QString p, QObject* parent)
    : QObject(parent), socket(s), peer(std::move(p))
{
    // The listener is the socket's first parent. Taking it over ties its life to this object, so
    // that deleting the connection deletes the socket too.
    socket->setParent(this);
}

void RemoteConnection::send(const OrderedMembers& message)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(compactJsonObject(message) + '\n');
}

void RemoteConnection::close()
{
    if (socket)
        socket->close();
}

// The store is kept as a bare pointer and used unchecked in authenticate, so it must not be null
// and must outlive the server. The handler and the status provider may be empty.
RemoteServer::RemoteServer(RemotePairingStore* pairings, QString name, CommandHandler handler, StatusProvider status,
                           QObject* parent)
    : QObject(parent), m_pairings(pairings), m_machineName(std::move(name)), m_handler(std::move(handler)),
      m_status(std::move(status))
{
}

// Stops while the lists still exist, because closing a socket can call forget, which edits them.
RemoteServer::~RemoteServer() { stop(); }

bool RemoteServer::isListening() const { return m_listener && m_listener->isListening(); }

void RemoteServer::start()
{
    if (isListening())
        return;
    // The listener is made once and reused after stop(), so newConnection is connected a single
    // time.
    if (!m_listener) {
        m_listener = new QTcpServer(this);
        connect(m_listener, &QTcpServer::newConnection, this, &RemoteServer::accept);
    }
    if (m_listener->listen(QHostAddress::AnyIPv4, m_port))
        return;
    if (!m_listener->listen(QHostAddress::AnyIPv4, 0))
        throw StateError(QStringLiteral("SocketException: %1").arg(m_listener->errorString()));
    // After the fallback to port 0 this is the port the system chose. port() reports it, and a
    // later start() tries it first.
    m_port = m_listener->serverPort();
}

void RemoteServer::stop()
{
    if (m_listener)
        m_listener->close();
    dropAll();
    // Works on a copy, since closing a socket can emit disconnected at once and forget would then
    // change m_all during the loop.
    const auto all = m_all;
    for (const auto& conn : all)
        if (conn)
            conn->close();
    m_all.clear();
}

void RemoteServer::dropAll()
{
    // Copied for the same reason as in stop(). As the list is emptied before the sockets close,
    // forget no longer finds these connections in it and emits no phonesChanged for them.
    const auto connections = m_connections;
    m_connections.clear();
    for (const auto& conn : connections)
        if (conn)
            conn->close();
}

OrderedMembers RemoteServer::stateMessage() const
{
    const QVariantMap status = m_status ? m_status() : QVariantMap();
    OrderedMembers state;
    // The keys are fixed here: one the provider leaves out is still listed, with an invalid value,
    // and anything else it returns is not sent.
    for (const char* key : {"tempo", "tempoEnabled", "key", "keyEnabled", "vol", "muted", "playing"})
        state.append({QLatin1String(key), status.value(QLatin1String(key))});
    state.append({QStringLiteral("t"), QStringLiteral("state")});
    return state;
}

void RemoteServer::pushStatus()
{
    const OrderedMembers state = stateMessage();
    for (const auto& conn : m_connections)
        if (conn)
            conn->send(state);
}

bool RemoteServer::isLockedOut(const QString& peer)
{
    auto it = m_failedAttempts.find(peer);
    if (it == m_failedAttempts.end())
        return false;
    const qint64 now = currentClock().now().toMSecsSinceEpoch();
    // The division drops the fraction, so a failure 60.9 seconds old still counts and one of 61
    // seconds does not. Refused attempts add no times, so with failures at 0, 10, 20, 30 and 40
    // seconds the address is free again at 61.
    it->removeIf([now](qint64 t) { return (now - t) / 1000 > kLockOutSeconds; });
    if (it->isEmpty()) {
        m_failedAttempts.erase(it);
        return false;
    }
    return it->size() >= kLockOutFailures;
}

bool RemoteServer::isLockedForAll() const
{
    return currentClock().now().toMSecsSinceEpoch() < m_lockedForAllUntilMs;
}

void RemoteServer::recordFailure(const QString& peer, bool guessAtTheCode)
{
    const qint64 now = currentClock().now().toMSecsSinceEpoch();
    m_failedAttempts[peer].append(now);
    if (!guessAtTheCode)
        return;
    m_recentFailures.removeIf([now](qint64 t) { return (now - t) / 1000 > kLockOutSeconds; });
    m_recentFailures.append(now);
    // The 31st failure within the window sets the lock. Emptying the list makes the count start
    // from zero once the lock has ended.
    if (m_recentFailures.size() > kMaxFailuresInAll) {
        m_recentFailures.clear();
        m_lockedForAllUntilMs = now + kLockOutSeconds * 1000;
        logLine(QStringLiteral("remote: more than %1 failed pairing proofs within a minute; every proof is refused for a minute")
                    .arg(kMaxFailuresInAll));
    }
}

int RemoteServer::pendingCount() const
{
    int count = 0;
    // Refused connections that are still winding down are left out, so they take no place from a
    // new one.
    for (const auto& conn : m_all)
        if (conn && !conn->authenticated && !conn->closing)
            ++count;
    return count;
}

void RemoteServer::refuse(RemoteConnection* conn, const QString& why)
{
    // A second call does nothing, so the first reason given is the one the phone gets.
    if (conn->closing)
        return;
    conn->closing = true;
    conn->buffer.clear();
    // Null while accept turns a connection away, as the timer is made only after its checks.
    if (conn->authDeadline)
        conn->authDeadline->stop();
    // Has to come before the disconnect below, because send() writes only while the socket is
    // connected.
    if (!why.isEmpty())
        conn->send({{QStringLiteral("t"), QStringLiteral("denied")}, {QStringLiteral("why"), why}});
    // The refusal still goes out; anything the peer sends from now on is dropped.
    conn->socket->disconnectFromHost();
}

void RemoteServer::accept()
{
    while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
        QHostAddress address = socket->peerAddress();
        bool ok = false;
        const quint32 v4 = address.toIPv4Address(&ok);
        // An IPv4 address mapped into IPv6 becomes its plain IPv4 text, so that one address is not
        // counted under two spellings.
        const QString peer = ok ? QHostAddress(v4).toString() : address.toString();
        auto* conn = new RemoteConnection(socket, peer, this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Connected before the checks below, so that connections refused there are deleted through
        // forget as well.
        connect(socket, &QTcpSocket::disconnected, conn, [this, conn] { forget(conn); });
        connect(socket, &QTcpSocket::errorOccurred, conn, [this, conn] { forget(conn); });
        if (isLockedOut(peer)) {
            refuse(conn, QStringLiteral("locked"));
            continue;
        }
        // Idle connections that never authenticate would otherwise use up the
        // process's open files.
        int fromPeer = 0;
        for (const auto& other : m_all)
            if (other && !other->authenticated && !other->closing && other->peer == peer)
                ++fromPeer;
        // The new connection is not in m_all yet, so with the default limits the ninth waiting one
        // of an address, or the 65th in all, is turned away.
        if (fromPeer >= m_maxPendingPerPeer || pendingCount() >= m_maxPending) {
            // Once a minute at most: a flood must not flood the log as well.
            const qint64 now = currentClock().monotonicMs();
            if (m_lastCapLogMs < 0 || now - m_lastCapLogMs >= 60000) {
                m_lastCapLogMs = now;
                logLine(QStringLiteral("remote: too many connections waiting to authenticate; closing new ones from %1").arg(peer));
            }
            refuse(conn);
            continue;
        }
        m_all.append(QPointer<RemoteConnection>(conn));
        // A fresh nonce for each connection, 24 hex digits long, so a proof recorded on one
        // connection does not fit another.
        conn->nonce = randomHex(12);
        conn->send({{QStringLiteral("t"), QStringLiteral("hello")},
                    {QStringLiteral("nonce"), conn->nonce},
                    {QStringLiteral("name"), m_machineName}});
        conn->authDeadline = currentClock().createTimer(conn);
        conn->authDeadline->setSingleShot(true);
        connect(conn->authDeadline, &ClockTimer::timeout, conn, [this, conn] {
            if (!conn->authenticated)
                refuse(conn);
        });
        conn->authDeadline->start(kAuthTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, conn, [this, conn] { onReadyRead(conn); });
    }
}

void RemoteServer::forget(RemoteConnection* conn)
{
    // Looked up before the removal, which would hide that this was a phone. The signal comes last,
    // so its listeners already see the reduced authenticatedCount().
    const bool wasPhone = m_connections.contains(QPointer<RemoteConnection>(conn));
    m_connections.removeIf([conn](const QPointer<RemoteConnection>& c) { return c == conn || !c; });
    m_all.removeIf([conn](const QPointer<RemoteConnection>& c) { return c == conn || !c; });
    // Deletion waits for the event loop, because forget can run inside refuse() or close(), whose
    // callers go on using the connection.
    conn->deleteLater();
    if (wasPhone)
        emit phonesChanged();
}

void RemoteServer::onReadyRead(RemoteConnection* conn)
{
    // A line may reach the command handler, which is outside code, so the loop checks before each
    // round that the connection still exists.
    QPointer<RemoteConnection> guard(conn);
    if (conn->closing) {
        conn->socket->readAll();
        return;
    }
    conn->buffer.append(conn->socket->readAll());
    for (;;) {
        if (!guard || conn->closing)
            return;
        qsizetype end = -1;
        for (qsizetype i = 0; i < conn->buffer.size(); ++i) {
            if (conn->buffer[i] == '\n' || conn->buffer[i] == '\r') {
                end = i;
                break;
            }
        }
        if (end < 0)
            break;
        const QByteArray line = conn->buffer.left(end);
        qsizetype next = end + 1;
        // CR, LF and CRLF each end a line. When a CRLF is split between two reads, the LF left
        // over ends an empty line, which is skipped below.
        if (conn->buffer[end] == '\r' && next < conn->buffer.size() && conn->buffer[next] == '\n')
            ++next;
        // Removed before the line is handled, because handling it can empty the buffer through
        // refuse().
        conn->buffer.remove(0, next);
        // A line of exactly 65536 bytes is still handled; one byte more ends the connection
        // without a reason being sent.
        if (line.size() > kMaxLineBytes) {
            refuse(conn);
            conn->close();
            return;
        }
        if (!line.isEmpty())
            handleLine(conn, line);
    }
    // An unended line that has already grown past the cap will never be accepted.
    if (guard && !conn->closing && conn->buffer.size() > kMaxLineBytes) {
        refuse(conn);
        conn->close();
    }
}

void RemoteServer::handleLine(RemoteConnection* conn, const QByteArray& line)
{
    QVariant parsed;
    try {
        parsed = parseJson(line);
    } catch (...) {
        // Unreadable lines are ignored and not counted as failures; before authentication the
        // deadline keeps running.
        return;
    }
    if (!isMap(parsed))
        return;
    const QVariantMap message = parsed.toMap();
    const QVariant t = message.value(QStringLiteral("t"));
    const QString kind = isString(t) ? t.toString() : QString();
    if (conn->authenticated) {
        if (kind == QStringLiteral("ping")) {
            conn->send({{QStringLiteral("t"), QStringLiteral("pong")}});
            return;
        }
        // Everything but a ping is passed on as it came, even a second "auth", so checking the
        // contents is up to the handler.
        if (m_handler)
            m_handler(message);
        return;
    }
    if (kind == QStringLiteral("auth"))
        authenticate(conn, message);
}

void RemoteServer::authenticate(RemoteConnection* conn, const QVariantMap& message)
{
    const QString id = jsonValueText(message.value(QStringLiteral("id")));
    const QString proof = jsonValueText(message.value(QStringLiteral("proof")));
    const QString mode = jsonValueText(message.value(QStringLiteral("mode")));
    // Checked at every attempt, not only when a connection opens: connections
    // opened before the failures must not go on guessing. The lock for all
    // addresses guards the six-digit code; a token cannot be guessed, so a
    // flood of wrong tokens neither sets it nor keeps paired phones out.
    const bool guessAtTheCode = mode != QStringLiteral("token");
    if (isLockedOut(conn->peer) || (guessAtTheCode && isLockedForAll())) {
        refuse(conn, QStringLiteral("locked"));
        return;
    }
    bool accepted = false;
    QString issued;
    if (mode == QStringLiteral("token")) {
        const auto token = m_pairings->tokenFor(id);
        // The proof is the HMAC of nonce and id joined, keyed with the device's token. An unknown
        // id fails here like a wrong proof.
        accepted = token && constantTimeEquals(hmacSha256Hex(*token, conn->nonce + id), proof);
    } else if (mode == QStringLiteral("code")) {
        // An empty device id never gets a token, so no nameless device is stored.
        accepted = !id.isEmpty() && constantTimeEquals(hmacSha256Hex(m_pairings->code(), conn->nonce + id), proof);
        if (accepted) {
            const QVariant name = message.value(QStringLiteral("name"));
            const std::optional<QString> token =
                m_pairings->issueToken(id, isNull(name) ? QStringLiteral("Remote") : shortenDeviceName(jsonValueText(name)));
            if (!token) {
                // A pairing the kiosk could not store is no pairing: the
                // phone's proof was right, so it is not counted as a failure.
                refuse(conn, QStringLiteral("unavailable"));
                return;
            }
            issued = *token;
        }
    }
    // The id is tested again for token mode, where an empty one is turned down even if its proof
    // fits.
    if (accepted && !id.isEmpty()) {
        conn->authenticated = true;
        conn->authDeadline->stop();
        m_connections.append(QPointer<RemoteConnection>(conn));
        OrderedMembers ok{{QStringLiteral("t"), QStringLiteral("ok")}};
        // Only a new pairing is sent a token; a phone that came back with its own gets a bare
        // "ok". The state line follows, so the phone need not wait for the next pushStatus.
        if (!issued.isEmpty())
            ok.append({QStringLiteral("token"), issued});
        conn->send(ok);
        conn->send(stateMessage());
        emit phonesChanged();
        return;
    }
    // A missing or unknown mode ends here too and counts as a guess at the code. Since refuse ends
    // the connection, each one gets a single failed proof; the fifth failure of an address is
    // still answered with its own reason, the next attempt with "locked".
    recordFailure(conn->peer, guessAtTheCode);
    refuse(conn, mode == QStringLiteral("token") ? QStringLiteral("unpaired") : QStringLiteral("code"));
}

} // namespace melorun
