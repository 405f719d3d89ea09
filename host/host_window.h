#pragma once

#include "host/engine.h"
#include "host/engine_project.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace melorun {

// The kiosk's one top-level window. It starts the application module in
// itself and stays hidden until the application has drawn its first frame,
// so no blank window ever shows.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(EngineProject project);
    ~HostWindow() override;

    // Creates the window, hidden, with `title` at `origin` and `size` in
    // logical pixels (the screen's device pixel ratio scales them to native
    // pixels) and starts the application in it; the window shows after the
    // application's first frame. False, with error(), when the application
    // does not start; the window then never shows.
    bool openWindow(const QString& title, QPoint origin, QSize size);
    // Closing the window ends the application's event loop.
    void quitWhenClosed(bool quit) { m_quitWhenClosed = quit; }
    QString error() const { return m_error; }

    // Runs `action` once, after the next frame of the window is drawn.
    void runAfterNextFrame(std::function<void()> action);
    // Has a frame drawn soon, also while the window is hidden.
    void forceFrame();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool afterOpen();
    void drawFrame();

    EngineProject m_project;
    std::unique_ptr<Engine> m_engine;
    std::vector<std::function<void()>> m_afterNextFrame;
    bool m_framePending = false;
    bool m_quitWhenClosed = false;
    QString m_error;
};

} // namespace melorun
