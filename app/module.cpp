// The application module's entry points. The host loads this module and
// runs melorun_main() once its Qt application exists.
#include "app/module.h"

#include "core/kiosk_controller.h"
#include "core/settings.h"
#include "core/window_channel.h"
#include "home/app_fonts.h"
#include "home/kiosk_root.h"

#include <QLabel>
#include <QWidget>

namespace melorun {

namespace {
KioskController* g_controller = nullptr;
}

KioskController* moduleController() { return g_controller; }

int main()
{
    // 1. The toolkit binding: the host's QApplication is already running.
    // 2. The media-player library and 3. window management come with the
    //    playback engine and the platform layer.
    // 4. The one controller, alive for the whole process.
    g_controller = new KioskController();
    // 5. Screens reach it through the channel factory.
    channelFactory() = controllerChannelFactory(g_controller->homeChannel(), g_controller->adminChannel());
    // 6. The root view, with the application's fonts registered first.
    registerAppFonts();
    KioskController* controller = g_controller;
    KioskRootHost host(
        controller, [controller](const QString& key, const QString& def) { return controller->getString(key, def); },
        builtInPasscode());
    auto* root = new KioskRoot(std::move(host));
    root->resize(1280, 720);
    root->show();
    return 0;
}

int adminMain()
{
    auto* root = new QLabel(QStringLiteral("Melorun admin"));
    root->resize(1280, 720);
    root->show();
    return 0;
}

} // namespace melorun

extern "C" MELORUN_MODULE_EXPORT int melorun_main() { return melorun::main(); }
extern "C" MELORUN_MODULE_EXPORT int melorun_admin_main() { return melorun::adminMain(); }
