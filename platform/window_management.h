#pragma once

// The window the application lives in. The host program owns the top-level
// window; the application hands it its root view and works on it only
// through this interface.

#include <QPointer>
#include <QWidget>

#include "platform/window_control.h"

namespace melorun {

class WindowManagement {
public:
    virtual ~WindowManagement() = default;

    // The application's top-level window (nullptr once it is gone).
    virtual QWidget* window() const = 0;

    // Makes `root` the window's content: it fills the window and takes the
    // keyboard focus. An earlier content is deleted. Throws StateError when
    // the window is gone.
    virtual void setRootView(QWidget* root) = 0;
};

// WindowManagement over a QWidget window owned by someone else (the host);
// it also carries out full screen, always on top, show, focus and close.
//
// Full screen is asked of the window system first. A kiosk session may run
// without a window manager, and then nobody answers that request: when the
// window does not cover its screen within kWindowSystemWaitMs, the window
// covers it by itself, frameless and on top. Leaving such a full screen puts
// the window back where it was, or over the whole screen when that place
// does not fit on the screen.
class WidgetWindowManagement : public WindowManagement, public WindowControl {
public:
    static constexpr qint64 kWindowSystemWaitMs = 600;
    static constexpr qint64 kWindowSystemCheckMs = 50;

    explicit WidgetWindowManagement(QWidget* window) : m_window(window) {}

    QWidget* window() const override { return m_window; }
    void setRootView(QWidget* root) override;

    QCoro::Task<void> setAlwaysOnTop(bool on) override;
    QCoro::Task<void> setFullscreen(bool on) override;
    QCoro::Task<void> show() override;
    QCoro::Task<void> focus() override;
    QCoro::Task<void> close() override;

    // Where a window that leaves full screen goes: its earlier place, or the
    // whole screen when that place does not fit on it.
    static QRect windowedGeometry(const QRect& earlier, const QRect& screen);

private:
    void coverScreenItself(QWidget* w);
    void leaveOwnFullscreen(QWidget* w);

    QPointer<QWidget> m_window;
    quint64 m_request = 0;         // the latest full-screen change asked for
    bool m_ownFullscreen = false;  // the window covers the screen by itself
    bool m_onTop = false;          // always on top, as last asked for
    QRect m_windowed;              // where it was before full screen
    Qt::WindowFlags m_windowedFlags;  // its flags then, always on top aside
};

} // namespace melorun
