#pragma once

// The coin box on a serial port. It reports the cumulative number of coin
// pulses counted since its own start, one report per text line; each report
// is handed to onCount. The port is reopened every 3 s while it is bound but
// not open.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringDecoder>
#include <functional>
#include <memory>
#include <optional>

#include "platform/serial_port.h"

namespace melorun {

class ClockTimer;

// The pulse count a line of the coin box reports, or none: a JSON object's
// "c" (or "count" when "c" is missing or null), a bare JSON number, or text
// such as "coins: 7", "COUNT=7", "c 7" or "42". Counts are whole numbers
// from 0 that fit a 64-bit signed integer; a real number is truncated.
std::optional<qint64> parseCoinLine(const QString& line);

class CoinAcceptor : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kReconnectMs = 3000;
    static constexpr qsizetype kMaxLineBuffer = 4096;

    explicit CoinAcceptor(QObject* parent = nullptr);
    ~CoinAcceptor() override;

    // Called with every pulse count read from the port.
    std::function<void(qint64)> onCount;
    // Called after every change of status or error text.
    std::function<void()> onStatus;

    // One of "Not bound", "Connecting", "Connected", "Disconnected".
    QString status() const { return m_status; }
    // "" or the text of the last connection failure.
    QString lastError() const { return m_lastError; }
    // The bound port name; "" when not bound.
    QString address() const { return m_address; }
    QString lineBuffer() const { return m_lineBuffer; }
    bool isReconnectPending() const;

    // Remembers the port and opens it (synchronously).
    void bind(const QString& address);
    // Forgets the port and closes it.
    void unbind();
    // Opens the bound port and starts reading; a failure leaves the status
    // "Disconnected" with the error and schedules a reconnect.
    void connect();
    // Drops the port and its reader; failures are ignored.
    void close();
    // One reconnect attempt after 3 s while a port is bound.
    void scheduleReconnect();

    // Line assembly of received bytes.
    void onData(const QByteArray& bytes);
    // The byte stream ended or failed.
    void onClosed();

private:
    void cancelReconnect();
    void notifyStatus();

    QString m_address;
    QString m_status = QStringLiteral("Not bound");
    QString m_lastError;
    QString m_lineBuffer;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    std::unique_ptr<SerialStream> m_stream;
    QPointer<ClockTimer> m_reconnectTimer;
};

} // namespace melorun
