// A stand-in application module for the host program's tests. It takes the
// native plug-ins like the real module does, reports what it sees as JSON
// lines on standard output and, once the window has shown and drawn, closes
// it the way the window's close box does.
//
// MELORUN_STUB_START=fail makes its entry point report a failed start after
// it has handed over its root view.
#include "app/module.h"
#include "platform/services.h"
#include "platform/window_management.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTimer>
#include <QWindow>
#include <cstdio>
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

class StubView : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QColor(20, 40, 90));
        const bool visible = window()->isVisible();
        report({{"event", "paint"}, {"windowVisible", visible}});
        if (visible && !m_closing) {
            m_closing = true;
            QTimer::singleShot(0, this, [this] { reportAndClose(); });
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
