/*
 * Reads the lyric style from a loosely typed map, changes single fields of it, and turns its
 * numeric choices into drawing values. Reading brings each field to a usable value on its own, by
 * a default, a clamp or a font lookup. Copying with changes does no such check, so the methods
 * that index a table clamp again. The font table is shared by the reader and by the family lookup,
 * and its first entry serves as the fallback family.
 */
#include "songs/kar_style.h"

#include "base/errors.h"
#include "base/values.h"

#include <algorithm>

namespace melorun {

// The list is built on the first call and lives until the program ends, so references and pointers
// into it stay valid.
const QList<KarFont>& karFonts()
{
    static const QList<KarFont> fonts{
        {QStringLiteral("riffic"), QStringLiteral("Riffic"), QStringLiteral("Riffic")},
        {QStringLiteral("ltkaraoke"), QStringLiteral("LT Karaoke"), QStringLiteral("LTKaraoke")},
        {QStringLiteral("montserrat"), QStringLiteral("Montserrat"), QStringLiteral("Montserrat")},
        {QStringLiteral("frontman"), QStringLiteral("The Frontman"), QStringLiteral("TheFrontman")},
    };
    return fonts;
}

namespace {

// Returns a pointer into the shared table, not a copy, or null for an unknown key. The match is
// exact, so "Riffic" does not find "riffic".
const KarFont* findFont(const QString& key)
{
    for (const KarFont& f : karFonts())
        if (f.key == key)
            return &f;
    return nullptr;
}

// A colour: a number truncated and read as 32-bit ARGB; anything else the default.
quint32 readColour(const QVariantMap& map, const QString& key, quint32 def)
{
    const QVariant v = map.value(key);
    if (!isNumber(v))
        return def;
    const std::optional<qint64> n = numberToInt(v);
    // Only the low 32 bits are kept: -1 reads as 0xFFFFFFFF, and 0x1FF0000FF as 0xFF0000FF. A
    // number for which the conversion yields no integer takes the default.
    return n ? quint32(quint64(*n) & 0xFFFFFFFFu) : def;
}

// Out-of-range numbers are pulled to the nearest end rather than replaced by the default: with the
// range 0 to 10, 99 gives 10 and -3 gives 0.
qint64 readClamped(const QVariantMap& map, const QString& key, qint64 def, qint64 lo, qint64 hi)
{
    return std::clamp<qint64>(argInt(map, key, def), lo, hi);
}

} // namespace

// Neither fromMap nor copyWith walks this list; both name the fields themselves. A new field
// therefore has to be added here and in each of them.
const QStringList& KarStyle::keys()
{
    static const QStringList k{
        QStringLiteral("lyric"),        QStringLiteral("highlight"),    QStringLiteral("title"),
        QStringLiteral("singer"),       QStringLiteral("cardSeconds"),  QStringLiteral("leadSeconds"),
        QStringLiteral("countdown"),    QStringLiteral("countdownPos"), QStringLiteral("tempoEnabled"),
        QStringLiteral("songbookCard"), QStringLiteral("score"),        QStringLiteral("layout"),
        QStringLiteral("lineLength"),   QStringLiteral("holdMs"),       QStringLiteral("readAhead"),
        QStringLiteral("textSize"),     QStringLiteral("outline"),      QStringLiteral("font"),
    };
    return k;
}

KarStyle KarStyle::fromMap(const QVariantMap& map)
{
    // A default-constructed style supplies the fallbacks, so the defaults are stated only in the
    // member initializers.
    const KarStyle d;
    KarStyle s;
    s.lyric = readColour(map, QStringLiteral("lyric"), d.lyric);
    s.highlight = readColour(map, QStringLiteral("highlight"), d.highlight);
    s.title = readColour(map, QStringLiteral("title"), d.title);
    s.singer = readColour(map, QStringLiteral("singer"), d.singer);
    s.cardSeconds = readClamped(map, QStringLiteral("cardSeconds"), d.cardSeconds, 0, 10);
    s.leadSeconds = readClamped(map, QStringLiteral("leadSeconds"), d.leadSeconds, 0, 10);
    s.countdown = argBool(map, QStringLiteral("countdown"), d.countdown);
    s.countdownPos = readClamped(map, QStringLiteral("countdownPos"), d.countdownPos, 0, 1);
    s.tempoEnabled = argBool(map, QStringLiteral("tempoEnabled"), d.tempoEnabled);
    s.songbookCard = argBool(map, QStringLiteral("songbookCard"), d.songbookCard);
    s.score = readColour(map, QStringLiteral("score"), d.score);
    s.layout = readClamped(map, QStringLiteral("layout"), d.layout, 0, 2);
    s.lineLength = readClamped(map, QStringLiteral("lineLength"), d.lineLength, 0, 2);
    s.holdMs = readClamped(map, QStringLiteral("holdMs"), d.holdMs, 300, 3000);
    s.readAhead = argBool(map, QStringLiteral("readAhead"), d.readAhead);
    s.textSize = readClamped(map, QStringLiteral("textSize"), d.textSize, 0, 2);
    s.outline = readClamped(map, QStringLiteral("outline"), d.outline, 0, 2);
    const QString font = argString(map, QStringLiteral("font"), d.font);
    // The key is checked against the font table here, so a style read from a map holds a key that
    // fontFamilyFor can find.
    s.font = findFont(font) ? font : d.font;
    return s;
}

KarStyle KarStyle::fromMap(const QVariant& value)
{
    if (isNull(value))
        return KarStyle();
    if (!isMap(value))
        throw StateError(QStringLiteral("The lyric style is not a map."));
    return fromMap(value.toMap());
}

// Inside the value_or calls the bare names are this style's own fields. The new values are taken
// as given, without the range and font checks of fromMap.
KarStyle KarStyle::copyWith(const KarStyleChanges& c) const
{
    KarStyle s = *this;
    s.lyric = c.lyric.value_or(lyric);
    s.highlight = c.highlight.value_or(highlight);
    s.title = c.title.value_or(title);
    s.singer = c.singer.value_or(singer);
    s.cardSeconds = c.cardSeconds.value_or(cardSeconds);
    s.leadSeconds = c.leadSeconds.value_or(leadSeconds);
    s.countdown = c.countdown.value_or(countdown);
    s.countdownPos = c.countdownPos.value_or(countdownPos);
    s.tempoEnabled = c.tempoEnabled.value_or(tempoEnabled);
    s.songbookCard = c.songbookCard.value_or(songbookCard);
    s.score = c.score.value_or(score);
    s.layout = c.layout.value_or(layout);
    s.lineLength = c.lineLength.value_or(lineLength);
    s.holdMs = c.holdMs.value_or(holdMs);
    s.readAhead = c.readAhead.value_or(readAhead);
    s.textSize = c.textSize.value_or(textSize);
    s.outline = c.outline.value_or(outline);
    s.font = c.font.value_or(font);
    return s;
}

double KarStyle::textScale() const
{
    static constexpr double scales[] = {0.85, 1.0, 1.2};
    // The clamp keeps the index inside the table even when copyWith or a direct assignment set
    // another number: 7 reads the last entry, 1.2.
    return scales[std::clamp<qint64>(textSize, 0, 2)];
}

double KarStyle::outlineFactor() const
{
    static constexpr double factors[] = {0.10, 0.16, 0.24};
    return factors[std::clamp<qint64>(outline, 0, 2)];
}

int KarStyle::joinLimit() const
{
    // Any value other than 1 and 2 gives 0, so an out-of-range length means the file's own lines.
    return lineLength == 1 ? 30 : lineLength == 2 ? 42 : 0;
}

// Equality compares every field, and each of them is hashed here too. A field added to the struct
// but not here would still give equal styles equal hashes, with more collisions between differing
// ones.
size_t qHash(const KarStyle& s, size_t seed) noexcept
{
    return qHashMulti(seed, s.lyric, s.highlight, s.title, s.singer, s.cardSeconds, s.leadSeconds, s.countdown,
                      s.countdownPos, s.tempoEnabled, s.songbookCard, s.score, s.layout, s.lineLength, s.holdMs,
                      s.readAhead, s.textSize, s.outline, s.font);
}

QString fontFamilyFor(const KarStyle& style)
{
    const KarFont* f = findFont(style.font);
    return f ? f->family : karFonts().first().family;
}

} // namespace melorun
