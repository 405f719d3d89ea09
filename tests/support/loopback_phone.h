#pragma once

// A phone remote on the loopback interface, for tests of the kiosk's remote
// server: it reads the kiosk's lines and proves the pairing code or a token.

#include <QJsonObject>
#include <QString>
#include <QTcpSocket>

namespace melorun::test {

class LoopbackPhone {
public:
    explicit LoopbackPhone(quint16 port);

    // The kiosk's next line; empty when none came in time or the kiosk closed.
    QJsonObject next(int timeoutMs = 3000);
    void send(const QJsonObject& message);

    // Reads "hello", proves the code (or the token) for the device and gives the answer.
    QJsonObject authByCode(const QString& code, const QString& id, const QString& name = QStringLiteral("Phone"));
    QJsonObject authByToken(const QString& token, const QString& id);

    QTcpSocket socket;
};

} // namespace melorun::test
