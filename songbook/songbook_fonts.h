#pragma once

// The song book's type. Text that the standard Helvetica pair shows in its
// WinAnsi encoding is printed with it, unembedded, exactly as a Latin book
// always was; every other character is printed from an open-licence Unicode
// font that holds it (Noto for most scripts, Droid Sans Fallback for Chinese
// and Japanese, Nanum Gothic for Korean), embedded as a subset of the glyphs the book uses.
// Widths and ellipsis fitting go through the same fonts that draw the text,
// so columns stay aligned whatever the script. Right-to-left text (Hebrew,
// Arabic) is laid out in reading order with Arabic letters joined; it is cut
// at its logical end.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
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

// Folders searched, in order, for the Unicode font files: the application's
// "assets/fonts" folder first, then the system's font folders.
QStringList songbookFontFolders();

// The fonts of one document. Every text is first announced with `want`, then
// `embed` loads the subsets; after that `width`, `fit` and `draw` serve.
class SongbookFonts {
public:
    explicit SongbookFonts(HPDF_Doc doc);
    ~SongbookFonts();
    SongbookFonts(const SongbookFonts&) = delete;
    SongbookFonts& operator=(const SongbookFonts&) = delete;

    // Notes the characters of a safe text that need a Unicode font.
    void want(const QString& safeText, bool bold);
    // Subsets and embeds the Unicode fonts that the wanted texts need. Throws
    // StateError when a font cannot be prepared.
    void embed();

    // Width in points at `size`.
    double width(const QString& safeText, bool bold, double size) const;
    // The text, or its longest start (whole characters, trailing blanks
    // dropped) followed by "..." that fits `maxWidth`; empty when not even one
    // character fits.
    QString fit(const QString& safeText, bool bold, double size, double maxWidth) const;
    // Draws the text with its left baseline end at (x, y), in the fill colour
    // already set on the page.
    void draw(HPDF_Page page, bool bold, double size, double x, double y, const QString& safeText) const;

    HPDF_Font helvetica(bool bold) const { return bold ? m_bold : m_regular; }
    // How many Unicode fonts the document embeds.
    int embeddedCount() const { return int(m_embedded.size()); }

private:
    struct Run {
        HPDF_Font font;
        QByteArray bytes; // WinAnsi for Helvetica, UTF-8 for a Unicode font
    };
    QList<Run> runs(const QString& safeText, bool bold) const;
    void wantOne(char32_t cp, bool bold);
    // The Unicode font file index for a character, -1 when none holds it.
    int faceFor(char32_t cp, bool bold) const;

    HPDF_Doc m_doc;
    HPDF_Font m_regular;
    HPDF_Font m_bold;
    mutable QHash<quint64, int> m_faceCache; // (code point, bold) -> face index
    QHash<int, QSet<char32_t>> m_wanted;     // face index -> characters
    QHash<int, HPDF_Font> m_embedded;        // face index -> loaded subset
    struct TempFiles;
    std::unique_ptr<TempFiles> m_files;      // the subsets libharu reads until the document is saved
};

} // namespace melorun
