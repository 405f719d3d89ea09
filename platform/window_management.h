#pragma once

// The window the application lives in. The host program owns the top-level
// window; the application hands it its root view and works on it only
// through this interface.

#include <QPointer>
#include <QWidget>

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

// WindowManagement over a QWidget window owned by someone else (the host).
class WidgetWindowManagement : public WindowManagement {
public:
    explicit WidgetWindowManagement(QWidget* window) : m_window(window) {}

    QWidget* window() const override { return m_window; }
    void setRootView(QWidget* root) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace melorun
