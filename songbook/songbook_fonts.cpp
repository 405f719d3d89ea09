#include "songbook/songbook_fonts.h"

#include "base/assets.h"
#include "base/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <hb-subset.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ushape.h>
#include <memory>
#include <mutex>
#include <vector>

namespace melorun {

namespace {

// The Unicode fonts, in the order they are asked for a character: the first
// that holds it prints it. Noto Sans covers Latin, Greek and Cyrillic;
// DejaVu Sans prints Arabic in its joined forms (the PDF writer drops the
// parts of glyphs built from other glyphs, which loses too much of Noto Sans
// Arabic's joined forms; in DejaVu only the hamza or madda of a few letters);
// the script fonts follow; Nanum Gothic prints Hangul (and only Hangul, so that
// Japanese and Chinese text keeps one look), Droid Sans Fallback the Chinese
// characters and the Japanese kana, both in TrueType outlines (the Noto CJK
// files are CFF, which the PDF writer cannot embed). A family without a bold
// file prints bold text from its regular one.
bool isHangul(char32_t cp)
{
    return (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x3130 && cp <= 0x318F) || (cp >= 0xA960 && cp <= 0xA97F) ||
           (cp >= 0xAC00 && cp <= 0xD7FF);
}

// Arabic letters and their joined forms.
bool isArabicForm(char32_t cp)
{
    return (cp >= 0x0600 && cp <= 0x06FF) || (cp >= 0x0750 && cp <= 0x077F) || (cp >= 0x08A0 && cp <= 0x08FF) ||
           (cp >= 0xFB50 && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF);
}

struct Family {
    const char* regular;
    const char* bold;
    bool (*only)(char32_t) = nullptr; // the characters the family is asked for; all when none
};

constexpr Family kFamilies[] = {
    {"NotoSans-Regular.ttf", "NotoSans-Bold.ttf"},
    {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", isArabicForm},
    {"NotoSansThai-Regular.ttf", "NotoSansThai-Bold.ttf"},
    {"NotoSansArabic-Regular.ttf", "NotoSansArabic-Bold.ttf"},
    {"NotoSansHebrew-Regular.ttf", "NotoSansHebrew-Bold.ttf"},
    {"NotoSansArmenian-Regular.ttf", "NotoSansArmenian-Bold.ttf"},
    {"NotoSansGeorgian-Regular.ttf", "NotoSansGeorgian-Bold.ttf"},
    {"NotoSansDevanagari-Regular.ttf", "NotoSansDevanagari-Bold.ttf"},
    {"NotoSansBengali-Regular.ttf", "NotoSansBengali-Bold.ttf"},
    {"NotoSansTamil-Regular.ttf", "NotoSansTamil-Bold.ttf"},
    {"NotoSansLao-Regular.ttf", "NotoSansLao-Bold.ttf"},
    {"NotoSansKhmer-Regular.ttf", "NotoSansKhmer-Bold.ttf"},
    {"NotoSansMyanmar-Regular.ttf", "NotoSansMyanmar-Bold.ttf"},
    {"NotoSansSinhala-Regular.ttf", "NotoSansSinhala-Bold.ttf"},
    {"NotoSansEthiopic-Regular.ttf", "NotoSansEthiopic-Bold.ttf"},
    {"NanumGothic.ttf", "NanumGothicBold.ttf", isHangul},
    {"DroidSansFallbackFull.ttf", nullptr},
    {"NotoSansSymbols-Regular.ttf", "NotoSansSymbols-Bold.ttf"},
    {"NotoSansSymbols2-Regular.ttf", nullptr},
    {"NotoSansMath-Regular.ttf", nullptr},
};
constexpr int kFamilyCount = int(std::size(kFamilies));

// One font file, opened once per process and shared by every build (HarfBuzz
// faces are read-only once made immutable).
struct Face {
    QString path;
    hb_face_t* face = nullptr;
    hb_set_t* unicodes = nullptr;
};

// The process's font files: opened on first need, kept for the process.
class FaceCatalogue {
public:
    static FaceCatalogue& instance()
    {
        static FaceCatalogue catalogue;
        return catalogue;
    }

    // The index of the face that prints `cp` in that weight, -1 when none.
    int faceFor(char32_t cp, bool bold)
    {
        for (int f = 0; f < kFamilyCount; ++f) {
            if (kFamilies[f].only && !kFamilies[f].only(cp))
                continue;
            const int index = fileIndex(f, bold);
            if (index < 0)
                continue;
            const Face* face = open(index);
            if (face && hb_set_has(face->unicodes, cp))
                return index;
        }
        return -1;
    }

    const Face* face(int index)
    {
        std::lock_guard lock(m_mutex);
        return index >= 0 && index < int(m_faces.size()) && m_faces[size_t(index)].face ? &m_faces[size_t(index)]
                                                                                     : nullptr;
    }

    ~FaceCatalogue()
    {
        for (Face& f : m_faces) {
            if (f.face)
                hb_face_destroy(f.face);
            if (f.unicodes)
                hb_set_destroy(f.unicodes);
        }
    }

private:
    FaceCatalogue()
    {
        // Files are found once; an index per distinct file.
        for (const Family& family : kFamilies) {
            for (const char* name : {family.regular, family.bold}) {
                if (!name)
                    continue;
                const QString path = findFile(QString::fromLatin1(name));
                m_paths.append(path);
                if (!path.isEmpty() && !m_indexOf.contains(path)) {
                    m_indexOf.insert(path, int(m_faces.size()));
                    m_faces.push_back({path, nullptr, nullptr});
                }
            }
        }
    }

    static QString findFile(const QString& name)
    {
        for (const QString& folder : songbookFontFolders()) {
            const QString path = QDir(folder).filePath(name);
            if (QFileInfo(path).isFile())
                return path;
        }
        return {};
    }

    // The file of a family in a weight; bold falls back to regular.
    int fileIndex(int family, bool bold) const
    {
        const qsizetype slot = [&] {
            qsizetype n = 0;
            for (int f = 0; f < family; ++f)
                n += kFamilies[f].bold ? 2 : 1;
            return n;
        }();
        QString path = m_paths.value(slot);
        if (bold && kFamilies[family].bold && !m_paths.value(slot + 1).isEmpty())
            path = m_paths.value(slot + 1);
        return path.isEmpty() ? -1 : m_indexOf.value(path, -1);
    }

    const Face* open(int index)
    {
        std::lock_guard lock(m_mutex);
        Face& f = m_faces[size_t(index)];
        if (!f.face && !f.unicodes) {
            hb_blob_t* blob = hb_blob_create_from_file_or_fail(f.path.toLocal8Bit().constData());
            f.unicodes = hb_set_create();
            if (blob) {
                f.face = hb_face_create(blob, 0);
                hb_blob_destroy(blob);
                hb_face_collect_unicodes(f.face, f.unicodes);
                hb_face_make_immutable(f.face);
            }
        }
        return f.face ? &f : nullptr;
    }

    std::mutex m_mutex;
    QStringList m_paths; // per family and weight, as listed
    QHash<QString, int> m_indexOf;
    std::vector<Face> m_faces;
};

// A subset of one face holding the given characters, as TrueType bytes.
QByteArray subsetBytes(const Face& face, const QSet<char32_t>& characters)
{
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input)
        throw StateError(QStringLiteral("the font subsetter could not start"));
    hb_set_t* unicodes = hb_subset_input_unicode_set(input);
    for (char32_t cp : characters)
        hb_set_add(unicodes, cp);
    hb_face_t* subset = hb_subset_or_fail(face.face, input);
    hb_subset_input_destroy(input);
    if (!subset)
        throw StateError(QStringLiteral("the font %1 could not be subset").arg(face.path));
    hb_blob_t* blob = hb_face_reference_blob(subset);
    unsigned int length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    QByteArray bytes(data, qsizetype(length));
    hb_blob_destroy(blob);
    hb_face_destroy(subset);
    return bytes;
}

// True when every character is printable Latin-1, which WinAnsi holds at the
// same codes.
bool isLatin1Text(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u <= 0xFF);
    });
}

