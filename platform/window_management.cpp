#include "platform/window_management.h"

#include "base/errors.h"

#include <QVBoxLayout>

namespace melorun {

void WidgetWindowManagement::setRootView(QWidget* root)
{
    if (!m_window)
        throw StateError(QStringLiteral("the window is gone"));
    auto* layout = qobject_cast<QVBoxLayout*>(m_window->layout());
    if (!layout) {
        delete m_window->layout();
        layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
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
} // namespace

QCoro::Task<void> WidgetWindowManagement::setAlwaysOnTop(bool on)
{
    QWidget* w = requireWindow(m_window);
    if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != on) {
        const bool visible = w->isVisible();
        w->setWindowFlag(Qt::WindowStaysOnTopHint, on);
        // Changing a window flag hides the window; bring it back as it was.
        if (visible)
            w->show();
    }
    co_return;
}

QCoro::Task<void> WidgetWindowManagement::setFullscreen(bool on)
{
    QWidget* w = requireWindow(m_window);
    if (on)
        w->setWindowState(w->windowState() | Qt::WindowFullScreen);
    else
        w->setWindowState(w->windowState() & ~Qt::WindowFullScreen);
    co_return;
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

} // namespace melorun
