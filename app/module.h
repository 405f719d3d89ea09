#pragma once

#define MELORUN_MODULE_EXPORT __attribute__((visibility("default")))

namespace melorun {

class KioskController;

// The module's entry point: controller, channel factory, root view.
int main();
// Shows the admin application alone.
int adminMain();
// The controller main() built (nullptr before).
KioskController* moduleController();

} // namespace melorun

extern "C" {
MELORUN_MODULE_EXPORT int melorun_main();
MELORUN_MODULE_EXPORT int melorun_admin_main();
}
