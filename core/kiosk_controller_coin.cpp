// The coin box and credits.
#include "core/kiosk_controller.h"

namespace melorun {

void KioskController::startCoinAcceptor()
{
}

QString KioskController::coinStatusText() const
{
    return QStringLiteral("Not bound");
}

QString KioskController::coinLastError() const
{
    return QString();
}

QVariantList KioskController::espDeviceRows() const
{
    return {};
}

} // namespace melorun
