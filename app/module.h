#pragma once

#include "app/module_abi.h"

namespace melorun {

class KioskController;

// The module's entry point: controller, channel factory, root view in the
// host's window. Throws when the start fails.
int main();
// Shows the admin application alone, in a window of its own.
int adminMain();
// The controller main() built (nullptr before).
KioskController* moduleController();

// Registers the native plug-in of one kind into PlatformServices; false for
// an unknown kind. `window` is the host's top-level window.
bool registerPlugin(const char* kind, void* window);

} // namespace melorun

extern "C" {
MELORUN_MODULE_EXPORT int melorun_register_plugin(const MelorunPluginRegistrar* registrar);
MELORUN_MODULE_EXPORT int melorun_main(int argc, const char* const* argv);
MELORUN_MODULE_EXPORT int melorun_admin_main(void);
}
