#pragma once

// A real HTTP/1.1 server on 127.0.0.1 for tests: canned answers per path,
// slow bodies, stalls, dropped connections and a log of every request.
//
//   LoopbackHttpServer server;
//   server.on("/api/karaoke/backgrounds", HttpReply::json(R"({"backgrounds":[]})"));
//   server.on("/files/a.kar", [](const HttpRequestRecord& r) { return HttpReply::bytes("MThd..."); });
//   ServerClient client(server.url("/api"));
//
// Every connection gets one answer and is closed ("Connection: close").
// A path without an answer gets 404 "Not found".

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace melorun::test {

struct HttpRequestRecord {
    QByteArray method;
    QString path;                        // without the query
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers; // names in lower case
};

struct HttpReply {
    int status = 200;
    QByteArray contentType = "application/octet-stream"; // empty: no Content-Type header
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;        // further header lines
    int chunkSize = 0;       // > 0: the body goes out in pieces of this many bytes …
    int chunkDelayMs = 0;    // … with this pause before each piece
    qint64 stallAfter = -1;  // >= 0: only this many body bytes are sent, then nothing (connection kept open)
    bool dropConnection = false; // the connection is closed without an answer
    bool sendLength = true;      // false: no Content-Length; the body ends when the connection closes

    static HttpReply json(const QByteArray& body, int status = 200);
    static HttpReply bytes(const QByteArray& body, const QByteArray& contentType = "application/octet-stream");
    static HttpReply html(const QByteArray& body, int status = 200);
    static HttpReply redirect(const QByteArray& location, int status = 302);
};

class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpReply(const HttpRequestRecord&)>;

    // Listens on 127.0.0.1 on a port the system picks.
    explicit LoopbackHttpServer(QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by path.
    QString url(const QString& path = QString()) const;

    // The answer for a path (no query); a later call replaces the earlier one.
    void on(const QString& path, HttpReply reply);
    void on(const QString& path, Handler handler);

    QList<HttpRequestRecord> requests() const { return m_requests; }
    int requestCount(const QString& path) const;
    // Open connections (stalled answers keep theirs).
    int openConnections() const;
    // Drops every open connection at once, as a server that goes away does.
    void closeAllConnections();

private:
    struct Connection;
    void onNewConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const HttpRequestRecord& request);
    void sendNextChunk(QTcpSocket* socket);

    QTcpServer* m_server = nullptr;
    QHash<QString, Handler> m_handlers;
    QList<HttpRequestRecord> m_requests;
    QHash<QTcpSocket*, Connection*> m_connections;
};

} // namespace melorun::test
