#pragma once

// Serial ports for the coin box: listing the ports of the PC and reading one
// port in the background. Real ports go through libserialport; a path that
// libserialport cannot resolve but the system opens as a terminal (a
// pseudo-terminal under /dev/pts, for one) goes through a plain termios
// transport with the same line settings.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

namespace melorun {

// One serial port of the PC.
struct CoinPortInfo {
    QString name;         // e.g. COM3 or /dev/ttyUSB0
    QString description;  // "" when the system gives none

    bool operator==(const CoinPortInfo&) const = default;
};

// The ports of the PC in the order libserialport lists them. A failure to
// list gives an empty list; a description that cannot be read is "".
QList<CoinPortInfo> listSerialPorts();

// Whether a bound port name means the listed port: the same name (letter case
// aside, as Windows port names go), or a link that resolves to it, such as a
// stable /dev/serial/by-id name for /dev/ttyUSB0.
bool isSameSerialPort(const QString& bound, const QString& listed);

// An open serial port, read-only at 115200 baud, 8 data bits, no parity,
// 1 stop bit. After start() a background reader delivers the received bytes
// on the thread that owns this object; when the port ends or fails, closed()
// is emitted once and nothing more arrives.
class SerialStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts the background reader; throws StateError when it cannot.
    virtual void start() = 0;
    // Stops the reader and releases the port; no signal follows. Idempotent,
    // and every failure on the way is ignored.
    virtual void stop() = 0;

signals:
    void dataReceived(const QByteArray& bytes);
    void closed(const QString& error);

protected:
    // What the reader posts to the owning thread; nothing passes after stop().
    void deliverData(const QByteArray& bytes)
    {
        if (!m_stopped)
            emit dataReceived(bytes);
    }
    void deliverClosed(const QString& error)
    {
        if (!m_stopped)
            emit closed(error);
    }

    bool m_stopped = false;
};

// Opens the named port for reading and applies the line settings. Throws a
// StateError with the library's (or the system's) message on failure, or
// "Could not open <name>." when there is none.
std::unique_ptr<SerialStream> openSerialPort(const QString& name);

} // namespace melorun
