#pragma once

// The fonts of the application's assets, registered with the toolkit once.

#include <QFont>
#include <QStringList>

namespace melorun {

inline constexpr const char* kUiFontFamily = "Montserrat";
inline constexpr const char* kIconFontFamily = "Material Icons";

// Registers every font file of the assets' "fonts" folder (once per process;
// later calls do nothing). Returns the families registered so far. A file
// that cannot be loaded is logged and skipped.
QStringList registerAppFonts();

// Families that cover the scripts song titles come in (Latin with its
// accents, Cyrillic, Greek, CJK, Thai and the other common ones) and emoji in
// colour, in the order they are tried for a character the application's own
// fonts lack. Each
// application family takes them as its substitutes when registered; families
// not installed are passed over.
const QStringList& scriptFallbackFamilies();

// The screens' text font at a pixel size and weight.
QFont uiFont(int pixelSize, QFont::Weight weight = QFont::Normal);
// The icon font at a pixel size.
QFont iconFont(int pixelSize);

} // namespace melorun
