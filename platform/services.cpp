/*
 * Holds the one registry the program shares, created on the first call.
 */
#include "platform/services.h"

namespace melorun {

PlatformServices& PlatformServices::instance()
{
    static PlatformServices services;
    return services;
}

} // namespace melorun
