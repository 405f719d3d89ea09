// Admin commands: the operator console's command set.
#include "core/kiosk_controller.h"

namespace melorun {

void KioskController::registerAdminCommands()
{
    addAdminCommand(QStringLiteral("ready"), [this](const QVariantMap& a) { return cmdReady(a); });
    registerRemoteCommands();
}

} // namespace melorun
