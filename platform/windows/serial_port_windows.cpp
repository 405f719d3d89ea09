// Opening and reading serial ports on Windows: the Win32 transport reads the
// COM port on a thread of its own; this hands what it reads to the thread
// that owns the stream, as the Linux streams do.
#include "platform/serial_port.h"

#include "base/errors.h"
#include "platform/windows/win32_serial.h"

#include <QMetaObject>

namespace melorun {

namespace {

class WindowsSerialStream final : public SerialStream {
public:
    explicit WindowsSerialStream(std::unique_ptr<win32::SerialTransport> transport)
        : m_transport(std::move(transport))
    {
    }
    ~WindowsSerialStream() override { stop(); }

    void start() override
    {
        if (m_stopped || m_started)
            return;
        auto onData = [this](const char* bytes, size_t count) {
            const QByteArray copy(bytes, qsizetype(count));
            QMetaObject::invokeMethod(this, [this, copy] { deliverData(copy); }, Qt::QueuedConnection);
        };
        auto onEnd = [this](const std::string& reason) {
            const QString text = QString::fromStdString(reason);
            QMetaObject::invokeMethod(this, [this, text] { deliverClosed(text); }, Qt::QueuedConnection);
        };
        std::string error;
        if (!m_transport->start(onData, onEnd, &error))
            throw StateError(QString::fromStdString(error));
        m_started = true;
    }

    void stop() override
    {
        if (m_stopped)
            return;
        m_stopped = true;
        m_transport->stop();
    }

private:
    std::unique_ptr<win32::SerialTransport> m_transport;
    bool m_started = false;
};

} // namespace

std::unique_ptr<SerialStream> openSerialPort(const QString& name)
{
    auto transport = std::make_unique<win32::SerialTransport>();
    std::string error;
    if (name.isEmpty() || !transport->open(name.toStdString(), &error))
        throw StateError(error.empty() ? QStringLiteral("Could not open ") + name + QStringLiteral(".")
                                       : QString::fromStdString(error));
    return std::make_unique<WindowsSerialStream>(std::move(transport));
}

} // namespace melorun
