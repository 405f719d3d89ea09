#pragma once

// The Unicode font files the song book prints from, opened once per process
// and shared by every build. Each character goes to the first family that
// holds it: Noto Sans for Latin, Greek and Cyrillic; the Noto family of each
// script; Nanum Gothic for Hangul and Droid Sans Fallback for Chinese and
// Japanese (both TrueType outlines; the Noto CJK files are CFF); the symbol
// fonts; DejaVu Sans; and Symbola for emoji, which comes as monochrome
// outlines that a PDF can embed (colour emoji fonts are bitmaps).

#include <QString>
#include <QStringList>

#include <hb.h>

namespace melorun {

// Folders searched, in order, for the Unicode font files: the application's
// "assets/fonts" folder first, then the system's font folders.
QStringList songbookFontFolders();

// One font file, opened and ready to shape with.
struct SongbookFace {
    QString path;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr; // scaled to font units
    hb_set_t* unicodes = nullptr;
    unsigned int unitsPerEm = 1000;

    // True when the file holds a glyph for every character of the text that
    // needs one (characters that only steer shaping, like a zero-width
    // joiner or a variation selector, are not asked for).
    bool covers(const char32_t* text, qsizetype length) const;
};

// True for characters that are never drawn themselves: joiners, variation
// selectors, direction marks, tags.
bool isDefaultIgnorable(char32_t codePoint);

// The catalogue of faces. Safe to use from any thread.
namespace songbookFaces {

// The index of the face that prints the whole text (a cluster of characters
// read as one) in that weight; -1 when no file holds it all.
int faceFor(const char32_t* text, qsizetype length, bool bold);

// The face of an index that faceFor gave.
const SongbookFace& face(int index);

} // namespace songbookFaces

} // namespace melorun
