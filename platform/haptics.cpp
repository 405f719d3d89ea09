/*
 * Forwards a click to the registered haptics service, if there is one.
 */
#include "platform/haptics.h"

#include "platform/services.h"

namespace melorun {

void requestHapticFeedback()
{
    if (Haptics* haptics = PlatformServices::instance().get<Haptics>())
        haptics->selectionClick();
}

} // namespace melorun
