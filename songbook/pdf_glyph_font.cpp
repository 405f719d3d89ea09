/*
 * Embeds a songbook face in a PDF as a composite font whose character codes are the glyph numbers
 * themselves. The constructor builds the two linked font dictionaries, so pages can refer to the
 * font while its contents are still open. During drawing, width() records the glyphs used and
 * mapCluster() the text they stand for; finish() then turns both records into the font subset, the
 * width table, the descriptor and the text map. It has to run after the last glyph is drawn, since
 * a glyph recorded later would be missing from the file.
 */
#include "songbook/pdf_glyph_font.h"

#include "base/errors.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <algorithm>
#include <hb-ot.h>
#include <hb-subset.h>

namespace melorun {

namespace {

// Turns the writer's status codes into exceptions, so a failed step ends the work instead of
// leaving a half-built font behind unnoticed.
void check(HPDF_STATUS status, const char* what)
{
    if (status != HPDF_OK)
        throw StateError(QStringLiteral("the PDF writer failed at %1").arg(QLatin1String(what)));
}

// The same for calls that report failure by returning null.
template<typename T>
T checked(T object, const char* what)
{
    if (!object)
        throw StateError(QStringLiteral("the PDF writer failed at %1").arg(QLatin1String(what)));
    return object;
}

// A new dictionary that the file holds as an object of its own.
HPDF_Dict indirectDict(HPDF_Doc doc)
{
    HPDF_Dict dict = checked(HPDF_Dict_New(doc->mmgr), "a font dictionary");
    check(HPDF_Xref_Add(doc->xref, dict), "a font object");
    return dict;
}

// A new stream, deflated in the file.
HPDF_Dict streamOf(HPDF_Doc doc, const QByteArray& bytes)
{
    HPDF_Dict stream = checked(HPDF_DictStream_New(doc->mmgr, doc->xref), "a font stream");
    stream->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
    check(HPDF_Stream_Write(stream->stream, reinterpret_cast<const HPDF_BYTE*>(bytes.constData()),
                            HPDF_UINT(bytes.size())),
          "a font stream");
    return stream;
}

// Four digits for each UTF-16 unit: "é" gives 00E9, and a character beyond U+FFFF gives its
// surrogate pair, so U+1F600 becomes D83DDE00.
QByteArray utf16Hex(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() * 4);
    for (const QChar c : text)
        appendHex4(out, c.unicode());
    return out;
}

// The font's PostScript name, letters, digits and hyphens only.
QByteArray postScriptName(const SongbookFace& face)
{
    char buffer[128];
    // Holds the buffer size going in and the length of the name coming out, 0 when the font has
    // none.
    unsigned int length = sizeof buffer;
    hb_ot_name_get_utf8(face.face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &length, buffer);
    QByteArray name(buffer, int(length));
    if (name.isEmpty())
        name = QFileInfo(face.path).completeBaseName().toLatin1();
    // toLatin1() puts "?" for characters it cannot hold, and those are dropped here too. A file
    // name without any usable letter therefore ends up as "Font".
    name.removeIf([](char c) { return !(std::isalnum(static_cast<unsigned char>(c)) || c == '-'); });
    return name.isEmpty() ? QByteArrayLiteral("Font") : name;
}

// Font tables are big-endian: the bytes FF 38 read as -200.
qint16 readInt16(const char* data)
{
    return qint16((quint8(data[0]) << 8) | quint8(data[1]));
}

// PDF font metrics count in thousandths of the em: 1229 units of a 2048-unit em give 600.
int perMille(double fontUnits, unsigned int unitsPerEm)
{
    return int(std::lround(fontUnits * 1000.0 / unitsPerEm));
}

} // namespace

