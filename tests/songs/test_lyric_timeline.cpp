#include <gtest/gtest.h>

#include "songs/lyric_timeline.h"

#include <cmath>

using namespace melorun;

namespace {

// A song whose message lines are the given ones: each line a list of (start, text).
KarSong songOf(const QList<QList<KarSyllable>>& lines, const QString& title = QString())
{
    QVariantList msgLines;
    for (const auto& l : lines) {
        QVariantList pairs;
        for (const KarSyllable& s : l)
            pairs.append(QVariant(QVariantList{s.startMs, s.text}));
        msgLines.append(QVariantMap{{"syllables", pairs}});
    }
    return KarSong::fromMessage({{"title", title}, {"lines", msgLines}});
}

// A line of one syllable with the given start and end, for the rules that look only at times.
KarLine timedLine(qint64 startMs, qint64 endMs)
{
    KarLine l;
    l.syllables = {KarSyllable{startMs, QStringLiteral("la")}};
    l.text = QStringLiteral("la");
    l.offsets = {0};
    l.startMs = startMs;
    l.endMs = endMs;
    return l;
}

// A song drawn with its own lines (line length 0), given as (start, end) pairs.
KarSong timedSong(const QList<std::pair<qint64, qint64>>& times, const QString& title = QString())
{
    KarSong song;
    song.title = title;
    for (const auto& [start, end] : times) {
        song.lines.append(timedLine(start, end));
        song.syllableLines.append(song.lines.last().syllables);
    }
    return song;
}

KarStyle ownLines(KarStyleChanges changes = {})
{
    changes.lineLength = 0;
    return KarStyle().copyWith(changes);
}

QStringList texts(const QList<KarLine>& lines)
{
    QStringList out;
    for (const KarLine& l : lines)
        out << l.text;
    return out;
}

} // namespace

TEST(LyricTimeline, DisplayLinesJoinShortLinesCloseInTime)
{
    const QString ten(10, 'a'), twelve(12, 'b'), fifteen(15, 'c');
    // Lines of 10, 12 and 15 characters, each in two syllables, half a second apart.
    const KarSong close = songOf({
        {{1000, ten.left(4)}, {1200, ten.mid(4)}},
        {{1500, twelve.left(6)}, {1700, twelve.mid(6)}},
        {{2000, fifteen.left(5)}, {2200, fifteen.mid(5)}},
    });
    struct Case {
        const char* what;
        KarSong song;
        qint64 lineLength;
        QStringList expected;
    };
    const Case cases[] = {
        {"up to 30", close, 1, {ten + " " + twelve, fifteen}},
        {"up to 42", close, 2, {ten + " " + twelve + " " + fifteen}},
        {"own lines", close, 0, {ten, twelve, fifteen}},
        {"2 s apart", songOf({{{1000, "Hi"}}, {{3000, "you"}}}), 2, {"Hi", "you"}},
        {"1801 ms apart", songOf({{{1000, "Hi"}}, {{2801, "you"}}}), 2, {"Hi", "you"}},
        {"1800 ms apart", songOf({{{1000, "Hi"}}, {{2800, "you"}}}), 2, {"Hi you"}},
        {"space kept, none added", songOf({{{1000, "Hello "}}, {{1500, "world"}}}), 1, {"Hello world"}},
        {"blank group dropped", songOf({{{1000, "Hi"}}, {{5000, "  "}}}), 1, {"Hi"}},
        {"a single line", songOf({{{1000, "Hello"}, {1300, " world"}}}), 1, {"Hello world"}},
    };
    for (const Case& c : cases) {
        const LyricTimeline tl(c.song, KarStyle().copyWith({.lineLength = c.lineLength}));
        EXPECT_EQ(texts(tl.displayLines()), c.expected) << c.what;
    }

    // The joined line keeps its syllables' times and ends against the next display line.
    const LyricTimeline tl(close, KarStyle());
    const KarLine& joined = tl.displayLines().at(0);
    EXPECT_EQ(joined.text.size(), 23);
    EXPECT_EQ(joined.offsets, (QList<qsizetype>{0, 4, 10, 17}));
    EXPECT_EQ(joined.startMs, 1000);
    EXPECT_EQ(joined.endMs, 2000);  // last syllable 1700, next line at 2000: tail 300
}

