/*
 * Opens a pseudo-terminal master and keeps the slave's path for the code under test. Both
 * descriptors are -1 while not open, which the other methods check before use.
 */
#include "support/pty_helper.h"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace melorun::test {

Pty::Pty()
{
    // O_NOCTTY keeps the terminal from becoming the test's controlling one; O_CLOEXEC keeps child
    // processes from holding the master open after close().
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    char name[128];
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
        ::close(fd);
        return;
    }
    // Raw from the start, so that nothing written before the port is opened
    // is changed by the line discipline or echoed back.
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    // Set only once every required step has worked, so isOpen() also means that the path is valid.
    m_master = fd;
    m_path = QString::fromLocal8Bit(name);
}

Pty::~Pty()
{
    close();
    if (m_slave >= 0)
        ::close(m_slave);
}

bool Pty::holdSlave()
{
    // Has to be called before close(); a repeated call keeps the descriptor already held.
    if (m_slave < 0 && m_master >= 0)
        m_slave = ::open(m_path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return m_slave >= 0;
}

bool Pty::write(const QByteArray& bytes)
{
    if (m_master < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A write may take only part: after 5 of 8 bytes the next round starts at offset 5.
        done += n;
    }
    return true;
}

void Pty::close()
{
    if (m_master >= 0)
        ::close(m_master);
    // Makes a second close(), such as the destructor's, do nothing.
    m_master = -1;
}

} // namespace melorun::test