// True when the text holds Hebrew, Arabic or another right-to-left script.
bool hasRightToLeft(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const QChar::Direction d = c.direction();
        return d == QChar::DirR || d == QChar::DirAL;
    });
}

bool isArabic(char32_t cp)
{
    return (cp >= 0x0600 && cp <= 0x06FF) || (cp >= 0x0750 && cp <= 0x077F) || (cp >= 0x08A0 && cp <= 0x08FF);
}

// The text as it stands on the page, left to right: Arabic letters in the
// form their neighbours give them (the PDF writer draws characters, it does
// not join them), and right-to-left runs in reading order turned around.
// Text without a right-to-left character is returned as it is.
QString displayText(const QString& logical)
{
    if (!hasRightToLeft(logical))
        return logical;
    UErrorCode error = U_ZERO_ERROR;
    const auto* source = reinterpret_cast<const UChar*>(logical.utf16());
    const int32_t length = int32_t(logical.size());
    std::vector<UChar> shaped(size_t(length) * 2 + 8);
    const int32_t shapedLength =
        u_shapeArabic(source, length, shaped.data(), int32_t(shaped.size()),
                      U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL | U_SHAPE_LENGTH_GROW_SHRINK, &error);
    if (U_FAILURE(error))
        return logical;
    UBiDi* bidi = ubidi_openSized(shapedLength, 0, &error);
    if (!bidi || U_FAILURE(error))
        return logical;
    ubidi_setPara(bidi, shaped.data(), shapedLength, UBIDI_DEFAULT_LTR, nullptr, &error);
    std::vector<UChar> visual(size_t(shapedLength) * 2 + 8);
    const int32_t visualLength =
        U_SUCCESS(error) ? ubidi_writeReordered(bidi, visual.data(), int32_t(visual.size()),
                                                UBIDI_DO_MIRRORING | UBIDI_REMOVE_BIDI_CONTROLS, &error)
                         : 0;
    ubidi_close(bidi);
    if (U_FAILURE(error))
        return logical;
    return QString(reinterpret_cast<const QChar*>(visual.data()), visualLength);
}

} // namespace