// Identity-H reads each two-byte code on the page as a CID, and the Identity map takes the CID as
// the glyph number, so text is written as plain glyph numbers of at most FFFF. The font name,
// widths, descriptor and text map are added by finish().
PdfGlyphFont::PdfGlyphFont(HPDF_Doc doc, const SongbookFace& face) : m_doc(doc), m_face(face)
{
    m_type0 = indirectDict(doc);
    check(HPDF_Dict_AddName(m_type0, "Type", "Font"), "a font");
    check(HPDF_Dict_AddName(m_type0, "Subtype", "Type0"), "a font");
    check(HPDF_Dict_AddName(m_type0, "Encoding", "Identity-H"), "a font");
    m_cidFont = indirectDict(doc);
    check(HPDF_Dict_AddName(m_cidFont, "Type", "Font"), "a font");
    check(HPDF_Dict_AddName(m_cidFont, "Subtype", "CIDFontType2"), "a font");
    check(HPDF_Dict_AddName(m_cidFont, "CIDToGIDMap", "Identity"), "a font");
    HPDF_Dict system = checked(HPDF_Dict_New(doc->mmgr), "a font");
    check(HPDF_Dict_Add(system, "Registry", HPDF_String_New(doc->mmgr, "Adobe", nullptr)), "a font");
    check(HPDF_Dict_Add(system, "Ordering", HPDF_String_New(doc->mmgr, "Identity", nullptr)), "a font");
    check(HPDF_Dict_AddNumber(system, "Supplement", 0), "a font");
    check(HPDF_Dict_Add(m_cidFont, "CIDSystemInfo", system), "a font");
    HPDF_Array descendants = checked(HPDF_Array_New(doc->mmgr), "a font");
    check(HPDF_Array_Add(descendants, m_cidFont), "a font");
    check(HPDF_Dict_Add(m_type0, "DescendantFonts", descendants), "a font");
}

// More than a lookup: the cache is also the list of glyphs that finish() embeds, so this must be
// called for every glyph that is drawn.
int PdfGlyphFont::width(quint32 glyph)
{
    if (auto it = m_widths.constFind(glyph); it != m_widths.constEnd())
        return *it;
    // Needs the HarfBuzz font to be scaled in font units, as the advance is divided by the units
    // per em.
    const int w = perMille(hb_font_get_glyph_h_advance(m_face.font, glyph), m_face.unitsPerEm);
    m_widths.insert(glyph, w);
    return w;
}

// Records what the glyphs stand for and tells whether reading them back gives exactly text. A
// glyph keeps the first text it was given: when Latin A and Greek Alpha share one glyph, whichever
// comes second gets false.
bool PdfGlyphFont::mapCluster(const quint32* glyphs, qsizetype count, const QString& text)
{
    if (count == 1) {
        auto it = m_text.constFind(glyphs[0]);
        if (it == m_text.constEnd())
            it = m_text.insert(glyphs[0], text);
        return *it == text;
    }
    // Several glyphs: each that is the plain glyph of one of the characters
    // stands for that character.
    const std::u32string chars = text.toStdU32String();
    // Joined in drawing order: glyphs for "f" and "i" give "fi" and match. Glyphs drawn in another
    // order than their characters, or one with no known text, which adds nothing, normally make
    // the comparison fail.
    QString joined;
    for (qsizetype i = 0; i < count; ++i) {
        auto it = m_text.constFind(glyphs[i]);
        if (it == m_text.constEnd()) {
            for (const char32_t cp : chars) {
                hb_codepoint_t nominal = 0;
                // The nominal glyph is the one the font assigns to the character before shaping; a
                // ligature or a contextual form does not match here.
                if (hb_font_get_nominal_glyph(m_face.font, cp, &nominal) && nominal == glyphs[i]) {
                    it = m_text.insert(glyphs[i], QString::fromUcs4(&cp, 1));
                    break;
                }
            }
        }
        if (it != m_text.constEnd())
            joined += *it;
    }
    return joined == text;
}

