/*
 * Opens a hidden window, starts the engine in it and shows it through an action that waits for the
 * first frame. The native window is created before the engine starts. forceFrame queues drawFrame
 * on the event loop, so the first frame and the showing wait until that loop runs.
 */
#include "host/host_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>
#include <QLayout>
#include <QTimer>

#ifdef Q_OS_WIN
#include "host/windows/win32_host.h"
#endif

namespace melorun {

HostWindow::HostWindow(EngineProject project) : m_project(std::move(project))
{
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::black);
    setPalette(background);
}

HostWindow::~HostWindow() = default;

bool HostWindow::openWindow(const QString& title, QPoint origin, QSize size)
{
    setWindowTitle(title);
    move(origin);
    resize(size);
#ifdef Q_OS_WIN
    {
        // The scaling hook must be in place while create() makes the native window, and the block
        // removes it right after.
        const NonClientDpiScaling scaling;
        create();
    }
    applyTitleBarTheme(reinterpret_cast<void*>(winId()));
#else
    create();
#endif
    return afterOpen();
}

bool HostWindow::afterOpen()
{
    m_engine = std::make_unique<Engine>();
    if (!m_engine->start(m_project, this)) {
        m_error = m_engine->error();
        return false;
    }
    runAfterNextFrame([this] { showNormal(); });
    forceFrame();
    return true;
}

void HostWindow::runAfterNextFrame(std::function<void()> action) { m_afterNextFrame.push_back(std::move(action)); }

void HostWindow::forceFrame()
{
    // Requests made before the pending frame is drawn share that one frame.
    if (m_framePending)
        return;
    m_framePending = true;
    // After the work the application queued while starting (layout, polish).
    QTimer::singleShot(0, this, &HostWindow::drawFrame);
}

void HostWindow::drawFrame()
{
    // Cleared before drawing, so a request made during the paint or by an action queues another
    // frame.
    m_framePending = false;
    if (isVisible()) {
        repaint();
    } else {
        // A hidden window is drawn into an image of its native size: the
        // application lays itself out and paints its first frame as it will
        // appear.
        if (layout())
            layout()->activate();
        // At a ratio of 1.5, a 1280 by 720 window gets an image of 1920 by 1080 pixels.
        const qreal ratio = devicePixelRatioF();
        QImage frame((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        frame.setDevicePixelRatio(ratio);
        render(&frame);
    }
    // Emptied before the actions run: one that calls runAfterNextFrame adds to the next frame's
    // list, not to the one being walked.
    const auto actions = std::exchange(m_afterNextFrame, {});
    for (const auto& action : actions)
        action();
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (m_quitWhenClosed)
        QCoreApplication::quit();
}

bool HostWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
#ifdef Q_OS_WIN
    // The message is just observed here; Qt still handles it below.
    handleHostWindowMessage(reinterpret_cast<void*>(winId()), message);
#endif
    return QWidget::nativeEvent(eventType, message, result);
}

} // namespace melorun
