#pragma once

// Text conversion for the program's command-line arguments. Plain C++ with
// no toolkit, so the Windows start code shares it.

#include <cstddef>
#include <string>
#include <string_view>

namespace melorun {

// The longest text, in UTF-16 units, that toUtf8 converts; the rest is cut.
inline constexpr std::size_t kMaxConvertedUnits = 32767;

// UTF-16 to UTF-8: at most the first kMaxConvertedUnits units are
// converted. A null text gives ""; so does a text holding an unpaired
// surrogate (also one that the cut leaves unpaired) and an empty one.
std::string toUtf8(const char16_t* text);
std::string toUtf8(std::u16string_view text);

} // namespace melorun
