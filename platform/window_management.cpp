/*
 * Carries out the kiosk's window requests on a top-level window it does not own, so its pointer is
 * checked on entry and again after a wait. Full screen runs in two stages: setFullscreen() asks
 * the window system and polls the real geometry, then coverScreenItself() takes over if nothing
 * happened. m_ownFullscreen records which stage won and so how to leave, m_request lets a later
 * change cancel a waiting one, and m_onTop keeps a wish that cannot be applied yet.
 */
#include "platform/window_management.h"

#include "base/clock.h"
#include "base/errors.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace melorun {

void WidgetWindowManagement::setRootView(QWidget* root)
{
    if (!m_window)
        throw StateError(QStringLiteral("the window is gone"));
    auto* layout = qobject_cast<QVBoxLayout*>(m_window->layout());
    // The cast also fails for a layout of another kind. A widget takes only one layout, so the old
    // one goes before the new one is made.
    if (!layout) {
        delete m_window->layout();
        layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    // Deleting an item leaves its widget alive, so passing the current root again just puts it
    // back.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget(); old && old != root)
        {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    layout->addWidget(root);
    root->show();
    root->setFocus();
}

namespace {
QWidget* requireWindow(const QPointer<QWidget>& window)
{
    if (!window)
        throw StateError(QStringLiteral("the window is gone"));
    return window.data();
}

QRect screenOf(const QWidget* w)
{
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

// Compares the geometry, since the full-screen state is set even when no window manager acts on
// it.
bool coversScreen(const QWidget* w) { return w->isVisible() && w->geometry() == screenOf(w); }

// Changing window flags hides a window; it comes back as it was.
void setFlagsKeepingShown(QWidget* w, Qt::WindowFlags flags)
{
    if (w->windowFlags() == flags)
        return;
    const bool visible = w->isVisible();
    w->setWindowFlags(flags);
    if (visible)
        w->show();
}
} // namespace

QCoro::Task<void> WidgetWindowManagement::setAlwaysOnTop(bool on)
{
    QWidget* w = requireWindow(m_window);
    m_onTop = on;
    // A window that covers the screen by itself stays on top until it leaves.
    if (!m_ownFullscreen)
        setFlagsKeepingShown(w, w->windowFlags().setFlag(Qt::WindowStaysOnTopHint, on));
    co_return;
}

// On a 1920x1080 screen at 0,0, an 800x600 window at 100,100 goes back there; at 1500,700 it would
// stick out, so it gets the whole screen. With no screen known, the earlier place stands.
QRect WidgetWindowManagement::windowedGeometry(const QRect& earlier, const QRect& screen)
{
    if (screen.isEmpty() || (earlier.isValid() && screen.contains(earlier)))
        return earlier;
    return screen;
}

QCoro::Task<void> WidgetWindowManagement::setFullscreen(bool on)
{
    QWidget* w = requireWindow(m_window);
    if (!on) {
        // Makes a setFullscreen(true) that is still waiting give up at its next check.
        ++m_request;
        if (m_ownFullscreen)
            leaveOwnFullscreen(w);
        else
            w->setWindowState(w->windowState() & ~Qt::WindowFullScreen);
        co_return;
    }
    // Asked again while full screen or on its way there: the first request
    // goes on.
    if (m_ownFullscreen || w->isFullScreen())
        co_return;
    const quint64 request = ++m_request;
    // Saved before the request changes them; the early return above keeps a repeated request from
    // overwriting them.
    m_windowed = w->geometry();
    m_windowedFlags = w->windowFlags() & ~Qt::WindowStaysOnTopHint;
    w->setWindowState(w->windowState() | Qt::WindowFullScreen);
    // A window manager answers within a moment; without one the window
    // stays where it is.
    for (qint64 waited = 0; waited < kWindowSystemWaitMs && !coversScreen(w); waited += kWindowSystemCheckMs) {
        co_await sleepFor(kWindowSystemCheckMs, w);
        // Checked before w is used again, as the window may have been deleted during the sleep.
        if (!m_window || request != m_request)
            co_return;  // gone, or another change was asked for meanwhile
    }
    if (!coversScreen(w))
        coverScreenItself(w);
}

void WidgetWindowManagement::coverScreenItself(QWidget* w)
{
    m_ownFullscreen = true;
    setFlagsKeepingShown(w, m_windowedFlags | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    w->setGeometry(screenOf(w));
}

void WidgetWindowManagement::leaveOwnFullscreen(QWidget* w)
{
    m_ownFullscreen = false;
    // Read before the changes below can move the window to another screen.
    const QRect screen = screenOf(w);
    w->setWindowState(w->windowState() & ~Qt::WindowFullScreen);
    setFlagsKeepingShown(w, Qt::WindowFlags(m_windowedFlags).setFlag(Qt::WindowStaysOnTopHint, m_onTop));
    w->setGeometry(windowedGeometry(m_windowed, screen));
}

QCoro::Task<void> WidgetWindowManagement::show()
{
    QWidget* w = requireWindow(m_window);
    w->show();
    w->raise();
    w->activateWindow();
    co_return;
}

QCoro::Task<void> WidgetWindowManagement::focus()
{
    QWidget* w = requireWindow(m_window);
    w->activateWindow();
    if (QWidget* content = w->focusWidget())
        content->setFocus();
    else
        w->setFocus();
    co_return;
}

QCoro::Task<void> WidgetWindowManagement::close()
{
    requireWindow(m_window)->close();
    co_return;
}

} // namespace melorun
