/*
 * Checks how a loosely typed settings map becomes a KarStyle, and how styles are compared, hashed,
 * copied and matched to fonts. Most expected values start from a default style and change single
 * fields through copyWith, so those tests rely on copyWith as well as on fromMap. Out-of-range
 * numbers are clamped, while many values of a wrong type raise StateError.
 */
#include <gtest/gtest.h>

#include "base/errors.h"
#include "songs/kar_style.h"

using namespace melorun;

namespace {

// Adds the type name to each value, because the string "5" and the number 5 would otherwise look
// the same in a failure message.
QString describe(const QVariantMap& map)
{
    QStringList parts;
    for (auto it = map.begin(); it != map.end(); ++it)
        parts << it.key() + "=" + it.value().toString() + "(" + it.value().typeName() + ")";
    return parts.join(", ");
}

} // namespace

TEST(KarStyle, FromMapReadsClampsAndDefaults)
{
    const KarStyle d;
    struct Case {
        QVariantMap in;
        KarStyle expected;
    };
    // Fractions are cut, not rounded: 3.99 gives 3, and 4278190080.9 gives 0xFF000000. Clamping
    // then applies, so 12.7 card seconds end at 10. A null value, an unknown font key and a colour
    // of a wrong type fall back to the default. The designated fields have to follow the
    // declaration order of the members.
    const Case cases[] = {
        {{}, d},
        {{{"holdMs", qint64(50)}}, d.copyWith({.holdMs = 300})},
        {{{"holdMs", qint64(9000)}}, d.copyWith({.holdMs = 3000})},
        {{{"holdMs", QVariant()}}, d},
        {{{"cardSeconds", 12.7}}, d.copyWith({.cardSeconds = 10})},
        {{{"leadSeconds", 3.99}}, d.copyWith({.leadSeconds = 3})},
        {{{"textSize", qint64(-1)}}, d.copyWith({.textSize = 0})},
        {{{"countdownPos", qint64(5)}, {"layout", qint64(-3)}}, d.copyWith({.countdownPos = 1, .layout = 0})},
        {{{"font", "comic"}}, d},
        {{{"font", "frontman"}}, d.copyWith({.font = "frontman"})},
        {{{"highlight", "0xFF000000"}}, d},
        {{{"lyric", true}}, d},
        {{{"singer", qint64(4294967295)}}, d.copyWith({.singer = 0xFFFFFFFF})},
        {{{"score", 4278190080.9}}, d.copyWith({.score = 0xFF000000})},
        // Every key away from its default: each key reaches its own field.
        {{{"lyric", qint64(1)}, {"highlight", qint64(2)}, {"title", qint64(3)}, {"singer", qint64(4)},
          {"cardSeconds", qint64(0)}, {"leadSeconds", qint64(10)}, {"countdown", false}, {"countdownPos", qint64(1)},
          {"tempoEnabled", true}, {"songbookCard", true}, {"score", qint64(5)}, {"layout", qint64(2)},
          {"lineLength", qint64(0)}, {"holdMs", qint64(2500)}, {"readAhead", false}, {"textSize", qint64(2)},
          {"outline", qint64(0)}, {"font", "ltkaraoke"}},
         KarStyle{1, 2, 3, 4, 0, 10, false, 1, true, true, 5, 2, 0, 2500, false, 2, 0, "ltkaraoke"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KarStyle::fromMap(c.in), c.expected) << describe(c.in).toStdString();
}

TEST(KarStyle, ValueOfAnotherTypeFails)
{
    // Unlike the colours, these fields do not fall back to a default when the type is wrong; a
    // bool is not taken for a number, nor a number for a bool.
    const QVariantMap bad[] = {
        {{"holdMs", "5"}},
        {{"layout", true}},
        {{"countdown", qint64(1)}},
        {{"readAhead", "true"}},
        {{"font", qint64(3)}},
    };
    for (const QVariantMap& m : bad)
        EXPECT_THROW(KarStyle::fromMap(m), StateError) << describe(m).toStdString();
    EXPECT_THROW(KarStyle::fromMap(QVariant(QStringLiteral("style"))), StateError);
}

TEST(KarStyle, NoMapEqualsEmptyMapAndDefaults)
{
    EXPECT_EQ(KarStyle::fromMap(QVariant()), KarStyle());
    EXPECT_EQ(KarStyle::fromMap(QVariant(QVariantMap())), KarStyle());
    // The case with every key in FromMapReadsClampsAndDefaults lists the same 18, so a new key has
    // to be added there too.
    EXPECT_EQ(KarStyle::keys().size(), 18);
}

TEST(KarStyle, EqualityAndHashCoverEveryField)
{
    const KarStyle a = KarStyle::fromMap(QVariantMap{{"songbookCard", false}});
    const KarStyle b = KarStyle::fromMap(QVariantMap{{"songbookCard", true}});
    EXPECT_NE(a, b);
    // A hash may collide for unequal styles, so this holds for these two values and is no general
    // rule.
    EXPECT_NE(qHash(a), qHash(b));
    // 1200 is the default hold time: naming a default gives the same style as leaving the key out.
    const KarStyle c = KarStyle::fromMap(QVariantMap{{"songbookCard", false}, {"holdMs", qint64(1200.0)}});
    EXPECT_EQ(a, c);
    EXPECT_EQ(qHash(a), qHash(c));
    EXPECT_NE(a, a.copyWith({.highlight = 0xFFFF7A1B}));
    EXPECT_NE(a, a.copyWith({.font = "montserrat"}));
}

TEST(KarStyle, CopyWithReplacesOnlyTheGivenFields)
{
    // Starts away from the defaults, so a copyWith that began from a fresh style would lose lyric
    // and layout and fail.
    const KarStyle base = KarStyle().copyWith({.lyric = 0xFF112233, .layout = 2});
    const KarStyle changed = base.copyWith({.holdMs = 500, .font = "montserrat"});
    KarStyle expected = base;
    expected.holdMs = 500;
    expected.font = "montserrat";
    EXPECT_EQ(changed, expected);
    EXPECT_EQ(changed.lyric, 0xFF112233u);
    EXPECT_EQ(changed.layout, 2);
    EXPECT_EQ(base.copyWith({}), base);
}

TEST(KarStyle, FontFamilies)
{
    // The last key is unknown and gets the family of the first font.
    const std::pair<const char*, const char*> cases[] = {
        {"riffic", "Riffic"},
        {"ltkaraoke", "LTKaraoke"},
        {"montserrat", "Montserrat"},
        {"frontman", "TheFrontman"},
        {"comic", "Riffic"},
    };
    for (const auto& [key, family] : cases)
        EXPECT_EQ(fontFamilyFor(KarStyle().copyWith({.font = key})), family) << key;
    QStringList shown;
    for (const KarFont& f : karFonts())
        shown << f.name;
    // These are display names in list order; they may differ from the family, as "LT Karaoke" does
    // from "LTKaraoke".
    EXPECT_EQ(shown, (QStringList{"Riffic", "LT Karaoke", "Montserrat", "The Frontman"}));
}
