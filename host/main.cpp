// melorun: the kiosk program. Opens the one window, starts the application
// module from the "data" folder beside the program in it and runs until the
// window is closed.
//
// Exit code: 0 after the window was closed, 1 when the window or the
// application could not start.
#include "host/engine_project.h"
#include "host/host_log.h"
#include "host/host_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <clocale>

#ifdef Q_OS_WIN
#include "host/windows/win32_host.h"
#endif

using namespace melorun;

int main(int argc, char** argv)
{
#ifdef Q_OS_WIN
    attachConsole();
    const ComApartment apartment;
#endif
    EngineProject project = makeEngineProject(QStringLiteral("data"));
#ifdef Q_OS_WIN
    project.setEntryPointArguments(commandLineArgumentsUtf8());
#else
    project.setEntryPointArguments(commandLineArgumentsUtf8(argc, argv));
#endif

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Melorun"));
    QApplication::setApplicationVersion(QStringLiteral(MELORUN_VERSION_TEXT));
    QApplication::setDesktopFileName(QStringLiteral("melorun"));
    // The window alone decides when the program ends.
    app.setQuitOnLastWindowClosed(false);
    // The media player reads numbers in the C locale.
    std::setlocale(LC_NUMERIC, "C");

    const QString icon = programRelativePath(project.assetsPath + QStringLiteral("/assets/images/melorun_icon.png"));
    if (QFileInfo::exists(icon))
        QApplication::setWindowIcon(QIcon(icon));

    auto window = std::make_unique<HostWindow>(project);
    if (!window->openWindow(QStringLiteral("Melorun"), QPoint(10, 10), QSize(1280, 720))) {
        hostLogLine(QStringLiteral("start failed: ") + window->error());
        return 1;
    }
    window->quitWhenClosed(true);
    app.exec();
    window.reset();
    return 0;
}
