#pragma once

// An X display of its own with no window manager, the way a bare kiosk
// session starts one: Xvfb with one screen of the given size, on a display
// number it picks itself. The window geometry is read from the X server, not
// from the program that owns the window.

#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

namespace melorun::test {

class BareDisplay {
public:
    explicit BareDisplay(QSize screen);
    ~BareDisplay();
    BareDisplay(const BareDisplay&) = delete;
    BareDisplay& operator=(const BareDisplay&) = delete;

    // Xvfb is installed on this machine.
    static bool available();
    // The display runs; otherwise error() says why.
    bool running() const { return !m_name.isEmpty(); }
    QString error() const { return m_error; }
    // ":N", for DISPLAY.
    QString name() const { return m_name; }
    // What the X server has written so far (for failure messages).
    QString serverOutput();

    // The geometry, in the root window, of the mapped top-level window with
    // that title; nothing when there is none.
    std::optional<QRect> windowGeometry(const QString& title) const;

private:
    QProcess m_server;
    QString m_name;
    QString m_error;
    QByteArray m_output;
};

} // namespace melorun::test