TEST(LyricTimeline, LineDisplayEndHoldsAndReadsAhead)
{
    // Line 0 ends at 5000; hold 1200.
    struct Case {
        bool readAhead;
        std::optional<qint64> thirdStart;  // start of line 2, if there is one
        qint64 displayEnd;
    };
    const Case cases[] = {
        {true, 9000, 6200},
        {true, 7700, 6200},
        {true, 7699, 6199},
        {true, 7000, 5500},
        {true, 6000, 5250},
        {true, std::nullopt, 6200},
        {false, 6000, 6200},
    };
    for (const Case& c : cases) {
        QList<std::pair<qint64, qint64>> times{{3000, 5000}, {5500, 6500}};
        if (c.thirdStart)
            times.append({*c.thirdStart, *c.thirdStart + 1000});
        const LyricTimeline tl(timedSong(times), ownLines({.holdMs = 1200, .readAhead = c.readAhead}));
        EXPECT_EQ(tl.lineDisplayEnd(0), c.displayEnd) << c.readAhead << " " << c.thirdStart.value_or(-1);
    }
}

TEST(LyricTimeline, RowsShowAlternateLinesUntilTheirDisplayEnd)
{
    // Display ends without read-ahead: 3200, 5200, 7200, 9200.
    const LyricTimeline tl(timedSong({{1000, 2000}, {3000, 4000}, {5000, 6000}, {7000, 8000}}),
                           ownLines({.holdMs = 1200, .readAhead = false}));
    struct Case {
        qint64 t;
        std::optional<qsizetype> row0, row1;
    };
    const Case cases[] = {
        {0, 0, 1},
        {3199, 0, 1},
        {3200, 2, 1},
        {5200, 2, 3},
        {7200, std::nullopt, 3},
        {9200, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tl.rowLine(0, c.t), c.row0) << c.t;
        EXPECT_EQ(tl.rowLine(1, c.t), c.row1) << c.t;
    }
}

TEST(LyricTimeline, GapsFromTheThreshold)
{
    struct Case {
        qint64 lead, hold, nextStart;
        bool gap;
    };
    // Line 0 ends at 5000.
    const Case cases[] = {
        {5, 1200, 13200, true},   // threshold max(8000, 5000 + 1200 + 2000) = 8200
        {5, 1200, 13199, false},
        {5, 300, 13000, true},    // threshold 8000
        {5, 300, 12999, false},
        {10, 3000, 20000, true},  // threshold 15000
        {10, 3000, 19999, false},
        {0, 1200, 65000, false},  // no lead-in: no gaps
    };
    for (const Case& c : cases) {
        const LyricTimeline tl(timedSong({{4000, 5000}, {c.nextStart, c.nextStart + 1000}}),
                               ownLines({.leadSeconds = c.lead, .holdMs = c.hold}));
        EXPECT_EQ(!tl.gaps().gaps().isEmpty(), c.gap) << c.lead << " " << c.hold << " " << c.nextStart;
    }
}

TEST(LyricTimeline, GapFadesOutAndCountsDownToTheNextLine)
{
    // Line 0 ends at 5000, line 1 starts at 13200: a gap with lead 5 s and hold 1200.
    const KarSong song = timedSong({{0, 5000}, {13200, 14200}});
    const LyricTimeline tl(song, ownLines({.cardSeconds = 0, .leadSeconds = 5, .holdMs = 1200}));
    ASSERT_EQ(tl.gaps().gaps(), (QList<KarGap>{{6200, 8200, 13200}}));
    struct Case {
        qint64 t;
        double opacity;
        std::optional<qint64> number;
    };
    const Case cases[] = {
        {6199, 1.0, std::nullopt},  // before the gap
        {6200, 1.0, std::nullopt},
        {6325, 0.5, std::nullopt},
        {6450, 0.0, std::nullopt},
        {8199, 0.0, std::nullopt},
        {8200, 0.0, 5},
        {8350, 0.5, 5},
        {9199, 1.0, 5},
        {9200, 1.0, 4},
        {12200, 1.0, 1},
        {13199, 1.0, 1},
        {13200, 1.0, std::nullopt},  // the next line starts
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(tl.lyricAreaOpacity(c.t), c.opacity) << c.t;
        const std::optional<KarCountdown> cd = tl.countdownAt(c.t);
        EXPECT_EQ(cd ? std::optional<qint64>(cd->number) : std::nullopt, c.number) << c.t;
        if (cd) {
            EXPECT_EQ(cd->targetMs, 13200);
        }
    }

    // Countdown off: the area still fades, but no numbers.
    const LyricTimeline quiet(song, ownLines({.cardSeconds = 0, .leadSeconds = 5, .countdown = false, .holdMs = 1200}));
    EXPECT_DOUBLE_EQ(quiet.lyricAreaOpacity(6450), 0.0);
    EXPECT_EQ(quiet.countdownAt(9000), std::nullopt);
}

