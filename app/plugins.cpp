// The native plug-ins the host registers, one kind at a time in its order.
// Each kind puts its implementations into PlatformServices; kinds whose
// implementations come with a later part of the application are recorded
// by name so far.
#include "app/module.h"

#include "platform/qt_file_dialogs.h"
#include "platform/qt_print_dialog.h"
#include "platform/services.h"
#include "platform/window_management.h"

#include <QWidget>
#include <cstring>
#include <memory>

namespace melorun {

namespace {

void registerDeclaredOnly(PlatformServices& services, const char* kind) { services.addKind(QString::fromLatin1(kind)); }

void registerWindowManagement(PlatformServices& services, const char* kind, void* window)
{
    auto management = std::make_shared<WidgetWindowManagement>(static_cast<QWidget*>(window));
    services.provide<WindowManagement>(QString::fromLatin1(kind), management);
    services.provide<WindowControl>(QString::fromLatin1(kind), std::static_pointer_cast<WindowControl>(management));
}

} // namespace

bool registerPlugin(const char* kind, void* window)
{
    if (!kind)
        return false;
    PlatformServices& services = PlatformServices::instance();
    using namespace pluginkind;
    if (!std::strcmp(kind, windowManagement)) {
        if (!window)
            return false;
        registerWindowManagement(services, kind, window);
        return true;
    }
    if (!std::strcmp(kind, fileDialogs)) {
        services.provide<FileDialogs>(QString::fromLatin1(kind), std::make_shared<QtFileDialogs>());
        return true;
    }
    if (!std::strcmp(kind, pdfPrinting)) {
        services.provide<PrintDialog>(QString::fromLatin1(kind), std::make_shared<QtPrintDialog>());
        return true;
    }
    for (const char* known : {serialPort, mediaLibraries, mediaVideoOutput, screenInfo}) {
        if (!std::strcmp(kind, known)) {
            registerDeclaredOnly(services, kind);
            return true;
        }
    }
    return false;
}

} // namespace melorun

extern "C" MELORUN_MODULE_EXPORT int melorun_register_plugin(const MelorunPluginRegistrar* registrar)
{
    if (!registrar)
        return 1;
    try {
        return melorun::registerPlugin(registrar->kind, registrar->window) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}