QStringList songbookFontFolders()
{
    QStringList folders;
    const QString assets = appAssetPath(QStringLiteral("assets/fonts"));
    if (!assets.isEmpty())
        folders.append(assets);
    folders << QStringLiteral("/usr/share/fonts/truetype/noto") << QStringLiteral("/usr/share/fonts/truetype/droid")
            << QStringLiteral("/usr/share/fonts/truetype/nanum")
            << QStringLiteral("/usr/share/fonts/truetype/dejavu")
            << QStringLiteral("/usr/local/share/fonts");
    return folders;
}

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
    for (const char32_t cp : composed.toUcs4()) {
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

struct SongbookFonts::TempFiles {
    std::vector<std::unique_ptr<QTemporaryFile>> files;
};

SongbookFonts::SongbookFonts(HPDF_Doc doc)
    : m_doc(doc),
      m_regular(HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding")),
      m_bold(HPDF_GetFont(doc, "Helvetica-Bold", "WinAnsiEncoding")),
      m_files(std::make_unique<TempFiles>())
{
}

SongbookFonts::~SongbookFonts() = default;

int SongbookFonts::faceFor(char32_t cp, bool bold) const
{
    const quint64 key = (quint64(cp) << 1) | (bold ? 1 : 0);
    if (auto it = m_faceCache.constFind(key); it != m_faceCache.constEnd())
        return *it;
    const int face = FaceCatalogue::instance().faceFor(cp, bold);
    m_faceCache.insert(key, face);
    return face;
}

void SongbookFonts::wantOne(char32_t cp, bool bold)
{
    const int face = faceFor(cp, bold);
    if (face >= 0)
        m_wanted[face].insert(cp);
}

void SongbookFonts::want(const QString& safeText, bool bold)
{
    if (isLatin1Text(safeText))
        return;
    const QList<uint> logical = safeText.toUcs4();
    if (std::any_of(logical.cbegin(), logical.cend(), [](uint cp) { return isArabic(cp); })) {
        // A cut title joins its last letter differently: every form of the
        // letters goes into the font.
        for (char32_t cp = 0xFB50; cp <= 0xFDFF; ++cp)
            wantOne(cp, bold);
        for (char32_t cp = 0xFE70; cp <= 0xFEFF; ++cp)
            wantOne(cp, bold);
    }
    for (const char32_t cp : displayText(safeText).toUcs4()) {
        if (winAnsiCode(cp))
            continue;
        const int face = faceFor(cp, bold);
        if (face >= 0)
            m_wanted[face].insert(cp);
    }
}

void SongbookFonts::embed()
{
    if (m_wanted.isEmpty())
        return; // a book in Helvetica alone stays exactly as it always was
    if (HPDF_UseUTFEncodings(m_doc) != HPDF_OK)
        throw StateError(QStringLiteral("the PDF writer has no UTF-8 encoding"));
    for (auto it = m_wanted.constBegin(); it != m_wanted.constEnd(); ++it) {
        const Face* face = FaceCatalogue::instance().face(it.key());
        if (!face)
            continue;
        const QByteArray bytes = subsetBytes(*face, it.value());
        // The PDF writer reads fonts from files, and goes on reading the glyphs
        // until the document is saved: the file lives as long as this object.
        auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/melorun-font-XXXXXX.ttf"));
        if (!file->open() || file->write(bytes) != bytes.size() || !file->flush())
            throw StateError(QStringLiteral("a font subset could not be written: %1").arg(file->errorString()));
        const char* name = HPDF_LoadTTFontFromFile(m_doc, file->fileName().toLocal8Bit().constData(), HPDF_TRUE);
        HPDF_Font font = name ? HPDF_GetFont(m_doc, name, "UTF-8") : nullptr;
        if (!font)
            throw StateError(QStringLiteral("the font %1 could not be embedded").arg(face->path));
        m_embedded.insert(it.key(), font);
        m_files->files.push_back(std::move(file));
    }
}

QList<SongbookFonts::Run> SongbookFonts::runs(const QString& safeText, bool bold) const
{
    QList<Run> out;
    const HPDF_Font standard = helvetica(bold);
    if (isLatin1Text(safeText)) {
        out.append({standard, safeText.toLatin1()}); // WinAnsi equals Latin-1 there
        return out;
    }
    const auto runOf = [&out](HPDF_Font font) -> QByteArray& {
        if (out.isEmpty() || out.back().font != font)
            out.append({font, QByteArray()});
        return out.back().bytes;
    };
    const QString shown = displayText(safeText);
    const char16_t* p = reinterpret_cast<const char16_t*>(shown.utf16());
    const char16_t* end = p + shown.size();
    while (p < end) {
        char32_t cp = *p++;
        if (QChar::isHighSurrogate(cp) && p < end && QChar::isLowSurrogate(*p))
            cp = QChar::surrogateToUcs4(char16_t(cp), *p++);
        if (const unsigned char code = winAnsiCode(cp)) {
            runOf(standard).append(char(code));
        } else if (const HPDF_Font unicode = m_embedded.value(faceFor(cp, bold), nullptr)) {
            runOf(unicode).append(QString::fromUcs4(&cp, 1).toUtf8());
        } else {
            runOf(standard).append('?'); // no font at hand holds it
        }
    }
    return out;
}

double SongbookFonts::width(const QString& safeText, bool bold, double size) const
{
    double w = 0;
    for (const Run& run : runs(safeText, bold)) {
        const HPDF_TextWidth tw = HPDF_Font_TextWidth(run.font, reinterpret_cast<const HPDF_BYTE*>(run.bytes.constData()),
                                                      HPDF_UINT(run.bytes.size()));
        w += double(tw.width) * size / 1000.0;
    }
    return w;
}

QString SongbookFonts::fit(const QString& safeText, bool bold, double size, double maxWidth) const
{
    return fitWithEllipsis(safeText, maxWidth, [&](const QString& t) { return width(t, bold, size); });
}

void SongbookFonts::draw(HPDF_Page page, bool bold, double size, double x, double y, const QString& safeText) const
{
    if (safeText.isEmpty())
        return;
    HPDF_Page_BeginText(page);
    double at = x;
    for (const Run& run : runs(safeText, bold)) {
        HPDF_Page_SetFontAndSize(page, run.font, HPDF_REAL(size));
        HPDF_Page_TextOut(page, HPDF_REAL(at), HPDF_REAL(y), run.bytes.constData());
        const HPDF_TextWidth tw = HPDF_Font_TextWidth(run.font, reinterpret_cast<const HPDF_BYTE*>(run.bytes.constData()),
                                                      HPDF_UINT(run.bytes.size()));
        at += double(tw.width) * size / 1000.0;
    }
    HPDF_Page_EndText(page);
}

} // namespace melorun
