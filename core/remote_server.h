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
    QByteArray buffer;
};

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

private:
    void accept();
    void onReadyRead(RemoteConnection* conn);
    void handleLine(RemoteConnection* conn, const QByteArray& line);
    void authenticate(RemoteConnection* conn, const QVariantMap& message);
    bool isLockedOut(const QString& peer);
    void forget(RemoteConnection* conn);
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
};

} // namespace melorun