// Call once, after all drawing. A font that drew nothing is left as the constructor made it.
void PdfGlyphFont::finish()
{
    if (m_widths.isEmpty())
        return;

    // The subset: the drawn glyphs under their own numbers, and the glyphs
    // they are built from. Shaping is done, so the layout tables stay out.
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input)
        throw StateError(QStringLiteral("the font subsetter could not start"));
    hb_set_t* glyphSet = hb_subset_input_glyph_set(input);
    // Glyph 0 is the shape for missing characters, which a TrueType font is expected to have.
    hb_set_add(glyphSet, 0);
    for (auto it = m_widths.constBegin(); it != m_widths.constEnd(); ++it)
        hb_set_add(glyphSet, it.key());
    // The glyph numbers are already written on the pages and the Identity map does not translate
    // them, so the subset may not renumber its glyphs.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
    // Keeping the substitution table would also draw in the glyphs its rules can reach, though
    // none of them is drawn.
    hb_set_t* dropped = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const hb_tag_t tag : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
                               HB_TAG('k', 'e', 'r', 'n'), HB_TAG('m', 'o', 'r', 'x'), HB_TAG('m', 'o', 'r', 't'),
                               HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('M', 'A', 'T', 'H')})
        hb_set_add(dropped, tag);
    hb_face_t* subset = hb_subset_or_fail(m_face.face, input);
    // Released before the result is checked, so it is freed on failure as well.
    hb_subset_input_destroy(input);
    if (!subset)
        throw StateError(QStringLiteral("the font %1 could not be subset").arg(m_face.path));
    hb_blob_t* blob = hb_face_reference_blob(subset);
    unsigned int length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    // A copy of the bytes, which lets the blob and the subset be released right after.
    const QByteArray fontFile(data, qsizetype(length));
    hb_blob_destroy(blob);
    hb_face_destroy(subset);

    // A subset's name carries a tag of six capitals that differs with the glyphs it holds.
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(m_face.path.toUtf8());
    // The comma keeps glyph lists apart that have the same digits, such as 1,23 and 12,3.
    for (auto it = m_widths.constBegin(); it != m_widths.constEnd(); ++it)
        hash.addData(QByteArray::number(it.key()) + ',');
    const QByteArray digest = hash.result();
    QByteArray name;
    // Each digest byte picks a letter: 200 % 26 is 18, which gives S.
    for (int i = 0; i < 6; ++i)
        name += char('A' + quint8(digest[i]) % 26);
    name += '+' + postScriptName(m_face);

    HPDF_MMgr mmgr = m_doc->mmgr;
    check(HPDF_Dict_AddName(m_type0, "BaseFont", name.constData()), "a font name");
    check(HPDF_Dict_AddName(m_cidFont, "BaseFont", name.constData()), "a font name");

    // Widths: the most common one as the default (all Chinese characters
    // share one), the others in stretches of consecutive glyph numbers. A
    // gap is bridged with the glyphs' own widths when there would be more
    // stretches than the writer's arrays hold.
    QHash<int, int> uses;
    for (const int w : std::as_const(m_widths))
        ++uses[w];
    // Another width replaces 1000 only when more glyphs use it. With three glyphs at 500 and one
    // at 1000 the default becomes 500, and just the one at 1000 needs an entry.
    int defaultWidth = 1000;
    for (auto it = uses.constBegin(); it != uses.constEnd(); ++it)
        if (it.value() > uses.value(defaultWidth))
            defaultWidth = it.key();
    std::vector<quint32> others;
    for (auto it = m_widths.constBegin(); it != m_widths.constEnd(); ++it)
        if (it.value() != defaultWidth)
            others.push_back(it.key());
    // Each stretch takes two places in the outer array, its first glyph number and its inner
    // array; a limit of 8191 would allow 4094 stretches.
    constexpr qsizetype kMaxStretches = HPDF_LIMIT_MAX_ARRAY / 2 - 1;
    // Bounds the inner array, which holds one width for each glyph of the stretch.
    constexpr quint32 kMaxStretch = HPDF_LIMIT_MAX_ARRAY - 1;
    quint32 bridge = 1;
    std::vector<std::pair<quint32, quint32>> stretches; // first and last glyph
    // Repeats with twice the allowed distance until the stretches fit. Glyphs 10, 11 and 14 form
    // 10-11 and 14 at a distance of 1 or 2, and a single stretch 10-14 at 4. The subtraction is
    // unsigned, so the glyph numbers have to come in ascending order.
    do {
        stretches.clear();
        for (const quint32 glyph : others) {
            if (!stretches.empty() && glyph - stretches.back().second <= bridge &&
                glyph - stretches.back().first < kMaxStretch)
                stretches.back().second = glyph;
            else
                stretches.emplace_back(glyph, glyph);
        }
        bridge *= 2;
    } while (qsizetype(stretches.size()) > kMaxStretches);
    // A bridged gap can hold glyphs that were not drawn. Their widths are computed without going
    // through width(), which would record them as used.
    const auto widthOf = [&](quint32 glyph) {
        const auto it = m_widths.constFind(glyph);
        return it != m_widths.constEnd() ? *it
                                         : perMille(hb_font_get_glyph_h_advance(m_face.font, glyph), m_face.unitsPerEm);
    };
    HPDF_Array widths = checked(HPDF_Array_New(mmgr), "the font widths");
    // Writes the form "first [width width ...]": the stretch 10-14 becomes 10 followed by an array
    // of five widths.
    for (const auto& [first, last] : stretches) {
        check(HPDF_Array_AddNumber(widths, HPDF_INT32(first)), "the font widths");
        HPDF_Array stretch = checked(HPDF_Array_New(mmgr), "the font widths");
        check(HPDF_Array_Add(widths, stretch), "the font widths");
        for (quint32 glyph = first; glyph <= last; ++glyph)
            check(HPDF_Array_AddNumber(stretch, widthOf(glyph)), "the font widths");
    }
    check(HPDF_Dict_AddNumber(m_cidFont, "DW", defaultWidth), "the font widths");
    check(HPDF_Dict_Add(m_cidFont, "W", widths), "the font widths");

    // The descriptor, with the font's own metrics in thousandths of the em.
    const unsigned int upem = m_face.unitsPerEm;
    hb_position_t ascender = 0, descender = 0, capHeight = 0;
    hb_ot_metrics_get_position_with_fallback(m_face.font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascender);
    hb_ot_metrics_get_position_with_fallback(m_face.font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descender);
    hb_ot_metrics_get_position_with_fallback(m_face.font, HB_OT_METRICS_TAG_CAP_HEIGHT, &capHeight);
    // Stands in when the head table is missing or too short: one em wide, from descender to
    // ascender. The descender is normally negative.
    int box[4] = {0, perMille(descender, upem), 1000, perMille(ascender, upem)};
    hb_blob_t* head = hb_face_reference_table(m_face.face, HB_TAG('h', 'e', 'a', 'd'));
    unsigned int headLength = 0;
    const char* headData = hb_blob_get_data(head, &headLength);
    // The table holds xMin, yMin, xMax and yMax as 16-bit values at offsets 36 to 42, so it must
    // have 44 bytes.
    if (headLength >= 44)
        for (int i = 0; i < 4; ++i)
            box[i] = perMille(readInt16(headData + 36 + 2 * i), upem);
    hb_blob_destroy(head);

    HPDF_Dict descriptor = indirectDict(m_doc);
    check(HPDF_Dict_AddName(descriptor, "Type", "FontDescriptor"), "the font descriptor");
    check(HPDF_Dict_AddName(descriptor, "FontName", name.constData()), "the font descriptor");
    check(HPDF_Dict_AddNumber(descriptor, "Flags", 4), "the font descriptor"); // symbolic: glyphs outside Latin
    HPDF_Array bbox = checked(HPDF_Array_New(mmgr), "the font descriptor");
    for (const int v : box)
        check(HPDF_Array_AddNumber(bbox, v), "the font descriptor");
    check(HPDF_Dict_Add(descriptor, "FontBBox", bbox), "the font descriptor");
    check(HPDF_Dict_AddNumber(descriptor, "ItalicAngle", 0), "the font descriptor");
    check(HPDF_Dict_AddNumber(descriptor, "Ascent", perMille(ascender, upem)), "the font descriptor");
    check(HPDF_Dict_AddNumber(descriptor, "Descent", perMille(descender, upem)), "the font descriptor");
    check(HPDF_Dict_AddNumber(descriptor, "CapHeight", perMille(capHeight, upem)), "the font descriptor");
    check(HPDF_Dict_AddNumber(descriptor, "StemV", 80), "the font descriptor");
    HPDF_Dict file = streamOf(m_doc, fontFile);
    // Length1 is the size of the font before compression; the stream itself is deflated.
    check(HPDF_Dict_AddNumber(file, "Length1", HPDF_INT32(fontFile.size())), "the font file");
    // FontFile2 is the entry for TrueType outlines, matching the CIDFontType2 subtype set in the
    // constructor.
    check(HPDF_Dict_Add(descriptor, "FontFile2", file), "the font file");
    check(HPDF_Dict_Add(m_cidFont, "FontDescriptor", descriptor), "the font descriptor");

    // Leaves out glyphs that mapCluster() recorded but whose width was never asked for, and sorts
    // the rest by glyph number.
    QMap<quint32, QString> map;
    for (auto it = m_text.constBegin(); it != m_text.constEnd(); ++it)
        if (m_widths.contains(it.key()))
            map.insert(it.key(), it.value());
    check(HPDF_Dict_Add(m_type0, "ToUnicode", streamOf(m_doc, toUnicodeCMap(map))), "the text map");
}

