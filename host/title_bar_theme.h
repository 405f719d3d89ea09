#pragma once

// The title bar follows the user's app theme. Plain C++ with no toolkit, so
// the Windows window code shares it.

#include <cstdint>
#include <optional>

namespace melorun {

// The window attribute that switches a title bar to its dark form.
inline constexpr std::uint32_t kImmersiveDarkModeAttribute = 20;

// The value to set that attribute to, from the user's "AppsUseLightTheme"
// value: 1 (dark) when it is 0, 0 for any other value, and nothing (leave
// the title bar as it is) when the value could not be read.
std::optional<std::uint32_t> darkTitleBarValue(std::optional<std::uint32_t> appsUseLightTheme);

} // namespace melorun
