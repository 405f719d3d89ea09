/*
 * Plays the phone's side of a protocol of one JSON object per line. Both auth calls read a line
 * for its nonce, send a proof made from the secret and that nonce, and return the line that
 * follows. They therefore have to come before any other read on a new connection.
 */
#include "support/loopback_phone.h"

#include "core/remote_pairing.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTest>

namespace melorun::test {

LoopbackPhone::LoopbackPhone(quint16 port)
{
    // Does not wait for the connection; next() does that while it runs the event loop.
    socket.connectToHost(QHostAddress::LocalHost, port);
}

QJsonObject LoopbackPhone::next(int timeoutMs)
{
    (void)QTest::qWaitFor(
        [&] { return socket.canReadLine() || socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    if (!socket.canReadLine())
        return {};
    // A line that is not a JSON object also comes back empty, just like a timeout.
    return QJsonDocument::fromJson(socket.readLine()).object();
}

void LoopbackPhone::send(const QJsonObject& message)
{
    // Compact JSON holds no line breaks, so the newline marks the end of the message.
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + "\n");
    socket.flush();
}

QJsonObject LoopbackPhone::authByCode(const QString& code, const QString& id, const QString& name)
{
    const QString nonce = next().value("nonce").toString();
    // The proof covers the nonce directly followed by the id: "ab" and "p1" give "abp1". The name
    // is sent outside it.
    send({{"t", "auth"}, {"id", id}, {"mode", "code"}, {"name", name}, {"proof", hmacSha256Hex(code, nonce + id)}});
    return next();
}

QJsonObject LoopbackPhone::authByToken(const QString& token, const QString& id)
{
    const QString nonce = next().value("nonce").toString();
    send({{"t", "auth"}, {"id", id}, {"mode", "token"}, {"proof", hmacSha256Hex(token, nonce + id)}});
    return next();
}

} // namespace melorun::test