// Builds the table a reader uses to turn glyph numbers back into text for searching and copying.
// Glyph 36 standing for "A" becomes the line <0024> <0041>.
QByteArray toUnicodeCMap(const QMap<quint32, QString>& map)
{
    QByteArray out = QByteArrayLiteral(
        "/CIDInit /ProcSet findresource begin\n"
        "12 dict begin\n"
        "begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n"
        "/CMapType 2 def\n"
        "1 begincodespacerange\n"
        "<0000> <FFFF>\n"
        "endcodespacerange\n");
    // A destination string holds at most 512 bytes.
    QList<QPair<quint32, QString>> entries;
    // 256 UTF-16 units fill those 512 bytes exactly. Codes above FFFF lie outside the two-byte
    // code range declared above. Entries that do not qualify are left out without an error, so
    // their glyphs have no text.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        if (it.key() <= 0xFFFF && !it.value().isEmpty() && it.value().size() <= 256)
            entries.append({it.key(), it.value()});
    // A bfchar block may hold at most 100 entries and states its count first: 250 entries become
    // blocks of 100, 100 and 50.
    constexpr qsizetype kBlock = 100;
    for (qsizetype at = 0; at < entries.size(); at += kBlock) {
        const qsizetype count = std::min(kBlock, entries.size() - at);
        out += QByteArray::number(count) + " beginbfchar\n";
        for (qsizetype i = at; i < at + count; ++i) {
            out += '<';
            appendHex4(out, entries[i].first);
            out += "> <" + utf16Hex(entries[i].second) + ">\n";
        }
        out += "endbfchar\n";
    }
    out += "endcmap\n"
           "CMapName currentdict /CMap defineresource pop\n"
           "end\n"
           "end\n";
    return out;
}

// Writes only the low 16 bits, highest digit first, so a caller must keep larger codes out: 0x4E2D
// gives 4E2D.
void appendHex4(QByteArray& out, quint32 code)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out.append(digits[(code >> 12) & 0xF]);
    out.append(digits[(code >> 8) & 0xF]);
    out.append(digits[(code >> 4) & 0xF]);
    out.append(digits[code & 0xF]);
}

// The leading FEFF is the byte order mark that tells a PDF reader the string is UTF-16: "Hi" gives
// <FEFF00480069>, and an empty text <FEFF>.
QByteArray pdfUtf16HexString(const QString& text)
{
    return "<FEFF" + utf16Hex(text) + '>';
}

} // namespace melorun
