#pragma once

// A Unicode font embedded in the song book and drawn glyph by glyph: a Type 0
// font whose two-byte codes are the font's own glyph numbers (Identity-H), so
// the page shows exactly the glyphs HarfBuzz chose. The embedded TrueType
// file is a subset that keeps the glyph numbers and holds every glyph drawn
// plus the glyphs those are built from. Its text map (ToUnicode) gives back
// the characters each glyph stands for; where glyphs cannot give their text
// back one by one (a vowel drawn before its consonant, one character drawn as
// two glyphs), the page marks the cluster with its actual text instead.

#include "songbook/songbook_faces.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <vector>

#include <hpdf.h>

namespace melorun {

class PdfGlyphFont {
public:
    // The font's objects are added to the document; their content is written
    // by finish().
    PdfGlyphFont(HPDF_Doc doc, const SongbookFace& face);
    PdfGlyphFont(const PdfGlyphFont&) = delete;
    PdfGlyphFont& operator=(const PdfGlyphFont&) = delete;

    // The font object that pages name in their resources.
    HPDF_Dict object() const { return m_type0; }

    // The glyph's advance in thousandths of the text size, as the embedded
    // widths give it; notes the glyph as drawn.
    int width(quint32 glyph);

    // Notes the text that a cluster of glyphs stands for (glyphs in reading
    // order). True when the text map gives exactly that text back for them;
    // false when the page has to carry the text with the glyphs.
    bool mapCluster(const quint32* glyphs, qsizetype count, const QString& text);

    // Writes the subset, the widths, the descriptor and the text map. Throws
    // StateError when the font cannot be subset.
    void finish();

private:
    HPDF_Doc m_doc;
    const SongbookFace& m_face;
    HPDF_Dict m_type0 = nullptr;
    HPDF_Dict m_cidFont = nullptr;
    QMap<quint32, int> m_widths;   // drawn glyph -> width
    QHash<quint32, QString> m_text; // glyph -> the text it gives back
};

// A ToUnicode CMap for two-byte codes: every code with its text as UTF-16BE,
// at most 100 entries per bfchar block.
QByteArray toUnicodeCMap(const QMap<quint32, QString>& map);

// Appends the low 16 bits of a code as four upper-case hex digits.
void appendHex4(QByteArray& out, quint32 code);

// A PDF text string in UTF-16BE with its byte-order mark, as hex digits
// between angle brackets.
QByteArray pdfUtf16HexString(const QString& text);

} // namespace melorun
