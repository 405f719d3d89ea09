/*
 * Serves canned HTTP answers from the event loop. A new socket gets a Connection record in
 * m_connections; readable bytes collect there until the header block is complete, then the request
 * is logged, its handler is looked up by path and the answer is written at once or piece by piece
 * on timers. The map owns the records, and a missing entry tells late callbacks that the
 * connection is gone. Nothing moves unless the test keeps its event loop running.
 */
#include "support/loopback_http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace melorun::test {

// State of one socket, created when it is accepted and deleted when it disconnects or
// closeAllConnections() runs.
struct LoopbackHttpServer::Connection {
    QByteArray received;
    bool answered = false;
    QByteArray pending;      // the body; bytes from sent on are still to go
    // Invariant: 0 <= sent <= pending.size().
    qsizetype sent = 0;
    // The sign carries a second meaning: a negative size still sends pieces of its absolute value
    // but leaves the connection open after the last one.
    int chunkSize = 0;
    int chunkDelayMs = 0;
};

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 422: return "Unprocessable Entity";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // A status not listed still goes out with its own number; only the phrase is generic.
    default: return "Status";
    }
}

} // namespace

HttpReply HttpReply::json(const QByteArray& body, int status)
{
    HttpReply reply;
    reply.status = status;
    reply.contentType = "application/json";
    reply.body = body;
    return reply;
}

HttpReply HttpReply::bytes(const QByteArray& body, const QByteArray& contentType)
{
    HttpReply reply;
    reply.contentType = contentType;
    reply.body = body;
    return reply;
}

HttpReply HttpReply::html(const QByteArray& body, int status)
{
    HttpReply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = body;
    return reply;
}

HttpReply HttpReply::redirect(const QByteArray& location, int status)
{
    HttpReply reply;
    reply.status = status;
    reply.contentType = "text/plain";
    // The body stays empty, so the answer carries "Content-Length: 0" beside the Location header.
    reply.headers.append({"Location", location});
    return reply;
}

LoopbackHttpServer::LoopbackHttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
}

// The map holds raw pointers, so the records have to be freed here by hand.
LoopbackHttpServer::~LoopbackHttpServer() { closeAllConnections(); }

void LoopbackHttpServer::closeAllConnections()
{
    // The map is emptied first and each socket's signals to this object are cut before abort(), so
    // the disconnected handler cannot delete a record a second time. A chunk timer still pending
    // finds no entry and stops.
    const auto connections = std::exchange(m_connections, {});
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
        delete it.value();
    }
}

quint16 LoopbackHttpServer::port() const { return m_server->serverPort(); }

QString LoopbackHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port()) + path;
}

void LoopbackHttpServer::on(const QString& path, HttpReply reply)
{
    // The reply is copied into the handler, so each request for the path gets the same answer.
    m_handlers.insert(path, [reply](const HttpRequestRecord&) { return reply; });
}

void LoopbackHttpServer::on(const QString& path, Handler handler) { m_handlers.insert(path, std::move(handler)); }

int LoopbackHttpServer::requestCount(const QString& path) const
{
    int count = 0;
    for (const HttpRequestRecord& r : m_requests)
        count += r.path == path ? 1 : 0;
    return count;
}

int LoopbackHttpServer::openConnections() const { return int(m_connections.size()); }

void LoopbackHttpServer::onNewConnection()
{
    // One signal may stand for several waiting connections, hence the loop.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // take() removes the entry as it hands over the record, so no later lookup can find a
            // deleted one.
            delete m_connections.take(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::onReadable(QTcpSocket* socket)
{
    Connection* c = m_connections.value(socket);
    if (!c)
        return;
    // A request may arrive in several parts, so the bytes are joined before the search for its
    // end.
    c->received += socket->readAll();
    // Later bytes on an answered connection are read but never start a second answer.
    if (c->answered)
        return;
    // The blank line ends the headers. A request body is neither waited for nor recorded.
    const qsizetype end = c->received.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    c->answered = true;

    const QList<QByteArray> lines = c->received.left(end).split('\n');
    HttpRequestRecord request;
    // "GET /a?x=1 HTTP/1.1" gives method GET, path /a and query x=1; value() yields empty parts
    // for a malformed line instead of failing.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    const QUrl target(QString::fromLatin1(first.value(1)));
    request.path = target.path();
    request.query = QUrlQuery(target);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // Logged before the handler runs, so a handler that asks requestCount() already sees its own
    // request counted.
    m_requests.append(request);
    answer(socket, request);
}

void LoopbackHttpServer::answer(QTcpSocket* socket, const HttpRequestRecord& request)
{
    Connection* c = m_connections.value(socket);
    const auto it = m_handlers.constFind(request.path);
    HttpReply reply;
    if (it != m_handlers.constEnd()) {
        reply = it.value()(request);
    } else {
        reply.status = 404;
        reply.contentType = "text/plain";
        reply.body = "Not found";
    }
    // The request has been logged by now, so a dropped one still counts.
    if (reply.dropConnection) {
        socket->disconnectFromHost();
        return;
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    // The length is that of the whole body, even when a stall cuts it: with 10 bytes and
    // stallAfter 3 the client is promised 10, receives 3 and keeps waiting.
    if (reply.sendLength)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    socket->write(head);

    QByteArray body = reply.body;
    const bool stall = reply.stallAfter >= 0;
    if (stall)
        body = body.left(reply.stallAfter);
    if (reply.chunkSize <= 0) {
        socket->write(body);
        // disconnectFromHost() closes only after the buffered bytes have been written, so the body
        // is not cut off.
        if (!stall)
            socket->disconnectFromHost();
        return;
    }
    c->pending = body;
    c->chunkSize = reply.chunkSize;
    c->chunkDelayMs = reply.chunkDelayMs;
    if (stall)
        c->chunkSize = -c->chunkSize; // negative: keep the connection open at the end
    sendNextChunk(socket);
}

void LoopbackHttpServer::sendNextChunk(QTcpSocket* socket)
{
    QPointer<QTcpSocket> guard(socket);
    // Each piece, the first included, waits for the delay. The socket may be deleted meanwhile, so
    // the timer holds a guarded pointer and looks the record up again.
    QTimer::singleShot(m_connections.value(socket)->chunkDelayMs, this, [this, guard] {
        if (!guard)
            return;
        Connection* c = m_connections.value(guard.data());
        if (!c)
            return;
        // Pieces are written from the shared body: a large answer is not copied.
        const qsizetype size = qMin<qsizetype>(qAbs(c->chunkSize), c->pending.size() - c->sent);
        guard->write(c->pending.constData() + c->sent, size);
        // A body of 10 bytes with chunkSize 4 goes out as 4, 4 and 2; then sent equals the size
        // and the connection closes, unless chunkSize is negative.
        c->sent += size;
        if (c->sent < c->pending.size())
            sendNextChunk(guard.data());
        else if (c->chunkSize > 0)
            guard->disconnectFromHost();
    });
}

} // namespace melorun::test
