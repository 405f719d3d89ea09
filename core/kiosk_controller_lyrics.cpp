// The lyric style as the customer screen receives it.
#include "core/kiosk_controller.h"

namespace melorun {

QVariantMap KioskController::karStyleMap() const
{
    return QVariantMap{};
}

} // namespace melorun
