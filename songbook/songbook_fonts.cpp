#include "songbook/songbook_fonts.h"

#include "songbook/songbook_faces.h"

#include "base/errors.h"

#include <QPointF>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <hpdf_pages.h>

namespace melorun {

namespace {

// A number for the page's content stream: at most three decimals, no
// trailing zeros.
void appendNumber(QByteArray& out, double value)
{
    char buffer[32];
    const int length = std::snprintf(buffer, sizeof buffer, "%.3f", value);
    int end = length;
    while (end > 0 && buffer[end - 1] == '0')
        --end;
    if (end > 0 && buffer[end - 1] == '.')
        --end;
    if (end == 2 && buffer[0] == '-' && buffer[1] == '0')
        out.append('0');
    else
        out.append(buffer, end);
}

// Writes glyphs into a text object: each glyph at its own position, with the
// fewest moves (consecutive glyphs on one line go into one TJ array, the
// distance to the next glyph as a number between them).
class GlyphWriter {
public:
    GlyphWriter(QByteArray& ops, double size) : m_ops(ops), m_size(size) {}

    void glyph(quint32 id, double x, double y, int width)
    {
        if (!m_positioned || std::abs(y - m_lineY) > 1e-6) {
            flush();
            m_ops += "1 0 0 1 ";
            appendNumber(m_ops, x);
            m_ops += ' ';
            appendNumber(m_ops, y);
            m_ops += " Tm\n";
            m_x = x;
            m_lineY = y;
            m_positioned = true;
        }
        if (!m_inArray) {
            m_ops += '[';
            m_inArray = true;
        }
        const double shift = (m_x - x) * 1000.0 / m_size;
        if (std::abs(shift) >= 0.0005) {
            closeString();
            appendNumber(m_ops, shift);
        }
        if (!m_inString) {
            m_ops += '<';
            m_inString = true;
        }
        appendHex4(m_ops, id);
        m_x = x + width * m_size / 1000.0;
    }

    void flush()
    {
        closeString();
        if (m_inArray) {
            m_ops += "] TJ\n";
            m_inArray = false;
        }
    }

private:
    void closeString()
    {
        if (m_inString) {
            m_ops += '>';
            m_inString = false;
        }
    }

    QByteArray& m_ops;
    double m_size;
    bool m_positioned = false, m_inArray = false, m_inString = false;
    double m_x = 0, m_lineY = 0; // where the page's text position stands
};

// The text in WinAnsi, when every character has a code there: such text is
// printed in Helvetica as it stands, with no shaping.
bool toWinAnsi(const QString& text, QByteArray& bytes)
{
    bytes.resize(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        const unsigned char code = QChar::isSurrogate(u) ? 0 : winAnsiCode(u);
        if (!code)
            return false;
        bytes[i] = char(code);
    }
    return true;
}

// The name a page's resources give a font, added there on first use.
const char* fontName(HPDF_Page page, HPDF_Font font)
{
    const char* name = HPDF_Page_GetLocalFontName(page, font);
    if (!name)
        throw StateError(QStringLiteral("the PDF writer could not add a font to a page"));
    return name;
}

} // namespace

unsigned char winAnsiCode(char32_t cp)
{
    if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<unsigned char>(cp);
    switch (cp) {
    case 0x20AC: return 0x80;
    case 0x201A: return 0x82;
    case 0x0192: return 0x83;
    case 0x201E: return 0x84;
    case 0x2026: return 0x85;
    case 0x2020: return 0x86;
    case 0x2021: return 0x87;
    case 0x02C6: return 0x88;
    case 0x2030: return 0x89;
    case 0x0160: return 0x8A;
    case 0x2039: return 0x8B;
    case 0x0152: return 0x8C;
    case 0x017D: return 0x8E;
    case 0x2018: return 0x91;
    case 0x2019: return 0x92;
    case 0x201C: return 0x93;
    case 0x201D: return 0x94;
    case 0x2022: return 0x95;
    case 0x2013: return 0x96;
    case 0x2014: return 0x97;
    case 0x02DC: return 0x98;
    case 0x2122: return 0x99;
    case 0x0161: return 0x9A;
    case 0x203A: return 0x9B;
    case 0x0153: return 0x9C;
    case 0x017E: return 0x9E;
    case 0x0178: return 0x9F;
    default: return 0;
    }
}

QString pdfSafeText(const QString& text)
{
    // Most song texts are plain Latin: below U+0300 nothing composes (every
    // combining mark lies above), so such a text only needs its controls
    // replaced.
    const bool plain = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x300 && u >= 0x20 && !(u >= 0x7F && u < 0xA0);
    });
    if (plain)
        return text;
    const QString composed = text.normalized(QString::NormalizationForm_C);
    QString out;
    out.reserve(composed.size());
    // At most 30 combining marks stand on one letter, as in Unicode's
    // Stream-Safe Text Format; no real text comes near that. A flood of them
    // is one character that took seconds to shape and stacked its marks far
    // off the page. A joiner between marks does not end the count.
    constexpr int kMaxMarks = 30;
    int marks = 0;
    for (const char32_t cp : composed.toUcs4()) {
        if (QChar::isMark(cp) || QChar::combiningClass(cp) != 0) {
            if (++marks > kMaxMarks)
                continue;
        } else if (!isDefaultIgnorable(cp)) {
            marks = 0;
        }
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
            out.append(QLatin1Char('?'));
        else
            out.append(QString::fromUcs4(&cp, 1));
    }
    return out;
}

