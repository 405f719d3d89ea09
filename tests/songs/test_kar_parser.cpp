/*
 * Tests the karaoke parser on MIDI bytes built in memory, on fixture files and through a
 * background task. The builders nest: events with their delta times are joined into a track, and
 * midi() wraps the tracks into chunks behind a header. Results are compared as parallel lists of
 * times and packed events, plus lyric lines and titles. Lyric grouping is also tested alone, on
 * timed texts with no file around them. Most failures are compared as message text taken from the
 * exception.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>

#include "base/errors.h"
#include "songs/kar_parser.h"

// Readable QString values in failure messages.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace melorun;

namespace {

// ---- A small Standard MIDI File builder ----

QByteArray be32(quint32 v)
{
    QByteArray b;
    for (int shift = 24; shift >= 0; shift -= 8)
        b.append(char((v >> shift) & 0xFF));
    return b;
}

QByteArray be16(quint16 v)
{
    return QByteArray(1, char(v >> 8)) + QByteArray(1, char(v & 0xFF));
}

QByteArray raw(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Puts the lowest seven bits in the last byte and prepends the higher groups with the top bit set,
// which tells a reader that more bytes follow. For 130 the last byte is 2 and the group before it
// 1, so the bytes are 0x81 0x02.
QByteArray vlq(quint64 v)
{
    QByteArray b(1, char(v & 0x7F));
    while (v >>= 7)
        b.prepend(char(0x80 | (v & 0x7F)));
    return b;
}

// The length is only written down; the body is six bytes whatever it says, so a caller that asks
// for 10 has to append four more bytes itself. Format and track count are fixed at 1, even when
// midi() adds two tracks.
QByteArray header(quint16 division, quint32 length = 6)
{
    return "MThd" + be32(length) + be16(1) + be16(1) + be16(division);
}

QByteArray chunk(const char* id, const QByteArray& body)
{
    return id + be32(quint32(body.size())) + body;
}

QByteArray midi(quint16 division, std::initializer_list<QByteArray> tracks)
{
    QByteArray file = header(division);
    for (const QByteArray& track : tracks)
        file += chunk("MTrk", track);
    return file;
}

// A delta time and the bytes of one event.
QByteArray ev(quint64 delta, std::initializer_list<int> bytes)
{
    return vlq(delta) + raw(bytes);
}

QByteArray meta(quint64 delta, int type, const QByteArray& data)
{
    return vlq(delta) + raw({0xFF, type}) + vlq(quint64(data.size())) + data;
}

// The event holds three bytes, so the top one of the four is cut off: 1000000 becomes 0F 42 40.
// Values above 0xFFFFFF would lose their high bits.
QByteArray tempo(quint64 delta, quint32 microsPerQuarter)
{
    return meta(delta, 0x51, be32(microsPerQuarter).mid(1));
}

QByteArray text(quint64 delta, const QByteArray& t)
{
    return meta(delta, 0x01, t);
}

QByteArray lyric(quint64 delta, const QByteArray& t)
{
    return meta(delta, 0x05, t);
}

// Mirrors the layout of a parsed event: status in the low byte, then the two data bytes above it.
// 0x90, 60, 100 gives 0x643C90.
qint32 pack(int status, int data1, int data2 = 0)
{
    return status | data1 << 8 | data2 << 16;
}


QString fixture(const QString& relative)
{
    return QStringLiteral(MELORUN_FIXTURES_DIR "/") + relative;
}

// An empty result means that nothing was thrown, so a missing error shows up as a mismatch with
// the expected message.
QString parseError(const QByteArray& bytes)
{
    try {
        parseMidiBytes(bytes);
    } catch (...) {
        return errorText(std::current_exception());
    }
    return QString();
}

QStringList lineTexts(const KarParseResult& parse)
{
    QStringList texts;
    for (const KarLyricLine& line : parse.lines) {
        QString joined;
        for (const auto& syllable : line)
            joined += syllable.second;
        texts.append(joined);
    }
    return texts;
}

void expectSameParse(const KarParseResult& a, const KarParseResult& b)
{
    EXPECT_EQ(a.times, b.times);
    EXPECT_EQ(a.events, b.events);
    EXPECT_EQ(a.lines, b.lines);
    EXPECT_EQ(a.titles, b.titles);
}

// ---- Channel events and their times ----

struct EventCase {
    const char* name;
    QByteArray file;
    // Parallel to events: entry i is the time in milliseconds of event i.
    QList<qint32> times;
    QList<qint32> events;
};

QList<EventCase> eventCases()
{
    const QByteArray noteOn = ev(0, {0x90, 60, 100});
    // 130 bytes are too many for a one-byte length. The filler stays below 0x80, so a reader that
    // failed to skip it would take it for data bytes under the running status and report extra
    // notes.
    QByteArray sysexData(130, char(0x45));
    // At 96 ticks per quarter and the default tempo of 500000 microseconds, 96 ticks last 500 ms
    // and 10 ticks 52.08 ms, stored as 52. After a tempo of 1000000, 96 ticks last 1000 ms. With
    // division 3 a tick is 166.67 ms; adding rounded ticks would give 167, 334, 501 instead of
    // 167, 333, 500. In the halves case a tick is 0.5 ms, so the events fall on 0.5, 1.5 and 2.5.
    // 691200 ticks are 7200 quarters, exactly 3600000 ms.
    return {
        {"header without tracks", header(96), {}, {}},
        {"chunk header cut by the end of the file", header(96) + "MTrk" + raw({0, 0}), {}, {}},
        {"foreign chunk ends the reading",
         header(96) + chunk("MTrk", noteOn) + chunk("XFIH", ev(0, {0x90, 61, 100}))
             + chunk("MTrk", ev(0, {0x90, 62, 100})),
         {0},
         {pack(0x90, 60, 100)}},
        {"first chunk found after a longer header, division read at offset 12",
         header(96, 10) + raw({1, 2, 3, 4}) + chunk("MTrk", ev(96, {0x90, 60, 100})),
         {500},
         {pack(0x90, 60, 100)}},
        {"track longer than the file is read to its end",
         header(96) + "MTrk" + be32(0xFFFFFFFF) + ev(96, {0x90, 60, 100}),
         {500},
         {pack(0x90, 60, 100)}},
        {"tempo changes after its own time",
         midi(96, {noteOn + tempo(96, 1000000) + ev(0, {0x80, 60, 0}) + ev(96, {0x90, 62, 100})}),
         {0, 500, 1500},
         {pack(0x90, 60, 100), pack(0x80, 60), pack(0x90, 62, 100)}},
        {"tempo of 0 and tempo shorter than three bytes are ignored, extra tempo bytes are not read",
         midi(96,
              {tempo(0, 0) + meta(0, 0x51, raw({0x0F, 0x42})) + ev(96, {0x90, 60, 100})
                   + meta(0, 0x51, raw({0x0F, 0x42, 0x40, 0x99})) + ev(96, {0x80, 60, 0})}),
         {500, 1500},
         {pack(0x90, 60, 100), pack(0x80, 60)}},
        {"SMPTE 25 frames of 40 ticks: one tick is 1 ms, tempo ignored",
         midi(0xE728, {noteOn + tempo(0, 1000000) + ev(1000, {0x80, 60, 0}) + ev(1500, {0x90, 62, 1})}),
         {0, 1000, 2500},
         {pack(0x90, 60, 100), pack(0x80, 60), pack(0x90, 62, 1)}},
        {"SMPTE without ticks per frame and without events",
         midi(0xE700, {meta(0, 0x2F, {})}),
         {},
         {}},
        {"running sum is not rounded",
         midi(3, {ev(1, {0x90, 60, 1}) + ev(1, {0x90, 61, 1}) + ev(1, {0x90, 62, 1})}),
         {167, 333, 500},
         {pack(0x90, 60, 1), pack(0x90, 61, 1), pack(0x90, 62, 1)}},
        {"halves round away from zero",
         midi(1, {tempo(0, 500) + ev(1, {0x90, 60, 1}) + ev(2, {0x90, 61, 1}) + ev(2, {0x90, 62, 1})}),
         {1, 2, 3},
         {pack(0x90, 60, 1), pack(0x90, 61, 1), pack(0x90, 62, 1)}},
        {"zero ticks per quarter keeps every time at 0",
         midi(0, {ev(100, {0x90, 60, 1}) + ev(100, {0x80, 60, 0})}),
         {0, 0},
         {pack(0x90, 60, 1), pack(0x80, 60)}},
        {"running status continues after a meta event",
         midi(96, {noteOn + meta(0, 0x06, "x") + ev(10, {62, 100})}),
         {0, 52},
         {pack(0x90, 60, 100), pack(0x90, 62, 100)}},
        {"program change and channel pressure take one data byte",
         midi(96, {ev(0, {0xC3, 5}) + ev(0, {0xD3, 0x40}) + ev(0, {0x41}) + ev(0, {0x93, 60, 100})}),
         {0, 0, 0, 0},
         {pack(0xC3, 5), pack(0xD3, 0x40), pack(0xD3, 0x41), pack(0x93, 60, 100)}},
        {"system exclusive with a two-byte length is skipped whole",
         midi(96,
              {noteOn + vlq(0) + raw({0xF0}) + vlq(130) + sysexData + ev(0, {61, 100}) + vlq(0) + raw({0xF7})
                   + vlq(2) + raw({0x90, 0x90}) + ev(96, {0x80, 60, 0})}),
         {0, 0, 500},
         {pack(0x90, 60, 100), pack(0x90, 61, 100), pack(0x80, 60)}},
        {"equal ticks keep track order",
         midi(96, {ev(10, {0x80, 60, 0}), ev(5, {0x91, 64, 100}) + ev(5, {0x90, 60, 100})}),
         {26, 52, 52},
         {pack(0x91, 64, 100), pack(0x80, 60), pack(0x90, 60, 100)}},
        {"system status bytes are two-byte events that keep the running status",
         midi(96, {noteOn + ev(0, {0xF1, 0x7F, 0x00}) + ev(0, {62, 100}) + ev(0, {0xF8, 1, 2})}),
         {0, 0, 0, 0},
         {pack(0x90, 60, 100), pack(0xF1, 0x7F), pack(0x90, 62, 100), pack(0xF8, 1, 2)}},
        {"data bytes are masked and read as 0 past the track end",
         midi(96, {ev(0, {0x90, 0xBC, 0xFF}) + ev(0, {0x90, 0x3C})}),
         {0, 0},
         {pack(0x90, 0x3C, 0x7F), pack(0x90, 0x3C)}},
        {"data byte without any status ends the track",
         midi(96, {ev(0, {0x3C, 0x40}) + noteOn, noteOn}),
         {0},
         {pack(0x90, 60, 100)}},
        {"end-of-track and other meta events are skipped, not obeyed",
         midi(96, {noteOn + meta(0, 0x2F, {}) + meta(0, 0x54, raw({1, 2, 3, 4, 5})) + ev(96, {0x80, 60, 0})}),
         {0, 500},
         {pack(0x90, 60, 100), pack(0x80, 60)}},
        {"meta event longer than its track ends the track only",
         midi(96, {noteOn + vlq(0) + raw({0xFF, 0x06, 0x7F, 'a', 'b'}), ev(96, {0x91, 1, 2})}),
         {0, 500},
         {pack(0x90, 60, 100), pack(0x91, 1, 2)}},
        {"an event at 60 minutes is the latest a song may have",
         midi(96, {ev(691200, {0x90, 60, 1})}),
         {3600000},
         {pack(0x90, 60, 1)}},
    };
}

TEST(KarParser, ChannelEventsAndTimes)
{
    for (const EventCase& c : eventCases()) {
        SCOPED_TRACE(c.name);
        // Declared outside the macro, whose block would otherwise end its lifetime before the
        // checks that follow.
        KarParseResult parse;
        ASSERT_NO_THROW(parse = parseMidiBytes(c.file));
        EXPECT_EQ(parse.times, c.times);
        EXPECT_EQ(parse.events, c.events);
        // The meta events used in these cases are neither text nor lyric, so they must leave no
        // lines or titles.
        EXPECT_TRUE(parse.lines.isEmpty());
        EXPECT_TRUE(parse.titles.isEmpty());
    }
}

TEST(KarParser, RefusedInput)
{
    const QString notMidi = QStringLiteral("Not a MIDI file.");
    // A header takes 14 bytes, so 13 are one too few. The cut tempo event declares three bytes but
    // its track holds two, and the next chunk must not fill the gap. 691201 ticks are 3600005.2
    // ms, reported as 3600005. Times beyond 32 bits are reported as 2147483647, the highest
    // qint32, not as a wrapped number. Division 0xE700 is refused here because a note needs a
    // time; eventCases() accepts it for a track without channel events.
    const struct {
        const char* name;
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"empty", QByteArray(), notMidi},
        {"13 bytes", header(96).left(13), notMidi},
        {"wrong magic", "MThD" + header(96).mid(4), notMidi},
        {"text", QByteArray("this is no midi"), notMidi},
        {"SMPTE without ticks per frame", midi(0xE700, {ev(0, {0x90, 60, 1})}),
         QStringLiteral("Bad SMPTE timing in MIDI file.")},
        {"tempo cut by its track end", midi(96, {raw({0, 0xFF, 0x51, 0x03, 0x07, 0xA1})}) + chunk("MTrk", {}),
         QStringLiteral("Truncated tempo event in MIDI file.")},
        // A render runs to the last event: hours of silence would fill the disk.
        {"an event just past 60 minutes", midi(96, {ev(691201, {0x90, 60, 1})}),
         QStringLiteral("The song runs past 60 minutes: an event lies 3600005 ms in.")},
        {"a lyric past 60 minutes", midi(96, {ev(0, {0x90, 60, 1}) + vlq(691201) + raw({0xFF, 0x05, 0x01, 'a'})}),
         QStringLiteral("The song runs past 60 minutes: an event lies 3600005 ms in.")},
        {"times beyond 32 bits", midi(1, {tempo(0, 0xFFFFFF) + ev(0x0FFFFFFF, {0x90, 60, 1}) + ev(0, {0x80, 60, 0})}),
         QStringLiteral("The song runs past 60 minutes: an event lies 2147483647 ms in.")},
        {"an overlong variable-length delta",
         midi(96, {ev(0, {0x90, 60, 100}) + QByteArray(20, char(0xFF)) + char(0x7F) + raw({0x80, 60, 0})}),
         QStringLiteral("The song runs past 60 minutes: an event lies 2147483647 ms in.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseError(c.bytes), c.error);
    }
}

// ---- Lyric lines ----

struct LineCase {
    const char* name;
    QList<KarLyricSyllable> texts;
    QList<KarLyricLine> lines;
};

TEST(KarParser, LyricLines)
{
    // Built from a QChar because a C string literal would end at the NUL.
    const QString nul(QChar(0));
    const QString word37(37, u'a');
    // 35 letters and the space make exactly 36 characters. The text ends in a space, so only its
    // length keeps the line from breaking here.
    const QString word35Space = QString(35, u'b') + u' ';
    // A slash or backslash inside a text turns into a space, while a carriage return or line feed
    // there vanishes: "a/b\\c " gives "a b c ", but "th\nree" gives "three". The slash in "are./ "
    // is followed by a space, so it counts as inside. Skipped texts leave no trace, which is why
    // the slash in "@T title/" does not split "Twin" from "kle".
    const QList<LineCase> cases = {
        {"no texts", {}, {}},
        {"slash starts a line, backslash ends one, marks inside become spaces",
         {{0, "Hel"}, {10, "lo\\"}, {20, "world"}, {30, "/again"}, {40, "a/b\\c "}, {50, "are./ "}},
         {{{0, "Hel"}, {10, "lo"}}, {{20, "world"}}, {{30, "again"}, {40, "a b c "}, {50, "are.  "}}}},
        {"carriage return and line feed mark lines and are removed inside",
         {{0, "\r\nOne"}, {10, "two\r"}, {20, "th\nree"}, {30, "\n"}, {40, "four"}},
         {{{0, "One"}, {10, "two"}}, {{20, "three"}}, {{40, "four"}}}},
        {"texts beginning with @ are skipped and break nothing",
         {{0, "@KMIDI KARAOKE FILE"}, {5, "Twin"}, {10, "@T title/"}, {15, "kle"}},
         {{{5, "Twin"}, {15, "kle"}}}},
        {"NUL characters are removed first",
         {{0, nul + "@V0100"}, {5, "a" + nul + "b"}, {10, nul}},
         {{{5, "ab"}}}},
        {"2500 ms gap stays in the line, 2501 ms breaks",
         {{0, "a"}, {2500, "b"}, {5001, "c"}},
         {{{0, "a"}, {2500, "b"}}, {{5001, "c"}}}},
        {"long line breaks only after a syllable ending in a space",
         {{0, word37}, {10, "bb"}, {20, "cc "}, {30, "dd"}},
         {{{0, word37}, {10, "bb"}, {20, "cc "}}, {{30, "dd"}}}},
        {"36 characters do not break",
         {{0, word35Space}, {10, "x"}},
         {{{0, word35Space}, {10, "x"}}}},
        {"lines of blank syllables are dropped, blank syllables inside a line kept",
         {{0, "a\\"}, {10, " \\"}, {20, "/"}, {30, "b"}, {40, " "}, {50, "c"}},
         {{{0, "a"}}, {{30, "b"}, {40, " "}, {50, "c"}}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buildKarLyricLines(c.texts), c.lines);
    }
}

TEST(KarParser, LyricEventsWinOverTextEventsAndTitlesComeFromText)
{
    // Both kinds of event are present on purpose: "Plain text" must not reach the lines once lyric
    // events exist. A title loses its outer spaces, needs no space after @T and may stand behind a
    // NUL or a space, but a lower-case @t is none. "Late" comes from the other track, so titles
    // are collected across tracks.
    const QByteArray file = midi(96,
        {text(0, "@KMIDI KARAOKE FILE") + text(0, "@T  Song Name  ") + text(0, raw({0}) + "@T Third")
             + text(0, " @TArtist ") + text(0, "@t lower") + text(0, "Plain text") + ev(0, {0x90, 60, 100}),
         lyric(96, "Caf" + raw({0xE9}) + " ") + lyric(96, "/s" + raw({0x93, 0})) + text(96, "@T Late")});
    const KarParseResult parse = parseMidiBytes(file);
    EXPECT_EQ(parse.titles, QStringList({"Song Name", "Third", "Artist", "Late"}));
    // 96 ticks are 500 ms. Bytes E9 and 93 become U+00E9 and U+0093, each byte its own code point;
    // the trailing NUL is dropped and the slash starts the second line.
    const QList<KarLyricLine> lines = {{{500, QStringLiteral("Caf\u00E9 ")}}, {{1000, QStringLiteral("s\u0093")}}};
    EXPECT_EQ(parse.lines, lines);
    EXPECT_EQ(parse.events, QList<qint32>({pack(0x90, 60, 100)}));
}

TEST(KarParser, TextEventsMakeTheLinesWithoutLyricEvents)
{
    // The words of the first track fall on ticks 96 and 192, so they stand at 500 and 1000 ms;
    // tick 288 of the second track gives 1500. The @T text must stay out of the lines.
    const QByteArray file = midi(96,
        {text(0, "@T Title") + text(96, "Hello ") + text(96, "world\\"),
         text(288, "/again")});
    const KarParseResult parse = parseMidiBytes(file);
    const QList<KarLyricLine> lines = {{{500, "Hello "}, {1000, "world"}}, {{1500, "again"}}};
    EXPECT_EQ(parse.lines, lines);
    EXPECT_EQ(parse.titles, QStringList({"Title"}));
}

// ---- Fixture files ----

TEST(KarParser, EveryFixtureParsesOrIsRefusedAsNotMidi)
{
    // Matched both ways: a file named here must fail, and one that is not named must parse.
    const QStringList notMidi = {"test-empty-file.mid", "test-not-a-midi-file.mid", "MIDIBadHeaderChunk.mid"};
    int files = 0;
    for (const QString& folder : {QStringLiteral("midi"), QStringLiteral("kar")}) {
        const QDir dir(fixture(folder));
        for (const QString& name : dir.entryList(QDir::Files)) {
            SCOPED_TRACE(name.toStdString());
            ++files;
            try {
                const KarParseResult parse = parseKarFile(dir.filePath(name));
                EXPECT_FALSE(notMidi.contains(name));
                EXPECT_EQ(parse.times.size(), parse.events.size());
                EXPECT_TRUE(std::is_sorted(parse.times.cbegin(), parse.times.cend()));
            } catch (...) {
                // No other message is allowed, so a fixture refused for its timing or a cut tempo
                // fails the test.
                EXPECT_EQ(errorText(std::current_exception()), "Not a MIDI file.");
                EXPECT_TRUE(notMidi.contains(name));
            }
        }
    }
    // A missing folder lists no files, and the loops would then pass without testing anything.
    EXPECT_GE(files, 30);
}

TEST(KarParser, FixtureExpectations)
{
    const struct {
        const char* file;
        qsizetype events;
        std::optional<qint32> lastTime;
        qsizetype lines;
        QStringList titles;
    } cases[] = {
        {"kar/MIDIOkFormat1-lyrics.mid", 13, 2495, 2, {}},
        {"kar/test-karaoke-kar.mid", 59, 10600, 6, {"Mary Was A Little Lame"}},
        {"kar/twinkle.kar", 2812, 49935, 12, {"Twinkle, Twinkle, Little Star"}},
        {"midi/lindaamiga.mid", 1168, 104072, 24, {}},
        {"midi/Schubert_Standchen.mid", 4253, 214668, 28, {}},
        {"midi/haendel_hallelujah.mid", 8528, 213518, 45, {}},
        {"midi/MIDIBadHeaderSMTPE.mid", 11, 250, 0, {}},
        {"midi/test-empty.mid", 0, std::nullopt, 0, {}},
        {"midi/test-non-midi-track.mid", 0, std::nullopt, 0, {}},
        {"midi/MIDIBadHeaderLength.mid", 0, std::nullopt, 0, {}},
        {"midi/MIDIBadTrackHdr.mid", 0, std::nullopt, 0, {}},
        {"midi/test-smpte-offset.mid", 16, 4000, 3, {}},
        {"midi/test-vlq-4-byte.mid", 16, 4000, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const KarParseResult parse = parseKarFile(fixture(c.file));
        EXPECT_EQ(parse.events.size(), c.events);
        // Times are in ascending order, so the last is the highest. The empty case is split off
        // because last() must not be called on an empty list.
        EXPECT_EQ(parse.times.isEmpty() ? std::nullopt : std::optional<qint32>(parse.times.last()), c.lastTime);
        EXPECT_EQ(parse.lines.size(), c.lines);
        EXPECT_EQ(parse.titles, c.titles);
    }

    EXPECT_EQ(lineTexts(parseKarFile(fixture("kar/MIDIOkFormat1-lyrics.mid"))),
        QStringList({"Hello", "Karaoke"}));
    EXPECT_EQ(lineTexts(parseKarFile(fixture("kar/test-karaoke-kar.mid"))).first(),
        "Testing Karaoke in .kar format.");

    // F1 7F 00 is stored; "F2 7F" is then a delta time and the data byte after
    // it ends the track, running status still being 0.
    const KarParseResult illegal = parseKarFile(fixture("midi/test-illegal-message-all.mid"));
    EXPECT_EQ(illegal.events, QList<qint32>({pack(0xF1, 0x7F, 0x00)}));
    EXPECT_EQ(illegal.times, QList<qint32>({0}));

    // Lyric bytes above 0x7F are one character each.
    const QString schubert = lineTexts(parseKarFile(fixture("midi/Schubert_Standchen.mid"))).join(u'\n');
    // Proves that there is a character above 0x7F at all, without which the next check would pass
    // on plain ASCII.
    EXPECT_TRUE(std::any_of(schubert.cbegin(), schubert.cend(), [](QChar c) { return c.unicode() >= 0x80; }));
    // Decoding as UTF-8 would turn stray bytes into U+FFFD, which lies above this bound.
    EXPECT_TRUE(std::all_of(schubert.cbegin(), schubert.cend(), [](QChar c) { return c.unicode() <= 0xFF; }));

    // Every format merges all tracks on one time line; the declared format and
    // a track length beyond the file do not matter.
    const KarParseResult type0 = parseKarFile(fixture("midi/test-2-tracks-type-0.mid"));
    for (const char* other : {"midi/test-2-tracks-type-1.mid", "midi/test-2-tracks-type-2.mid"}) {
        const KarParseResult parse = parseKarFile(fixture(other));
        EXPECT_EQ(parse.times, type0.times) << other;
        EXPECT_EQ(parse.events, type0.events) << other;
    }
    expectSameParse(parseKarFile(fixture("midi/MIDIOkFormat0.mid")), parseKarFile(fixture("midi/MIDIBadTrackLength.mid")));
    expectSameParse(parseKarFile(fixture("midi/MIDIOkFormat0.mid")), parseKarFile(fixture("midi/MIDIBadHeaderFormat.mid")));
}

TEST(KarParser, FileReadErrorsReachTheCaller)
{
    QTemporaryDir dir;
    // The second path is a directory: it exists but cannot be read as a file.
    for (const QString& path : {dir.filePath("missing.kar"), dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        try {
            parseKarFile(path);
            // Without this a call that returns normally would pass, as the check sits in the catch
            // block.
            ADD_FAILURE() << "no error";
        } catch (const StateError& e) {
            EXPECT_TRUE(e.message.startsWith("Cannot read " + path + ": ")) << e.message.toStdString();
        }
    }
}

// ---- Background parse ----

struct BackgroundOutcome {
    // Set last, so that once it is true the other members hold their final values.
    bool done = false;
    KarParseResult result;
    QString error;
    QThread* thread = nullptr;
};

// The path is taken by value so that the coroutine frame keeps its own copy across the suspension.
// Shared ownership keeps the outcome alive for the coroutine even if a timeout makes the test
// return first.
QCoro::Task<void> awaitBackgroundParse(QString path, std::shared_ptr<BackgroundOutcome> outcome)
{
    // Caught here and stored as text, since the test waits for done and does not look into the
    // task for an exception.
    try {
        outcome->result = co_await parseKarInBackground(path);
    } catch (...) {
        outcome->error = errorText(std::current_exception());
    }
    outcome->thread = QThread::currentThread();
    outcome->done = true;
}

TEST(KarParser, BackgroundParseDeliversResultAndErrorOnTheUiThread)
{
    QTemporaryDir dir;
    const QString good = fixture("kar/twinkle.kar");
    const struct {
        QString path;
        QString errorPrefix;
    } cases[] = {
        {good, QString()},
        {fixture("midi/test-not-a-midi-file.mid"), "Not a MIDI file."},
        {dir.filePath("missing.kar"), "Cannot read "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        auto outcome = std::make_shared<BackgroundOutcome>();
        auto task = awaitBackgroundParse(c.path, outcome);
        // qWaitFor keeps the event loop running while it waits, which the resumption on this
        // thread depends on; a plain blocking wait would hold it up.
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 20000));
        EXPECT_EQ(outcome->thread, QCoreApplication::instance()->thread());
        if (c.errorPrefix.isEmpty()) {
            EXPECT_EQ(outcome->error, QString());
            // A direct parse of the same file is the expected value, so the background path may
            // neither add nor lose anything.
            expectSameParse(outcome->result, parseKarFile(good));
        } else {
            EXPECT_TRUE(outcome->error.startsWith(c.errorPrefix)) << outcome->error.toStdString();
        }
    }
}

} // namespace
