/*
 * Checks how timed syllables become display lines and how a message map becomes a song. Small
 * builders make the input: plain syllables for buildKarLine, nested variant lists for
 * KarSong::fromMessage. The song tests rest on the line rules, since a line's end depends on the
 * start of the one after it. Values of a wrong type must raise StateError, while absent keys give
 * an empty song.
 */
#include <gtest/gtest.h>

#include "base/errors.h"
#include "songs/kar_lyrics.h"

using namespace melorun;

namespace {

// Start times run in equal steps from firstStart, so with the defaults two texts start at 1000 and
// 1200.
QList<KarSyllable> syllables(const QStringList& texts, qint64 firstStart = 1000, qint64 step = 200)
{
    QList<KarSyllable> out;
    for (const QString& t : texts) {
        out.append(KarSyllable{firstStart, t});
        firstStart += step;
    }
    return out;
}

QVariant pair(qint64 start, const QString& text) { return QVariantList{start, text}; }

QVariantMap line(const QVariantList& pairs) { return {{"syllables", pairs}}; }

} // namespace

TEST(BuildKarLine, CleansTextsAndRecordsOffsets)
{
    struct Case {
        QStringList texts;
        QString text;
        QList<qsizetype> offsets;
    };
    // An offset counts characters in the cleaned text. In the first case "lo  " keeps one space
    // and " world" loses its own, so the offsets are 0, 3 and 6. A syllable that cleans to nothing
    // stays in the list and shares its offset with the next one, as {0, 0} shows.
    const Case cases[] = {
        {{"  Hel", "lo  ", " world"}, "Hello world", {0, 3, 6}},
        {{"one\t\r\ntwo", " three"}, "one two three", {0, 7}},
        {{"a \n b", "\n c"}, "a b c", {0, 3}},
        {{"Hi ", " there "}, "Hi there", {0, 3}},
        {{"   ", "x"}, "x", {0, 0}},
        {{"  single  word  "}, "single word", {0}},
    };
    for (const Case& c : cases) {
        const KarLine l = buildKarLine(syllables(c.texts), std::nullopt);
        EXPECT_EQ(l.text, c.text) << c.texts.join('|').toStdString();
        EXPECT_EQ(l.offsets, c.offsets) << c.texts.join('|').toStdString();
        QString joined;
        // The cleaned syllables must add up to the line text exactly, or the offsets would point
        // at the wrong characters.
        for (const KarSyllable& s : l.syllables)
            joined += s.text;
        EXPECT_EQ(joined, l.text);
    }
}

TEST(BuildKarLine, EndsAfterTheLastSyllablePlusABoundedTail)
{
    // Syllables at 1000 and 1200: the last one starts at 1200.
    struct Case {
        std::optional<qint64> next;
        qint64 endMs;
    };
    const Case cases[] = {
        {1300, 1500},        // 100 ms later: at least 300
        {2000, 2000},        // 800 ms later: the next start
        {6200, 2800},        // 5 s later: at most 1600
        {std::nullopt, 2800},
    };
    for (const Case& c : cases) {
        const KarLine l = buildKarLine(syllables({"Hel", "lo"}), c.next);
        EXPECT_EQ(l.startMs, 1000);
        EXPECT_EQ(l.endMs, c.endMs) << c.next.value_or(-1);
    }
}

TEST(KarSong, FromMessageKeepsVisibleLinesAndLetsBlankOnesBound)
{
    const QVariantMap msg{
        {"error", ""},
        {"title", "Song"},
        {"artist", "Singer"},
        {"lines",
         QVariantList{
             line({pair(1000, "Hello"), pair(1500, " world")}),
             line({}),                                          // no syllables: left out
             line({pair(2500, "  "), QVariantList{2700.9}}),    // blank: no line, but bounds the one before
             line({pair(9000, "Again")}),
         }},
    };
    const KarSong song = KarSong::fromMessage(msg);
    ASSERT_EQ(song.syllableLines.size(), 3);
    // 2700.9 is cut to 2700, and a pair without a text gets an empty one.
    EXPECT_EQ(song.syllableLines.at(1), (QList<KarSyllable>{{2500, "  "}, {2700, ""}}));
    ASSERT_EQ(song.lines.size(), 2);
    EXPECT_EQ(song.lines.at(0).text, "Hello world");
    EXPECT_EQ(song.lines.at(0).endMs, 2500);   // 1500 + (2500 - 1500), not + 1600
    EXPECT_EQ(song.lines.at(1).text, "Again");
    // No line follows, so the tail takes its maximum: 9000 + 1600.
    EXPECT_EQ(song.lines.at(1).endMs, 10600);
    EXPECT_EQ(song.title, "Song");
    EXPECT_EQ(song.artist, "Singer");
    EXPECT_TRUE(song.error.isEmpty());

    const KarSong empty = KarSong::fromMessage({});
    EXPECT_TRUE(empty.lines.isEmpty());
    EXPECT_TRUE(empty.syllableLines.isEmpty());
    EXPECT_TRUE(empty.title.isEmpty());
}

TEST(KarSong, FromMessageRejectsValuesOfOtherTypes)
{
    // The wrong value sits at a different depth from case to case. An empty pair fails because the
    // start is required, though the text may be left out.
    const QVariantMap bad[] = {
        {{"lines", "none"}},
        {{"lines", QVariantList{"line"}}},
        {{"lines", QVariantList{QVariantMap{{"syllables", qint64(3)}}}}},
        {{"lines", QVariantList{line({"1000 Hello"})}}},
        {{"lines", QVariantList{line({QVariantList{"1000", "Hello"}})}}},
        {{"lines", QVariantList{line({QVariantList{qint64(1000), qint64(5)}})}}},
        {{"lines", QVariantList{line({QVariant(QVariantList{})})}}},
        {{"title", qint64(1)}},
        {{"error", true}},
    };
    for (size_t i = 0; i < std::size(bad); ++i)
        EXPECT_THROW(KarSong::fromMessage(bad[i]), StateError) << "case " << i;
}
