#pragma once

// Song book text as glyphs: a title is split into runs of one direction
// (the Unicode bidirectional order), one script and one font, and every run
// in a Unicode font is shaped with HarfBuzz (the font's substitutions and
// positions: joined Arabic, Thai and Indic marks where they belong, vowels
// reordered, ligatures). Characters that the standard Helvetica prints in
// WinAnsi stay Helvetica runs when their run is Latin and has no other
// letters, so a Latin book is the plain Helvetica book it always was.

#include <QByteArray>
#include <QString>
#include <vector>

#include <hb.h>

namespace melorun {

// One glyph as HarfBuzz placed it, in font units.
struct ShapedGlyph {
    quint32 id = 0;
    qint32 xAdvance = 0;
    qint32 xOffset = 0;
    qint32 yOffset = 0;
    quint32 cluster = 0; // index of the first character it stands for
};

// A run of one font, its glyphs from left to right.
struct ShapedRun {
    int face = -1;             // songbookFaces index; -1 for standard Helvetica
    bool rightToLeft = false;
    hb_script_t script = HB_SCRIPT_COMMON;
    QByteArray winAnsi;        // the Helvetica run's text, left to right
    std::vector<ShapedGlyph> glyphs;
    quint32 start = 0, end = 0; // the characters it prints, [start, end)
};

// A text ready to measure and draw: its characters and its runs from left
// to right.
struct ShapedText {
    std::u32string text;
    std::vector<ShapedRun> runs;
};

// Shapes texts of one build; not shared between threads.
class SongbookShaper {
public:
    SongbookShaper();
    ~SongbookShaper();
    SongbookShaper(const SongbookShaper&) = delete;
    SongbookShaper& operator=(const SongbookShaper&) = delete;

    // The runs of a safe text (pdfSafeText) in that weight. Characters that
    // no font holds are printed as "?" in Helvetica.
    ShapedText shape(const QString& safeText, bool bold);

private:
    int faceFor(const char32_t* cluster, qsizetype length, bool bold);
    // Adds the runs of one script's characters [from, to), each in the font
    // that prints it, to `runs`.
    void addScriptRun(std::vector<ShapedRun>& runs, const std::u32string& text, const std::vector<bool>& starts,
                      size_t from, size_t to, hb_script_t script, bool rightToLeft, bool bold);
    // Fills the run's glyphs, the whole text given as context.
    void shapeRun(ShapedRun& run, const std::u32string& text);

    hb_buffer_t* m_buffer;
    struct FaceCache;
    FaceCache* m_cache;
};

} // namespace melorun
