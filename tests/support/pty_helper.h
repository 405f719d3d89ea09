#pragma once

// A real pseudo-terminal standing in for the coin box: the test writes to
// the master side, the code under test opens the slave path as its port.

#include <QByteArray>
#include <QString>

namespace melorun::test {

class Pty {
public:
    // Opens a master in raw mode; isOpen() tells whether that worked.
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool isOpen() const { return m_master >= 0; }
    // The slave's path, e.g. /dev/pts/3.
    QString path() const { return m_path; }
    // Writes all bytes to the master; false on failure.
    bool write(const QByteArray& bytes);
    // Closes the master: the slave side sees the line hang up.
    void close();
    // Keeps a slave descriptor open until destruction, so that the pty's
    // number is not handed to another process after close(): the path then
    // stays missing instead of leading to someone else's terminal.
    bool holdSlave();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

} // namespace melorun::test
