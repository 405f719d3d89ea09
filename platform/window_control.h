#pragma once

#include <QCoro/QCoroTask>

namespace melorun {

// What the kiosk asks of its window: full screen, always on top, show, focus and close.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual QCoro::Task<void> setAlwaysOnTop(bool on) = 0;
    virtual QCoro::Task<void> setFullscreen(bool on) = 0;
    // Shows the window as the active window.
    virtual QCoro::Task<void> show() = 0;
    virtual QCoro::Task<void> focus() = 0;
    // Closes the window; the program ends with it.
    virtual QCoro::Task<void> close() = 0;
};

} // namespace melorun
