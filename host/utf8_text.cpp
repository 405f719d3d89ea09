/*
 * Converts UTF-16 to UTF-8 one code point at a time, giving an empty string for malformed text
 * instead of a partial result. The pointer overload measures its text and hands it to the view
 * overload, which cuts, checks and encodes.
 */
#include "host/utf8_text.h"

namespace melorun {

namespace {
bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
} // namespace

std::string toUtf8(std::u16string_view text)
{
    text = text.substr(0, kMaxConvertedUnits);
    std::string out;
    // Enough for the worst case: a single unit takes at most three bytes, and a surrogate pair
    // takes four for its two units.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (isHighSurrogate(text[i])) {
            if (i + 1 >= text.size() || !isLowSurrogate(text[i + 1]))
                return {};
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((char32_t(text[i]) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (isLowSurrogate(text[i])) {
            return {};
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // U+00E9 becomes C3 A9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string toUtf8(const char16_t* text)
{
    if (!text)
        return {};
    std::size_t length = 0;
    // The limit is tested first, so an unterminated text is not read beyond it.
    while (length < kMaxConvertedUnits && text[length])
        ++length;
    return toUtf8(std::u16string_view(text, length));
}

} // namespace melorun
