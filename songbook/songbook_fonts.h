#pragma once

// The song book's type. Text that the standard Helvetica pair shows in its
// WinAnsi encoding is printed with it, unembedded, exactly as a Latin book
// always was; every other script is shaped with HarfBuzz and printed glyph by
// glyph from an open-licence Unicode font that holds it (Noto for most
// scripts, Droid Sans Fallback for Chinese and Japanese, Nanum Gothic for
// Korean, Symbola for emoji), embedded as a subset of the glyphs the book
// uses. Widths and ellipsis fitting use the same shaped glyphs that are
// drawn, so columns stay aligned whatever the script. Right-to-left text
// (Hebrew, Arabic) is laid out in reading order; it is cut at its logical end.

#include "songbook/pdf_glyph_font.h"
#include "songbook/songbook_shaper.h"

#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>

#include <hpdf.h>

namespace melorun {

// Text as the page treats it: composed (NFC), control characters as "?".
// Whether a character is then printed from Helvetica, from a Unicode font or
// as "?" (no font holds it) is the fonts' choice.
QString pdfSafeText(const QString& text);

// The WinAnsi code of a character, or 0 when the encoding has none for it.
unsigned char winAnsiCode(char32_t codePoint);

// The text, or its longest start (whole characters, trailing blanks dropped)
// followed by "..." whose width fits `maxWidth`; empty when not even one
// character fits.
QString fitWithEllipsis(const QString& text, double maxWidth, const std::function<double(const QString&)>& widthOf);

// The fonts of one document: standard Helvetica (not embedded) for text its
// WinAnsi encoding prints, and the Unicode fonts for everything else, each
// embedded as a subset of the glyphs the book draws (songbook/songbook_faces.h).
class SongbookFonts {
public:
    explicit SongbookFonts(HPDF_Doc doc);
    ~SongbookFonts();
    SongbookFonts(const SongbookFonts&) = delete;
    SongbookFonts& operator=(const SongbookFonts&) = delete;

    // Width in points at `size`, from the shaped glyphs' advances.
    double width(const QString& safeText, bool bold, double size);
    // The text, or its longest start (whole characters, trailing blanks
    // dropped) followed by "..." that fits `maxWidth`; empty when not even one
    // character fits.
    QString fit(const QString& safeText, bool bold, double size, double maxWidth);
    // Draws the text with its left baseline end at (x, y), in the fill colour
    // already set on the page: every glyph where the shaping placed it.
    void draw(HPDF_Page page, bool bold, double size, double x, double y, const QString& safeText);
    // Embeds the Unicode fonts the pages used; once, after the last page.
    // Throws StateError when a font cannot be prepared.
    void finish();

    HPDF_Font helvetica(bool bold) const { return bold ? m_bold : m_regular; }
    // How many Unicode fonts the document embeds.
    int embeddedCount() const { return int(m_fonts.size()); }

private:
    const ShapedText& shaped(const QString& safeText, bool bold);
    PdfGlyphFont& glyphFont(int face);
    // The run's width in points at size 1.
    double runWidth(const ShapedRun& run, bool bold) const;
    // Writes a run of glyphs into a text object from `pen` on, and moves
    // `pen` past it.
    void writeGlyphRun(QByteArray& ops, const ShapedText& text, const ShapedRun& run, PdfGlyphFont& font, double size,
                       double& pen, double y);

    HPDF_Doc m_doc;
    HPDF_Font m_regular;
    HPDF_Font m_bold;
    SongbookShaper m_shaper;
    std::map<int, std::unique_ptr<PdfGlyphFont>> m_fonts; // face index -> embedded font
    // The last few texts shaped: a title is measured, then drawn.
    struct Recent {
        QString text;
        bool bold = false;
        ShapedText shaped;
    };
    std::array<Recent, 4> m_recent;
    size_t m_nextRecent = 0;
    QByteArray m_bytes; // a WinAnsi text being measured or drawn
};

} // namespace melorun