TEST(LyricTimeline, IntroTitleCardLyricsStartAndCountdown)
{
    struct Case {
        const char* what;
        bool title;
        qint64 card, lead;
        bool countdown;
        qint64 firstStart;
        qint64 titleCardMs, titleCardEnd, lyricsStart, countdownSeconds;
    };
    const Case cases[] = {
        {"short intro", true, 4, 5, true, 3000, 2800, 2800, 2800, 0},
        {"very short intro", true, 4, 5, true, 1000, 1500, 1000, 1000, 0},
        {"no title", false, 4, 5, true, 20000, 0, 0, 15000, 5},
        {"long intro", true, 4, 5, true, 20000, 4000, 4000, 15000, 5},
        {"card eats the lead", true, 4, 5, true, 7500, 4000, 4000, 4000, 3},
        {"no lead, title", true, 4, 0, true, 20000, 4000, 4000, 4000, 0},
        {"no lead, no title", false, 4, 0, true, 20000, 0, 0, 0, 0},
        {"countdown off", true, 4, 5, false, 20000, 4000, 4000, 15000, 0},
        {"card off", true, 0, 5, true, 3000, 0, 0, 0, 3},
    };
    for (const Case& c : cases) {
        const KarSong song = timedSong({{c.firstStart, c.firstStart + 1000}}, c.title ? "Song" : "");
        const LyricTimeline tl(
            song, ownLines({.cardSeconds = c.card, .leadSeconds = c.lead, .countdown = c.countdown}));
        const KarIntro& in = tl.intro();
        EXPECT_EQ(in.firstStartMs(), c.firstStart) << c.what;
        EXPECT_EQ(in.hasTitleCard(), c.title && c.card > 0) << c.what;
        EXPECT_EQ(in.titleCardMs(), c.titleCardMs) << c.what;
        EXPECT_EQ(in.titleCardEnd(), c.titleCardEnd) << c.what;
        EXPECT_EQ(in.lyricsStart(), c.lyricsStart) << c.what;
        EXPECT_EQ(in.countdownSeconds(), c.countdownSeconds) << c.what;
    }
}