QString fitWithEllipsis(const QString& text, double maxWidth, const std::function<double(const QString&)>& widthOf)
{
    if (widthOf(text) <= maxWidth)
        return text;
    // Cut only between whole characters as a reader sees them, so that a Thai
    // vowel or a combining mark never loses its base.
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        ends.append(at);
    const QString dots = QStringLiteral("...");
    qsizetype low = 0;
    qsizetype high = ends.size();
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (widthOf(text.left(ends[mid - 1]) + dots) > maxWidth)
            high = mid - 1;
        else
            low = mid;
    }
    if (low == 0)
        return {};
    QString start = text.left(ends[low - 1]);
    while (!start.isEmpty() && start.back().isSpace())
        start.chop(1);
    return start + dots;
}

SongbookFonts::SongbookFonts(HPDF_Doc doc)
    : m_doc(doc),
      m_regular(HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding")),
      m_bold(HPDF_GetFont(doc, "Helvetica-Bold", "WinAnsiEncoding"))
{
}

SongbookFonts::~SongbookFonts() = default;

const ShapedText& SongbookFonts::shaped(const QString& safeText, bool bold)
{
    for (const Recent& recent : m_recent)
        if (recent.bold == bold && recent.text == safeText && !recent.text.isNull())
            return recent.shaped;
    Recent& slot = m_recent[m_nextRecent];
    m_nextRecent = (m_nextRecent + 1) % m_recent.size();
    slot.text = safeText;
    slot.bold = bold;
    slot.shaped = m_shaper.shape(safeText, bold);
    return slot.shaped;
}

PdfGlyphFont& SongbookFonts::glyphFont(int face)
{
    auto it = m_fonts.find(face);
    if (it == m_fonts.end())
        it = m_fonts.emplace(face, std::make_unique<PdfGlyphFont>(m_doc, songbookFaces::face(face))).first;
    return *it->second;
}

double SongbookFonts::runWidth(const ShapedRun& run, bool bold) const
{
    if (run.face < 0) {
        const HPDF_TextWidth tw = HPDF_Font_TextWidth(helvetica(bold), reinterpret_cast<const HPDF_BYTE*>(run.winAnsi.constData()),
                                                      HPDF_UINT(run.winAnsi.size()));
        return double(tw.width) / 1000.0;
    }
    qint64 advance = 0;
    for (const ShapedGlyph& g : run.glyphs)
        advance += g.xAdvance;
    return double(advance) / songbookFaces::face(run.face).unitsPerEm;
}

double SongbookFonts::width(const QString& safeText, bool bold, double size)
{
    if (safeText.isEmpty())
        return 0;
    if (toWinAnsi(safeText, m_bytes)) {
        const HPDF_TextWidth tw = HPDF_Font_TextWidth(helvetica(bold), reinterpret_cast<const HPDF_BYTE*>(m_bytes.constData()),
                                                      HPDF_UINT(m_bytes.size()));
        return double(tw.width) * size / 1000.0;
    }
    double w = 0;
    for (const ShapedRun& run : shaped(safeText, bold).runs)
        w += runWidth(run, bold);
    return w * size;
}

QString SongbookFonts::fit(const QString& safeText, bool bold, double size, double maxWidth)
{
    return fitWithEllipsis(safeText, maxWidth, [&](const QString& t) { return width(t, bold, size); });
}

void SongbookFonts::draw(HPDF_Page page, bool bold, double size, double x, double y, const QString& safeText)
{
    if (safeText.isEmpty())
        return;
    if (toWinAnsi(safeText, m_bytes)) {
        HPDF_Page_BeginText(page);
        HPDF_Page_SetFontAndSize(page, helvetica(bold), HPDF_REAL(size));
        HPDF_Page_TextOut(page, HPDF_REAL(x), HPDF_REAL(y), m_bytes.constData());
        HPDF_Page_EndText(page);
        return;
    }
    const ShapedText& text = shaped(safeText, bold);

    QByteArray ops = "BT\n";
    double pen = x;
    for (const ShapedRun& run : text.runs) {
        if (run.face < 0) {
            ops += '/';
            ops += fontName(page, helvetica(bold));
            ops += ' ';
            appendNumber(ops, size);
            ops += " Tf\n1 0 0 1 ";
            appendNumber(ops, pen);
            ops += ' ';
            appendNumber(ops, y);
            ops += " Tm\n<" + run.winAnsi.toHex().toUpper() + "> Tj\n";
            pen += runWidth(run, bold) * size;
            continue;
        }
        PdfGlyphFont& font = glyphFont(run.face);
        ops += '/';
        ops += fontName(page, font.object());
        ops += ' ';
        appendNumber(ops, size);
        ops += " Tf\n";
        writeGlyphRun(ops, text, run, font, size, pen, y);
    }
    ops += "ET\n";
    HPDF_Stream stream = static_cast<HPDF_PageAttr>(page->attr)->stream;
    if (HPDF_Stream_Write(stream, reinterpret_cast<const HPDF_BYTE*>(ops.constData()), HPDF_UINT(ops.size())) != HPDF_OK)
        throw StateError(QStringLiteral("the PDF writer could not write a page"));
}

void SongbookFonts::writeGlyphRun(QByteArray& ops, const ShapedText& text, const ShapedRun& run, PdfGlyphFont& font,
                                  double size, double& pen, double y)
{
    const double scale = size / songbookFaces::face(run.face).unitsPerEm;
    const std::vector<ShapedGlyph>& glyphs = run.glyphs;

    // Where each cluster's characters end: where the next one in reading order starts.
    std::vector<quint32> starts;
    starts.reserve(glyphs.size());
    for (const ShapedGlyph& g : glyphs)
        starts.push_back(g.cluster);
    std::sort(starts.begin(), starts.end());
    const auto endOf = [&](quint32 cluster) {
        const auto next = std::upper_bound(starts.cbegin(), starts.cend(), cluster);
        return next != starts.cend() ? *next : run.end;
    };
    // The text of the characters [from, to) as it stands on the page: readers
    // lay the characters of one glyph out from left to right and then read
    // right-to-left lines backwards.
    const auto pageText = [&](quint32 from, quint32 to) {
        std::u32string chars(text.text, from, to - from);
        if (run.rightToLeft)
            std::reverse(chars.begin(), chars.end());
        return QString::fromStdU32String(chars);
    };

    // Clusters from left to right, with every glyph's place on the page.
    struct Group {
        size_t begin, end;
        quint32 from, to;  // the characters it stands for
        bool mark = false; // only glyphs that take no room: marks set over or under a letter
        bool blank = false;
        bool mapped = false; // the text maps give its characters back
    };
    std::vector<Group> groups;
    std::vector<QPointF> origins(glyphs.size());
    std::vector<quint32> ids;
    for (size_t i = 0; i < glyphs.size();) {
        size_t j = i + 1;
        while (j < glyphs.size() && glyphs[j].cluster == glyphs[i].cluster)
            ++j;
        Group group{i, j, glyphs[i].cluster, endOf(glyphs[i].cluster)};
        group.mark = true;
        ids.clear();
        for (size_t k = i; k < j; ++k) {
            origins[k] = {pen + glyphs[k].xOffset * scale, y + glyphs[k].yOffset * scale};
            pen += glyphs[k].xAdvance * scale;
            group.mark = group.mark && glyphs[k].xAdvance == 0;
            ids.push_back(glyphs[k].id);
        }
        group.blank = std::all_of(text.text.cbegin() + group.from, text.text.cbegin() + group.to,
                                  [](char32_t c) { return QChar::isSpace(c); });
        group.mapped = font.mapCluster(ids.data(), qsizetype(ids.size()), pageText(group.from, group.to));
        groups.push_back(group);
        i = j;
    }

    // Words (clusters between blanks), each written in one go. Readers split
    // a word where a glyph starts close to a mark before it, join a mark to
    // the character drawn before it, and cannot read a vowel drawn before
    // its consonant: a word with marks, or with glyphs that cannot give
    // their characters back one by one, carries its text.
    GlyphWriter writer(ops, size);
    const auto writeGroup = [&](const Group& group) {
        for (size_t k = group.begin; k < group.end; ++k)
            writer.glyph(glyphs[k].id, origins[k].x(), origins[k].y(), font.width(glyphs[k].id));
    };
    for (size_t w = 0; w < groups.size();) {
        if (groups[w].blank) {
            writeGroup(groups[w++]);
            continue;
        }
        size_t end = w + 1;
        while (end < groups.size() && !groups[end].blank)
            ++end;
        bool carries = false;
        quint32 from = groups[w].from, to = groups[w].to;
        for (size_t g = w; g < end; ++g) {
            carries = carries || groups[g].mark || !groups[g].mapped;
            from = std::min(from, groups[g].from);
            to = std::max(to, groups[g].to);
        }
        if (carries) {
            writer.flush();
            ops += "/Span <</ActualText " + pdfUtf16HexString(pageText(from, to)) + ">> BDC\n";
        }
        // Right to left, a mark stands left of its letter; it is written
        // after the letter all the same.
        std::vector<size_t> marks;
        for (size_t g = w; g < end; ++g) {
            if (run.rightToLeft && groups[g].mark) {
                marks.push_back(g);
                continue;
            }
            writeGroup(groups[g]);
            for (auto m = marks.rbegin(); m != marks.rend(); ++m)
                writeGroup(groups[*m]);
            marks.clear();
        }
        for (auto m = marks.rbegin(); m != marks.rend(); ++m)
            writeGroup(groups[*m]);
        if (carries) {
            writer.flush();
            ops += "EMC\n";
        }
        w = end;
    }
    writer.flush();
}

void SongbookFonts::finish()
{
    for (auto& [face, font] : m_fonts)
        font->finish();
}

} // namespace melorun
