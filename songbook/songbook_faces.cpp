/*
 * Picks, for a cluster of characters and a weight, the first listed font file that can print all
 * of it, and keeps the opened HarfBuzz objects for the whole process. A single Catalogue looks up
 * each file name in the font folders once, when it is built, and gives each path found an index.
 * faceFor walks the families in order and opens files as it goes, until one covers the text. The
 * index it returns is then handed to face, which only looks up and does not open, so faceFor has
 * to come first.
 */
#include "songbook/songbook_faces.h"

#include "base/assets.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <memory>
#include <mutex>
#include <vector>

namespace melorun {

namespace {

bool isHangul(char32_t cp)
{
    // Conjoining jamo, compatibility jamo and the precomposed syllables: U+D55C, for one, falls in
    // the last range.
    return (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x3130 && cp <= 0x318F) || (cp >= 0xA960 && cp <= 0xA97F) ||
           (cp >= 0xAC00 && cp <= 0xD7FF);
}

struct Family {
    const char* regular;
    const char* bold;
    bool (*only)(char32_t) = nullptr; // the characters the family is asked for; all when none
};

// Asked in this order; the first file that holds a character prints it. Nanum
// Gothic prints Hangul only, so that Japanese and Chinese text keeps one look.
// A family without a bold file prints bold text from its regular one.
constexpr Family kFamilies[] = {
    {"NotoSans-Regular.ttf", "NotoSans-Bold.ttf"},
    {"NotoSansThai-Regular.ttf", "NotoSansThai-Bold.ttf"},
    {"NotoSansLao-Regular.ttf", "NotoSansLao-Bold.ttf"},
    {"NotoSansKhmer-Regular.ttf", "NotoSansKhmer-Bold.ttf"},
    {"NotoSansMyanmar-Regular.ttf", "NotoSansMyanmar-Bold.ttf"},
    {"NotoSansArabic-Regular.ttf", "NotoSansArabic-Bold.ttf"},
    {"NotoSansHebrew-Regular.ttf", "NotoSansHebrew-Bold.ttf"},
    {"NotoSansArmenian-Regular.ttf", "NotoSansArmenian-Bold.ttf"},
    {"NotoSansGeorgian-Regular.ttf", "NotoSansGeorgian-Bold.ttf"},
    {"NotoSansDevanagari-Regular.ttf", "NotoSansDevanagari-Bold.ttf"},
    {"NotoSansBengali-Regular.ttf", "NotoSansBengali-Bold.ttf"},
    {"NotoSansGurmukhi-Regular.ttf", "NotoSansGurmukhi-Bold.ttf"},
    {"NotoSansGujarati-Regular.ttf", "NotoSansGujarati-Bold.ttf"},
    {"NotoSansOriya-Regular.ttf", "NotoSansOriya-Bold.ttf"},
    {"NotoSansTamil-Regular.ttf", "NotoSansTamil-Bold.ttf"},
    {"NotoSansTelugu-Regular.ttf", "NotoSansTelugu-Bold.ttf"},
    {"NotoSansKannada-Regular.ttf", "NotoSansKannada-Bold.ttf"},
    {"NotoSansMalayalam-Regular.ttf", "NotoSansMalayalam-Bold.ttf"},
    {"NotoSansSinhala-Regular.ttf", "NotoSansSinhala-Bold.ttf"},
    {"NotoSansEthiopic-Regular.ttf", "NotoSansEthiopic-Bold.ttf"},
    {"NanumGothic.ttf", "NanumGothicBold.ttf", isHangul},
    {"DroidSansFallbackFull.ttf", nullptr},
    {"NotoSansSymbols-Regular.ttf", "NotoSansSymbols-Bold.ttf"},
    {"NotoSansSymbols2-Regular.ttf", nullptr},
    {"NotoSansMath-Regular.ttf", nullptr},
    {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
    {"Symbola_hint.ttf", nullptr},
};
constexpr int kFamilyCount = int(std::size(kFamilies));

class Catalogue {
public:
    static Catalogue& instance()
    {
        // C++ runs this initialisation once even when several threads arrive together, so the
        // constructor fills its tables without taking the mutex.
        static Catalogue catalogue;
        return catalogue;
    }

    int faceFor(const char32_t* text, qsizetype length, bool bold)
    {
        // Zero doubles as "nothing found yet". Leading joiners and the like are passed over, so
        // U+200D followed by U+AC00 is judged as Hangul. Empty text, or text of ignorable
        // characters alone, gives -1.
        char32_t first = 0;
        for (qsizetype i = 0; i < length && !first; ++i)
            if (!isDefaultIgnorable(text[i]))
                first = text[i];
        if (!first)
            return -1;
        for (int f = 0; f < kFamilyCount; ++f) {
            // Only the first visible character decides whether a restricted family is asked, so a
            // mark from another block does not rule it out; covers still has to find every
            // character of the cluster.
            if (kFamilies[f].only && !kFamilies[f].only(first))
                continue;
            const int index = fileIndex(f, bold);
            if (index >= 0 && open(index).covers(text, length))
                return index;
        }
        return -1;
    }

    const SongbookFace& face(int index)
    {
        // The lock covers only the lookup. The reference stays good afterwards because m_faces
        // does not change after construction and each face sits in its own allocation.
        std::lock_guard lock(m_mutex);
        return *m_faces[size_t(index)];
    }

    ~Catalogue()
    {
        // Faces that were not needed still hold null pointers here, which HarfBuzz's destroy calls
        // ignore.
        for (const auto& f : m_faces) {
            hb_font_destroy(f->font);
            hb_face_destroy(f->face);
            hb_set_destroy(f->unicodes);
        }
    }

private:
    Catalogue()
    {
        for (const Family& family : kFamilies) {
            for (const char* name : {family.regular, family.bold}) {
                if (!name)
                    continue;
                const QString path = findFile(QString::fromLatin1(name));
                // A missing file is stored as an empty path, since fileIndex finds its slot by
                // counting the names listed before it; leaving one out would shift every later
                // family.
                m_paths.append(path);
                if (!path.isEmpty() && !m_indexOf.contains(path)) {
                    m_indexOf.insert(path, int(m_faces.size()));
                    auto face = std::make_unique<SongbookFace>();
                    face->path = path;
                    m_faces.push_back(std::move(face));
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
        // A family takes two slots, or one when it lists no bold name. Twenty-one two-slot
        // families put Droid Sans Fallback at slot 42, so Noto Sans Symbols has 43 for regular and
        // 44 for bold.
        qsizetype slot = 0;
        for (int f = 0; f < family; ++f)
            slot += kFamilies[f].bold ? 2 : 1;
        QString path = m_paths.value(slot);
        if (bold && kFamilies[family].bold && !m_paths.value(slot + 1).isEmpty())
            path = m_paths.value(slot + 1);
        return path.isEmpty() ? -1 : m_indexOf.value(path, -1);
    }

    // The face, opened on first need. A file that does not load stays an
    // empty face that covers nothing.
    const SongbookFace& open(int index)
    {
        std::lock_guard lock(m_mutex);
        SongbookFace& f = *m_faces[size_t(index)];
        // The set doubles as the "already opened" mark and is assigned last. A file that fails to
        // load gets an empty set rather than null, so it is not tried again.
        if (!f.unicodes) {
            hb_blob_t* blob = hb_blob_create_from_file_or_fail(QFile::encodeName(f.path).constData());
            f.face = blob ? hb_face_create(blob, 0) : hb_face_get_empty();
            // The face keeps its own reference to the blob, so this one can be dropped.
            hb_blob_destroy(blob);
            // Callers divide by this value to turn advances into text widths, so it must not be
            // zero.
            f.unitsPerEm = std::max(1u, hb_face_get_upem(f.face));
            hb_face_make_immutable(f.face);
            f.font = hb_font_create(f.face);
            // With the scale equal to the em, shaping gives advances in font units: 600 in a
            // 1000-unit font at size 12 is 7.2 on the page.
            hb_font_set_scale(f.font, int(f.unitsPerEm), int(f.unitsPerEm));
            hb_font_make_immutable(f.font);
            hb_set_t* unicodes = hb_set_create();
            hb_face_collect_unicodes(f.face, unicodes);
            f.unicodes = unicodes;
        }
        return f;
    }

    std::mutex m_mutex;
    QStringList m_paths; // per family and weight, as listed
    QHash<QString, int> m_indexOf;
    std::vector<std::unique_ptr<SongbookFace>> m_faces;
};

} // namespace

QStringList songbookFontFolders()
{
    QStringList folders;
    const QString assets = appAssetPath(QStringLiteral("assets/fonts"));
    // An empty name would make QDir search the working directory.
    if (!assets.isEmpty())
        folders.append(assets);
    folders << QStringLiteral("/usr/share/fonts/truetype/noto") << QStringLiteral("/usr/share/fonts/truetype/droid")
            << QStringLiteral("/usr/share/fonts/truetype/nanum") << QStringLiteral("/usr/share/fonts/truetype/dejavu")
            << QStringLiteral("/usr/share/fonts/truetype/ancient-scripts")
            << QStringLiteral("/usr/local/share/fonts");
    return folders;
}

bool isDefaultIgnorable(char32_t cp)
{
    // Characters listed here neither choose a font nor stop one from being chosen, and pdfSafeText
    // lets them pass without restarting its count of marks.
    return cp == 0x00AD || cp == 0x034F || cp == 0x061C || (cp >= 0x115F && cp <= 0x1160) ||
           (cp >= 0x17B4 && cp <= 0x17B5) || (cp >= 0x180B && cp <= 0x180F) || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0x3164 ||
           (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF || cp == 0xFFA0 || (cp >= 0x1BCA0 && cp <= 0x1BCA3) ||
           (cp >= 0x1D173 && cp <= 0x1D17A) || (cp >= 0xE0000 && cp <= 0xE0FFF);
}

bool SongbookFace::covers(const char32_t* text, qsizetype length) const
{
    if (!unicodes)
        return false;
    // Without this flag, text made only of ignorable characters would count as covered by every
    // opened file.
    bool any = false;
    for (qsizetype i = 0; i < length; ++i) {
        if (isDefaultIgnorable(text[i]))
            continue;
        if (!hb_set_has(unicodes, text[i]))
            return false;
        any = true;
    }
    return any;
}

namespace songbookFaces {

int faceFor(const char32_t* text, qsizetype length, bool bold)
{
    return Catalogue::instance().faceFor(text, length, bold);
}

const SongbookFace& face(int index) { return Catalogue::instance().face(index); }

} // namespace songbookFaces

} // namespace melorun
