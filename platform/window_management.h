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
// it also carries out full screen, always on top, show and focus.
class WidgetWindowManagement : public WindowManagement, public WindowControl {
public:
    explicit WidgetWindowManagement(QWidget* window) : m_window(window) {}

    QWidget* window() const override { return m_window; }
    void setRootView(QWidget* root) override;

    QCoro::Task<void> setAlwaysOnTop(bool on) override;
    QCoro::Task<void> setFullscreen(bool on) override;
    QCoro::Task<void> show() override;
    QCoro::Task<void> focus() override;

private:
    QPointer<QWidget> m_window;
};

} // namespace melorun
