/*
 * Turns the light-theme setting into its inverse, the dark title bar flag, and passes an unread
 * setting on as nothing.
 */
#include "host/title_bar_theme.h"

namespace melorun {

std::optional<std::uint32_t> darkTitleBarValue(std::optional<std::uint32_t> appsUseLightTheme)
{
    if (!appsUseLightTheme)
        return std::nullopt;
    return *appsUseLightTheme == 0 ? 1u : 0u;
}

} // namespace melorun
