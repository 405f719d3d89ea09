// Opening and reading serial ports on Linux: libserialport for real ports, a
// plain termios transport for terminals libserialport cannot resolve. Both
// end in a file descriptor that one background reader polls.
#include "platform/serial_port.h"

#include "base/errors.h"

#include <QMetaObject>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <libserialport.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace melorun {

namespace {

constexpr int kBaudRate = 115200;

QString systemError(int code) { return qt_error_string(code); }

// The library's message for its last failure ("" when it has none).
QString lastLibraryError()
{
    // The library allocates this text, so it is copied into a QString before being freed.
    char* message = sp_last_error_message();
    QString text = message ? QString::fromLocal8Bit(message).trimmed() : QString();
    sp_free_error_message(message);
    return text;
}

[[noreturn]] void failOpen(const QString& message, const QString& name)
{
    throw StateError(message.isEmpty() ? QStringLiteral("Could not open ") + name + QStringLiteral(".") : message);
}

// Reads a file descriptor on a thread of its own until it ends, fails or is
// stopped; a pipe wakes the thread so that stop() returns at once.
class FdSerialStream final : public SerialStream {
public:
    // Takes over the descriptor together with release, the action that closes it; stop() runs
    // release once, after the reader has ended.
    FdSerialStream(int fd, std::function<void()> release) : m_fd(fd), m_release(std::move(release)) {}
    // The reader thread uses this object, so it must be joined before the members are destroyed.
    ~FdSerialStream() override { stop(); }

    void start() override
    {
        // A second start does nothing, and a stopped stream cannot be started again because its
        // descriptor has been released.
        if (m_stopped || m_thread.joinable())
            return;
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            // Marks both ends as absent, so that a later stop() closes neither.
            m_wake[0] = m_wake[1] = -1;
            throw StateError(systemError(errno));
        }
        m_thread = std::thread([this] { readLoop(); });
    }

    void stop() override
    {
        if (m_stopped)
            return;
        m_stopped = true;
        // Set before the wake byte is written: the reader looks at this flag as soon as poll
        // returns, and would otherwise go back to waiting.
        m_stopping = true;
        if (m_thread.joinable()) {
            const char wake = 1;
            [[maybe_unused]] ssize_t ignored = ::write(m_wake[1], &wake, 1);
            m_thread.join();
        }
        // Pipe and port are closed only after the join. Closed earlier, their numbers could be
        // reused for other files while the reader still polls them.
        for (int& end : m_wake) {
            if (end >= 0)
                ::close(end);
            end = -1;
        }
        if (m_release)
            m_release();
        m_release = {};
    }

private:
    void postClosed(const QString& error)
    {
        // Queued, so that deliverClosed runs on the thread this object belongs to and not on the
        // reader; calls still pending when the object is destroyed are dropped by Qt.
        QMetaObject::invokeMethod(this, [this, error] { deliverClosed(error); }, Qt::QueuedConnection);
    }

    void readLoop()
    {
        char buffer[1024];
        for (;;) {
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            const int ready = ::poll(fds, 2, -1);
            // Tested before anything else, so that neither a wake-up nor an error during shutdown
            // is reported as a closed port.
            if (m_stopping.load())
                return;
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                postClosed(systemError(errno));
                return;
            }
            const short events = fds[0].revents;
            if (!events)
                continue;
            // Read even when poll reports a hang-up, since bytes that arrived before it may still
            // be waiting; the loop ends only once read yields none.
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                QByteArray bytes(buffer, qsizetype(n));
                // The lambda holds its own copy of the bytes, because buffer is overwritten by the
                // next read before the queued call may have run.
                QMetaObject::invokeMethod(this, [this, bytes] { deliverData(bytes); }, Qt::QueuedConnection);
                continue;
            }
            // After a hang-up or error poll returns at once each time, so retrying on EAGAIN would
            // spin; with one of these flags set, a failed read ends the loop.
            const bool hungUp = events & (POLLHUP | POLLERR | POLLNVAL);
            if (n < 0 && (errno == EAGAIN || errno == EINTR) && !hungUp)
                continue;
            // A read of zero bytes is the end of the stream and sets no errno, hence the fixed
            // text.
            postClosed(n < 0 ? systemError(errno) : QStringLiteral("The port was closed."));
            return;
        }
    }

    int m_fd;
    int m_wake[2] = {-1, -1};
    std::function<void()> m_release;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
};

// A real serial port through libserialport. Takes ownership of `port`.
std::unique_ptr<SerialStream> openWithLibrary(struct sp_port* port, const QString& name)
{
    // A port that did not open is only freed; from here on it must be closed first and then freed,
    // which release does on failure below and later for the stream.
    if (sp_open(port, SP_MODE_READ) != SP_OK) {
        const QString message = lastLibraryError();
        sp_free_port(port);
        failOpen(message, name);
    }
    auto release = [port] {
        sp_close(port);
        sp_free_port(port);
    };
    int fd = -1;
    if (sp_set_baudrate(port, kBaudRate) != SP_OK || sp_set_bits(port, 8) != SP_OK
        || sp_set_parity(port, SP_PARITY_NONE) != SP_OK || sp_set_stopbits(port, 1) != SP_OK
        || sp_get_port_handle(port, &fd) != SP_OK || fd < 0) {
        // Fetched before release(), whose own library calls could replace the last error.
        const QString message = lastLibraryError();
        release();
        throw StateError(message.isEmpty() ? QStringLiteral("Could not configure ") + name + QStringLiteral(".")
                                           : message);
    }
    return std::make_unique<FdSerialStream>(fd, release);
}

// A terminal through termios, with the same line settings. nullptr and the
// reason in `error` when the path does not open as a terminal.
std::unique_ptr<SerialStream> openTerminal(const QString& name, QString* error)
{
    const QByteArray path = name.toLocal8Bit();
    // O_NONBLOCK keeps open from waiting for a carrier signal and read from blocking the reader;
    // O_NOCTTY keeps the terminal from becoming the program's controlling one.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(errno);
        return nullptr;
    }
    if (!::isatty(fd)) {
        *error = systemError(ENOTTY);
        ::close(fd);
        return nullptr;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        *error = systemError(errno);
        ::close(fd);
        return nullptr;
    }
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    // Clears the size, parity and second stop bit before setting 8 data bits, giving 8N1 as in
    // openWithLibrary. CLOCAL ignores the modem lines and CREAD enables the receiver.
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        *error = systemError(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FdSerialStream>(fd, [fd] { ::close(fd); });
}

} // namespace

std::unique_ptr<SerialStream> openSerialPort(const QString& name)
{
    if (name.isEmpty())
        failOpen(QString(), name);
    QString terminalError;
    // Pseudo-terminals go straight to termios, and a failure there is final, with the system's own
    // reason.
    if (name.startsWith(QStringLiteral("/dev/pts/"))) {
        if (auto stream = openTerminal(name, &terminalError))
            return stream;
        failOpen(terminalError, name);
    }
    const QByteArray path = name.toLocal8Bit();
    struct sp_port* port = nullptr;
    if (sp_get_port_by_name(path.constData(), &port) == SP_OK && port)
        return openWithLibrary(port, name);
    const QString libraryError = lastLibraryError();
    if (auto stream = openTerminal(name, &terminalError))
        return stream;
    // When both ways fail, the library's reason is reported and the terminal's is dropped; if the
    // library gave none, failOpen names the port instead.
    failOpen(libraryError, name);
}

} // namespace melorun
