/*
 * Names the icon glyphs as single UTF-16 units and turns one into a string that can be drawn as
 * text.
 */
#pragma once

// Code points of the Material Icons font (assets/fonts/MaterialIcons-Regular.ttf).
// Draw them with iconFont() from home/app_fonts.h.

#include <QString>

namespace melorun::icons {

// The values are valid only for the icon font; in another font the same code points may show
// nothing or a different glyph.
inline constexpr char16_t adminPanelSettings = 0xef3d;
inline constexpr char16_t backspace = 0xe14a;
inline constexpr char16_t buildCircle = 0xef48;
inline constexpr char16_t checkCircle = 0xe86c;
inline constexpr char16_t close = 0xe5cd;
inline constexpr char16_t dialpad = 0xe0bc;
inline constexpr char16_t fullscreen = 0xe5d0;
inline constexpr char16_t fullscreenExit = 0xe5d1;
inline constexpr char16_t libraryMusic = 0xe030;
inline constexpr char16_t lock = 0xe897;
inline constexpr char16_t lockOutline = 0xe899;
inline constexpr char16_t musicNote = 0xe405;
inline constexpr char16_t playCircleFilled = 0xe038;
inline constexpr char16_t queueMusic = 0xe03d;
inline constexpr char16_t search = 0xe8b6;
inline constexpr char16_t settings = 0xe8b8;
inline constexpr char16_t skipNext = 0xe044;
inline constexpr char16_t videoLibrary = 0xe04a;

// One QChar is enough because these code points all lie below 0x10000 and need no surrogate pair.
inline QString text(char16_t codePoint) { return QString(QChar(codePoint)); }

} // namespace melorun::icons
