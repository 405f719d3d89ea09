// A stand-in application module for the host program's tests. It takes the
// native plug-ins like the real module does, reports what it sees as JSON
// lines on standard output and, once the window has shown and drawn, closes
// it the way the window's close box does.
//
// MELORUN_STUB_START=fail makes its entry point report a failed start after
// it has handed over its root view.
//
// MELORUN_STUB_STEPS=stdin keeps the window open instead and takes one step a
// line from standard input, through the window control the application uses:
// "enter" brings the window into full screen as the kiosk's full-screen
// setting does (on top, full screen, show, focus), "leave" takes it out (full
// screen off, then on top off), "close" closes it. Each step reports
// {"event": "step", "step": ..., "x", "y", "width", "height"} when done.
#include "app/module.h"
#include "base/detached.h"
#include "platform/services.h"
#include "platform/window_control.h"
#include "platform/window_management.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <unistd.h>
#include <qpa/qplatformwindow.h>

namespace {

void report(const QJsonObject& line)
{
    std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    std::fflush(stdout);
}

// Reports every top-level widget that shows, from the moment the module loads.
class ShowWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->isWindow())
                report({{"event", "shown"}, {"title", widget->windowTitle()}});
        }
        return false;
    }
};

const bool g_watching = [] {
    if (!QCoreApplication::instance())
        return false;
    QCoreApplication::instance()->installEventFilter(new ShowWatcher(QCoreApplication::instance()));
    return true;
}();

bool takesSteps() { return qgetenv("MELORUN_STUB_STEPS") == "stdin"; }

QCoro::Task<void> takeStep(QString step, QWidget* window)
{
    auto* control = melorun::PlatformServices::instance().get<melorun::WindowControl>();
    if (!control)
        throw melorun::StateError(QStringLiteral("no window control"));
    if (step == QLatin1String("enter")) {
        co_await control->setAlwaysOnTop(true);
        co_await control->setFullscreen(true);
        co_await control->show();
        co_await control->focus();
    } else if (step == QLatin1String("leave")) {
        co_await control->setFullscreen(false);
        co_await control->setAlwaysOnTop(false);
    } else if (step == QLatin1String("close")) {
        window->windowHandle()->close();
        co_return;
    }
    report({{"event", "step"},
            {"step", step},
            {"x", window->x()},
            {"y", window->y()},
            {"width", window->width()},
            {"height", window->height()}});
}

// Reads the steps, one a line, from standard input.
void listenForSteps(QWidget* window)
{
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, window);
    auto* pending = new QByteArray;
    QObject::connect(notifier, &QObject::destroyed, [pending] { delete pending; });
    QObject::connect(notifier, &QSocketNotifier::activated, window, [notifier, pending, window] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            notifier->setEnabled(false);
            return;
        }
        pending->append(buffer, got);
        qsizetype end;
        while ((end = pending->indexOf('\n')) >= 0) {
            const QString step = QString::fromUtf8(pending->left(end)).trimmed();
            pending->remove(0, end + 1);
            melorun::detached(takeStep(step, window), QStringLiteral("stub step"));
        }
    });
}

class StubView : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QColor(20, 40, 90));
        const bool visible = window()->isVisible();
        report({{"event", "paint"}, {"windowVisible", visible}});
        if (visible && !m_closing) {
            m_closing = true;
            if (takesSteps()) {
                report({{"event", "ready"}});
                listenForSteps(window());
            } else {
                QTimer::singleShot(0, this, [this] { reportAndClose(); });
            }
        }
    }

private:
    void reportAndClose()
    {
        QWidget* w = window();
        QWindow* handle = w->windowHandle();
        // The platform window holds the geometry in native pixels: the
        // window's origin is that of its frame, its size that of its inside.
        const QRect native = handle->handle()->geometry();
        const QPoint nativeOrigin = native.topLeft() - QPoint(handle->handle()->frameMargins().left(),
                                                              handle->handle()->frameMargins().top());
        report({{"event", "window"},
                {"title", w->windowTitle()},
                {"x", w->x()},
                {"y", w->y()},
                {"width", w->width()},
                {"height", w->height()},
                {"devicePixelRatio", handle->devicePixelRatio()},
                {"nativeX", nativeOrigin.x()},
                {"nativeY", nativeOrigin.y()},
                {"nativeWidth", native.width()},
                {"nativeHeight", native.height()},
                {"rootFillsWindow", geometry() == w->rect()},
                {"rootHasFocus", hasFocus()},
                {"applicationName", QCoreApplication::applicationName()},
                {"applicationVersion", QCoreApplication::applicationVersion()}});
        handle->close();
    }

    bool m_closing = false;
};

} // namespace

#ifndef MELORUN_STUB_WITHOUT_ENTRY
extern "C" MELORUN_MODULE_EXPORT int melorun_main(int argc, const char* const* argv)
{
    using melorun::PlatformServices;
    QJsonArray arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));
    auto* windows = PlatformServices::instance().get<melorun::WindowManagement>();
    report({{"event", "main"},
            {"kinds", QJsonArray::fromStringList(PlatformServices::instance().kinds())},
            {"arguments", arguments},
            {"windowVisible", windows && windows->window() ? windows->window()->isVisible() : false}});
    if (!windows)
        return 1;
    auto* root = new StubView;
    root->setFocusPolicy(Qt::StrongFocus);
    windows->setRootView(root);
    return qgetenv("MELORUN_STUB_START") == "fail" ? 1 : 0;
}
#endif
