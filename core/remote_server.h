#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "base/json.h"

class QTcpServer;
class QTcpSocket;

namespace melorun {

class ClockTimer;

class RemotePairingStore;

// The machine's name as phones show it: COMPUTERNAME, else the host name,
// "Windows PC" only when neither is known.
QString machineName();
// The PC's IPv4 addresses (loopback and link-local left out), interface by interface.
QStringList listIpv4Addresses();
// "songtide://pair?h=<addresses>&p=<port>&c=<code>".
QString pairingLink(const QStringList& addresses, quint16 port, const QString& code);

// One phone connection.
class RemoteConnection : public QObject {
    Q_OBJECT
public:
    RemoteConnection(QTcpSocket* socket, QString peer, QObject* parent);
    // Writes the message as one JSON line; write failures are ignored.
    void send(const OrderedMembers& message);
    void close();

    QTcpSocket* socket = nullptr;
    QString peer;
    QString nonce;
    bool authenticated = false;
    // Set once the kiosk has decided to end the connection: nothing more it
    // sends is read.
    bool closing = false;
    QByteArray buffer;
    // Ends a connection that has not authenticated in time.
    ClockTimer* authDeadline = nullptr;
};

// A device name as the kiosk keeps and shows it: at most
// RemoteServer::kMaxDeviceNameChars characters (a character is never split).
QString shortenDeviceName(const QString& name);

// The phone-remote TCP server: one JSON object per line, challenge and
// HMAC-SHA256 proof pairing, state lines to authenticated phones.
class RemoteServer : public QObject {
    Q_OBJECT
public:
    using CommandHandler = std::function<void(const QVariantMap& message)>;
    using StatusProvider = std::function<QVariantMap()>;

    static constexpr quint16 kDefaultPort = 8765;
    // A longer line from a phone closes its connection.
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;
    // A connection that has not authenticated within this time is closed.
    static constexpr qint64 kAuthTimeoutMs = 10000;
    // Connections not yet authenticated, per peer address and in all; one
    // beyond either is closed at once. Authenticated phones are not counted.
    static constexpr int kMaxPendingPerPeer = 8;
    static constexpr int kMaxPending = 64;
    // Failed authentications of one address within kLockOutSeconds that lock it out.
    static constexpr int kLockOutFailures = 5;
    static constexpr qint64 kLockOutSeconds = 60;
    // Failed authentications from all addresses together within
    // kLockOutSeconds that are still checked; one more refuses every proof,
    // right or wrong, for kLockOutSeconds. Many addresses of one network
    // must not add up to a search of the whole code space.
    static constexpr int kMaxFailuresInAll = 30;
    static constexpr int kMaxDeviceNameChars = 64;

    RemoteServer(RemotePairingStore* pairings, QString machineName, CommandHandler handler, StatusProvider status,
                 QObject* parent = nullptr);
    ~RemoteServer() override;

    // Listens on all IPv4 interfaces at the port, or at a port the system
    // chooses when that fails. Throws StateError when both fail.
    void start();
    void stop();
    void dropAll();
    void pushStatus();
    int authenticatedCount() const { return int(m_connections.size()); }
    quint16 port() const { return m_port; }
    bool isListening() const;
    void setPort(quint16 port) { m_port = port; }
    // Replaces the caps on connections not yet authenticated.
    void setPendingLimits(int perPeer, int total)
    {
        m_maxPendingPerPeer = perPeer;
        m_maxPending = total;
    }
    // Open connections that have not authenticated yet.
    int pendingCount() const;

signals:
    // A phone authenticated (newly paired or back with its token), or an
    // authenticated phone's connection ended.
    void phonesChanged();

private:
    void accept();
    void onReadyRead(RemoteConnection* conn);
    void handleLine(RemoteConnection* conn, const QByteArray& line);
    void authenticate(RemoteConnection* conn, const QVariantMap& message);
    bool isLockedOut(const QString& peer);
    bool isLockedForAll() const;
    void recordFailure(const QString& peer, bool guessAtTheCode);
    void forget(RemoteConnection* conn);
    // Sends the message (when given) and ends the connection; no further
    // line of it is handled.
    void refuse(RemoteConnection* conn, const QString& why = QString());
    OrderedMembers stateMessage() const;

    RemotePairingStore* m_pairings;
    QString m_machineName;
    CommandHandler m_handler;
    StatusProvider m_status;
    quint16 m_port = kDefaultPort;
    QTcpServer* m_listener = nullptr;
    QList<QPointer<RemoteConnection>> m_connections; // authenticated
    QList<QPointer<RemoteConnection>> m_all;         // every open connection
    QHash<QString, QList<qint64>> m_failedAttempts;  // peer -> times (ms since epoch)
    QList<qint64> m_recentFailures;                  // every peer's, within kLockOutSeconds
    qint64 m_lockedForAllUntilMs = 0;                // ms since epoch; 0: not locked
    int m_maxPendingPerPeer = kMaxPendingPerPeer;
    int m_maxPending = kMaxPending;
    qint64 m_lastCapLogMs = -1;
};

} // namespace melorun
