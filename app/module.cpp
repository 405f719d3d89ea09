// The application module's entry points. The host loads this module,
// registers its native plug-ins (plugins.cpp) and runs melorun_main() once
// its Qt application and its window exist.
#include "app/module.h"

#include "admin/admin_shell.h"
#include "base/errors.h"
#include "base/heap.h"
#include "base/log.h"
#include "core/kiosk_controller.h"
#include "core/settings.h"
#include "core/window_channel.h"
#include "home/app_fonts.h"
#include "home/kiosk_root.h"
#include "platform/services.h"
#include "platform/window_management.h"

#include <QApplication>
#include <QLabel>
#include <QStackedLayout>
#include <QWidget>

namespace melorun {

namespace {
KioskController* g_controller = nullptr;

} // namespace

KioskController* moduleController() { return g_controller; }

int main()
{
    // 1. The toolkit binding: the host's QApplication must be running.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw StateError(QStringLiteral("no application object"));
    // 2. The media-player library comes with the playback engine.
    // 3. Window management: the host's window, registered as a native plug-in.
    WindowManagement* windows = PlatformServices::instance().get<WindowManagement>();
    if (!windows || !windows->window())
        throw StateError(QStringLiteral("window management is not available"));
    limitHeapArenas();
    // 4. The one controller, alive for the whole process.
    g_controller = new KioskController();
    // 5. Screens reach it through the channel factory.
    channelFactory() = controllerChannelFactory(g_controller->homeChannel(), g_controller->adminChannel());
    // 6. The root view, with the application's fonts registered first: the
    //    customer screen over the video layer, handed to the window.
    registerAppFonts();
    KioskController* controller = g_controller;
    KioskRootHost host(
        controller, [controller](const QString& key, const QString& def) { return controller->getString(key, def); },
        builtInPasscode());
    host.adminConsole = [](QWidget* parent) -> QWidget* { return new AdminApp(parent); };
    host.keepLockoutIn(&controller->settings(), [controller] { controller->storeSettings(); });
    auto* root = new KioskRoot(std::move(host));
    root->setVideoLayer(controller->playbackEngine().videoController());
    windows->setRootView(root);
    return 0;
}

int adminMain()
{
    registerAppFonts();
    auto* root = new AdminApp();
    root->resize(1280, 720);
    root->show();
    return 0;
}

} // namespace melorun

extern "C" MELORUN_MODULE_EXPORT int melorun_main(int, const char* const*)
{
    // The arguments are not used.
    try {
        return melorun::main();
    } catch (...) {
        melorun::logFailure(QStringLiteral("start"), melorun::errorText(std::current_exception()));
        return 1;
    }
}

extern "C" MELORUN_MODULE_EXPORT int melorun_admin_main(void)
{
    try {
        return melorun::adminMain();
    } catch (...) {
        melorun::logFailure(QStringLiteral("start"), melorun::errorText(std::current_exception()));
        return 1;
    }
}