TEST(LyricTimeline, IntroOpacitiesAndNumbersOverTime)
{
    // First line at 3000, card 4 s: the card shows until 2800 and fades over its last 350 ms;
    // the lyrics fade in from 2800; no countdown.
    const LyricTimeline shortIntro(timedSong({{3000, 4000}}, "Song"), ownLines());
    struct Opacity {
        qint64 t;
        double card, lyrics;
    };
    for (const Opacity& o : {Opacity{0, 1, 0}, Opacity{2450, 1, 0}, Opacity{2625, 0.5, 0}, Opacity{2800, 0, 0},
                             Opacity{2950, 0, 0.5}, Opacity{3100, 0, 1}}) {
        EXPECT_DOUBLE_EQ(shortIntro.titleCardOpacity(o.t), o.card) << o.t;
        EXPECT_DOUBLE_EQ(shortIntro.lyricAreaOpacity(o.t), o.lyrics) << o.t;
        EXPECT_EQ(shortIntro.countdownAt(o.t), std::nullopt) << o.t;
    }

    // First line at 1000: the card overlaps it until 1500; the lyrics fade in from 1000.
    const LyricTimeline veryShort(timedSong({{1000, 2000}}, "Song"), ownLines());
    EXPECT_GT(veryShort.titleCardOpacity(1400), 0.0);
    EXPECT_DOUBLE_EQ(veryShort.titleCardOpacity(1500), 0.0);
    EXPECT_DOUBLE_EQ(veryShort.lyricAreaOpacity(1150), 0.5);

    // No title, first line at 20 s: lyrics from 15 s with a countdown from 5.
    const LyricTimeline noTitle(timedSong({{20000, 21000}}), ownLines());
    struct Number {
        qint64 t;
        std::optional<qint64> number;
    };
    for (const Number& n : {Number{14999, std::nullopt}, Number{15000, 5}, Number{15999, 5}, Number{16000, 4},
                            Number{19000, 1}, Number{19999, 1}, Number{20000, std::nullopt}}) {
        const std::optional<KarCountdown> cd = noTitle.countdownAt(n.t);
        EXPECT_EQ(cd ? std::optional<qint64>(cd->number) : std::nullopt, n.number) << n.t;
        if (cd) {
            EXPECT_EQ(cd->targetMs, 20000);
        }
        EXPECT_EQ(noTitle.intro().countdownAt(n.t), n.number) << n.t;
    }
    EXPECT_DOUBLE_EQ(noTitle.titleCardOpacity(0), 0.0);
    EXPECT_DOUBLE_EQ(noTitle.lyricAreaOpacity(15150), 0.5);

    // An entry without lines (an MP3): the title card only, no lyric area, no numbers.
    const LyricTimeline mp3(songOf({}, "Song"), KarStyle());
    EXPECT_DOUBLE_EQ(mp3.titleCardOpacity(0), 1.0);
    EXPECT_EQ(mp3.intro().titleCardMs(), 1500);
    EXPECT_DOUBLE_EQ(mp3.lyricAreaOpacity(60000), 0.0);
    EXPECT_EQ(mp3.countdownAt(0), std::nullopt);
}

TEST(LyricTimeline, CountdownPulseAndFade)
{
    // frac = 1 - ((target - t) mod 1000) / 1000; values of the ease-out curve worked out apart.
    struct Case {
        qint64 r;  // target - t
        double scale, opacity;
    };
    const Case cases[] = {
        {5000, 1.0, 0.4},                  // frac 1: the moment it is replaced
        {4999, 1.1796914789859469, 1.0},   // frac 0.001
        {4800, 1.1244941079974764, 1.0},   // frac 0.2
        {4500, 1.0567642262630571, 1.0},   // frac 0.5
        {4200, 1.0112107600246118, 1.0},   // frac 0.8
        {4100, 1.0030647897372813, 0.7},   // frac 0.9
        {-200, 1.1244941079974764, 1.0},   // past the target: the remainder is taken non-negative
    };
    for (const Case& c : cases) {
        const KarPulse p = karCountdownPulse(100000, 100000 - c.r);
        EXPECT_NEAR(p.scale, c.scale, 1e-12) << c.r;
        EXPECT_NEAR(p.opacity, c.opacity, 1e-12) << c.r;
    }
    EXPECT_DOUBLE_EQ(karEaseOut(0.0), 0.0);
    EXPECT_DOUBLE_EQ(karEaseOut(1.0), 1.0);
    EXPECT_NEAR(karEaseOut(0.5), 0.68464318742746070, 1e-12);
}

TEST(LyricTimeline, WipeMovesThroughTheSungSyllable)
{
    // "Hel" at 1000, "lo" 6 s later; 10 px per character.
    const KarLine line = buildKarLine({{1000, "Hel"}, {7000, "lo"}}, std::nullopt);
    ASSERT_EQ(line.endMs, 8600);
    const QList<double> carets{0, 10, 20, 30, 40, 50};
    struct Case {
        qint64 t;
        double x;
    };
    const Case cases[] = {
        {999, 0},
        {1000, 0},
        {2250, 15},   // wiped over 2500 ms, not 6000
        {3500, 30},
        {6999, 30},   // waits at the end of the syllable
        {7000, 30},
        {7800, 40},   // the last syllable runs to the line's end
        {8599, 30 + 20 * 1599.0 / 1600.0},
        {8600, 50},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(karWipeX(line, carets, 50, c.t), c.x) << c.t;
    EXPECT_DOUBLE_EQ(karWipeX(KarLine(), {}, 0, 5000), 0.0);
}
