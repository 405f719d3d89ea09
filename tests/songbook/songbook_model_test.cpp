/*
 * Feeds the song book's screen model with rows and a history text and checks what comes out: the
 * sorted library, the page arithmetic, the print history as JSON and the options for a book. Rows
 * and history go in through load(); markPrinted, startOver and setStyle then change the state and
 * hand the new document to the saveDocument callback, which the tests point at a list of strings.
 * State carries over from step to step, so in the longer tests the expected ids, labels and page
 * numbers depend on the order of the calls.
 */
#include "songbook/songbook_model.h"

#include "base/errors.h"

#include <gtest/gtest.h>

using namespace melorun;

namespace {

// Leaves "group" and "key" out of the map unless they are given, so a short call tries the model's
// defaults: karaoke as the group and the number as the key. An empty group is the way to pass a
// key alone.
QVariantMap row(const QString& title, const QString& number, const QString& artist, const QString& group = {},
                const QVariant& key = {})
{
    QVariantMap m{{"title", title}, {"number", number}, {"artist", artist}};
    if (!group.isEmpty())
        m.insert("group", group);
    if (key.isValid())
        m.insert("key", key);
    return m;
}

// Holds 400 ms, so an entry whose milliseconds got lost on the way through the JSON text would no
// longer compare equal.
const QDateTime kNow(QDate(2026, 3, 14), QTime(10, 20, 30, 400));

// A model loaded with `count` karaoke songs "Song 000", "Song 001", ... numbered 1000 + i.
SongbookScreenState libraryOf(int count, const QString& history = QStringLiteral("[]"))
{
    // The leading zeros keep text order equal to number order up to 999, so the sorted library has
    // the keys "1000", "1001", ... in the order of the loop.
    QVariantList rows;
    for (int i = 0; i < count; ++i)
        rows.append(row(QStringLiteral("Song %1").arg(i, 3, 10, QLatin1Char('0')), QString::number(1000 + i), "A"));
    SongbookScreenState state;
    state.load(rows, history);
    return state;
}

} // namespace

// lines, keys and groups are parallel lists in sorted order, so one index names one song in all
// three: at index 2 stand "beta", its key "2" and its group "mp3".
TEST(SongbookModel, LoadsRowsIntoLibraryOrder)
{
    SongbookScreenState state;
    state.load({row("beta", "2", "Zed", "MP3"), row("Alpha", "1", "b", "", "k1"), row("alpha", "", "A"),
                QVariantMap{{"title", "Gamma"}}, row("Ärger", "9", "x", "Karaoke")},
               "[]");
    // "alpha"/"alpha" tie broken by artist in lower case; "ä" sorts after ASCII by code.
    const QList<SongbookLine> expected{
        {"alpha", "", "A"}, {"Alpha", "1", "b"}, {"beta", "2", "Zed"}, {"Gamma", "", ""}, {"Ärger", "9", "x"}};
    EXPECT_EQ(state.lines, expected);
    // Key: "key", else "number", else empty. Group: mp3 only for "mp3" in any case.
    EXPECT_EQ(state.keys, QStringList({"", "k1", "2", "", "9"}));
    EXPECT_EQ(state.groups, QStringList({"karaoke", "karaoke", "mp3", "karaoke", "karaoke"}));

    // A load leaves karaoke selected without a call to selectGroup. Four of the five rows belong
    // to it, as a missing group, an empty one and "Karaoke" with a capital count alike.
    EXPECT_EQ(state.group, "karaoke");
    EXPECT_EQ(state.groupLines.size(), 4);
    state.selectGroup("mp3");
    EXPECT_EQ(state.groupLines, QList<SongbookLine>{SongbookLine({"beta", "2", "Zed"})});
    EXPECT_EQ(state.groupTitle(), "MP3");
}

TEST(SongbookModel, RowsPerColumnAndPageCount)
{
    struct Case {
        SongbookPaper paper;
        double size;
        qint64 rows;
    };
    const Case cases[] = {
        {SongbookPaper::a4, 6, 65},     {SongbookPaper::a4, 7.5, 52},     {SongbookPaper::a4, 10, 39},
        {SongbookPaper::long_, 6, 74},  {SongbookPaper::long_, 7.5, 59},  {SongbookPaper::long_, 10, 44},
        {SongbookPaper::letter, 6, 61}, {SongbookPaper::letter, 7.5, 48}, {SongbookPaper::letter, 10, 36},
    };
    for (const Case& c : cases) {
        SongbookOptions o;
        o.paper = c.paper;
        o.textSize = c.size;
        o.columns = 3;
        EXPECT_EQ(o.rowsPerColumn(), c.rows) << paperName(c.paper).toStdString() << " " << c.size;
        // Columns multiply the rows and do not change them: A4 at 7.5 pt has 52 rows, so 3 columns
        // hold 156 songs.
        EXPECT_EQ(o.songsPerPage(), 3 * c.rows);
    }

    SongbookOptions o; // A4, 7.5 pt, 2 columns
    // 52 rows in 2 columns make 104 songs. The page count rounds up, so song 105 opens a second
    // page.
    EXPECT_EQ(o.songsPerPage(), 104);
    EXPECT_EQ(o.pageCount(0), 0);
    EXPECT_EQ(o.pageCount(1), 1);
    EXPECT_EQ(o.pageCount(104), 1);
    EXPECT_EQ(o.pageCount(105), 2);
}

TEST(SongbookModel, PaperNamesAndSizes)
{
    EXPECT_EQ(paperName(SongbookPaper::long_), "long");
    EXPECT_EQ(paperText(SongbookPaper::a4), "SongbookPaper.a4");
    EXPECT_EQ(paperLabel(SongbookPaper::long_), "Long (8.5 x 13 in)");
    EXPECT_EQ(paperSize(SongbookPaper::a4), QSizeF(595.28, 841.89));
    EXPECT_EQ(paperSize(SongbookPaper::letter), QSizeF(612, 792));
    // Names must survive the way there and back. The match is strict: "A4" in capitals gives
    // nullopt.
    for (SongbookPaper p : kSongbookPapers)
        EXPECT_EQ(paperFromName(paperName(p)), p);
    EXPECT_EQ(paperFromName("A4"), std::nullopt);
}

TEST(SongbookHistoryDocument, ReadsEveryForm)
{
    struct Case {
        const char* text;
        QStringList groups;         // groups in the map, in order
        qsizetype karaokeEntries;
        bool defaultStyle;
    };
    // A bare array is the older form and gives karaoke alone. The objects here give karaoke and
    // mp3 in that order, even where only mp3 is listed or groups is null. Other JSON values give
    // no group, and asking for karaoke then returns an empty list. A style that is no object, such
    // as [1], counts as the defaults.
    const Case cases[] = {
        {"[]", {"karaoke"}, 0, true},
        {R"([{"id":1,"label":"Full list","date":"2026-01-02T03:04:05.006","first":1,"last":4,"keys":["a"]}])",
         {"karaoke"}, 1, true},
        {R"({"groups":{"mp3":[]}})", {"karaoke", "mp3"}, 0, true},
        {R"({"groups":null,"style":{"stripe":1}})", {"karaoke", "mp3"}, 0, false},
        {R"({"groups":{"karaoke":null,"mp3":null},"style":[1]})", {"karaoke", "mp3"}, 0, true},
        {R"({})", {"karaoke", "mp3"}, 0, true},
        {"5", {}, 0, true},
        {"null", {}, 0, true},
        {R"("text")", {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SongbookHistory doc = SongbookHistory::fromJson(QString::fromUtf8(c.text), kNow);
        QStringList names;
        for (const auto& g : doc.groups)
            names.append(g.first);
        EXPECT_EQ(names, c.groups);
        EXPECT_EQ(doc.group("karaoke").size(), c.karaokeEntries);
        EXPECT_EQ(doc.style == SongbookStyle::defaults(), c.defaultStyle);
    }
}

TEST(SongbookHistoryDocument, RejectsWrongTypes)
{
    // A value of the wrong type is refused, not converted: "id" as the text "1" and showIcon as 1
    // both throw. A null for groups is accepted, but an array there is not.
    const char* bad[] = {
        "not json",
        R"({"groups":[]})",
        R"({"groups":{"karaoke":{}}})",
        R"([{"id":"1","first":1,"last":1,"keys":[]}])",
        R"([{"id":1,"first":null,"last":1,"keys":[]}])",
        R"([{"id":1,"first":1,"last":1}])",
        R"([{"id":1,"first":1,"last":1,"keys":[1]}])",
        R"([{"id":1,"first":1,"last":1,"keys":[],"label":5}])",
        R"([{"id":1,"first":1,"last":1,"keys":[],"date":5}])",
        R"([7])",
        R"({"style":{"stripe":"red"}})",
        R"({"style":{"showIcon":1}})",
    };
    for (const char* text : bad)
        EXPECT_THROW(SongbookHistory::fromJson(QString::fromUtf8(text), kNow), StateError) << text;
}

TEST(SongbookHistoryDocument, EntryValuesAndDefaults)
{
    // Fractions are cut towards zero, so 3.7 becomes 3 and -2.9 becomes -2. A date that is missing
    // or cannot be read becomes the time passed in, and digits past the milliseconds are dropped.
    const SongbookHistory doc = SongbookHistory::fromJson(
        R"({"groups":{"mp3":[
            {"id":3.7,"first":-2.9,"last":5,"keys":["x","y"]},
            {"id":4,"label":"L","date":"yesterday","first":1,"last":1,"keys":[]},
            {"id":5,"label":"M","date":"2025-12-31T23:59:58.123456","first":1,"last":1,"keys":[]}]},
           "style":{"groupColor":4278190335.9,"showIcon":false}})",
        kNow);
    const QList<PrintHistoryEntry> mp3 = doc.group("mp3");
    ASSERT_EQ(mp3.size(), 3);
    EXPECT_EQ(mp3[0].id, 3);
    EXPECT_EQ(mp3[0].first, -2);
    EXPECT_EQ(mp3[0].label, "Batch");
    EXPECT_EQ(mp3[0].date, kNow);
    EXPECT_EQ(mp3[0].keys, QStringList({"x", "y"}));
    EXPECT_EQ(mp3[1].date, kNow);
    EXPECT_EQ(mp3[2].date, QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58, 123)));
    // 4278190335.9 is cut to 4278190335, which is 0xFF0000FF and too large for a signed 32-bit
    // number.
    EXPECT_EQ(doc.style.groupColor, 0xFF0000FFu);
    EXPECT_FALSE(doc.style.showIcon);
    EXPECT_EQ(doc.style.stripe, SongbookStyle::defaults().stripe);
}

TEST(SongbookHistoryDocument, WritesCompactOrderedTextAndReadsItBack)
{
    SongbookHistory doc;
    // mp3 is set before karaoke, so the text must list it first: writing keeps the order in which
    // the groups were set. The last key holds quotes to check the escaping.
    doc.setGroup("mp3", {PrintHistoryEntry{2, "Supplement 1", QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89)), 3,
                                           4, {"b", "\"q\""}}});
    doc.setGroup("karaoke", {});
    // Colours are written as decimal numbers of the whole value, so 0x00112233 becomes 1122867.
    // Fields not named here keep their defaults.
    doc.style = doc.style.copyWith({.stripe = 0x00112233, .showIcon = false});
    const QString text = doc.toJson();
    EXPECT_EQ(text,
              R"({"groups":{"mp3":[{"id":2,"label":"Supplement 1","date":"2026-03-04T05:06:07.089","first":3,)"
              R"("last":4,"keys":["b","\"q\""]}],"karaoke":[]},"style":{"groupColor":4280110808,)"
              R"("headerFill":4280236639,"headerText":4294967295,"numberFill":4292735196,"stripe":1122867,)"
              R"("brandColor":4279310375,"showIcon":false}})");

    const SongbookHistory back = SongbookHistory::fromJson(text, kNow);
    EXPECT_EQ(back.group("mp3"), doc.group("mp3"));
    EXPECT_EQ(back.style, doc.style);
    // Reading puts karaoke first, then mp3.
    EXPECT_EQ(back.groups.first().first, "karaoke");
}

TEST(SongbookModel, FirstWritesAfterMissingAndOldDocuments)
{
    // Both states below append to this one list, so an index tells which call wrote: 0 and 1 are
    // the two startOver calls, 2 is setStyle. A write by selectGroup would shift these numbers.
    QStringList written;
    SongbookScreenState state = libraryOf(3);
    state.saveDocument = [&written](const QString& text) { written.append(text); };
    // Saves although the history is empty already. The "[]" it was loaded from is the older array
    // form, so the document holds only karaoke; mp3 joins it when startOver runs with that group
    // selected.
    state.startOver();
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(written[0].startsWith(R"({"groups":{"karaoke":[]},"style":{)")) << written[0].toStdString();
    state.selectGroup("mp3");
    state.startOver();
    EXPECT_TRUE(written[1].startsWith(R"({"groups":{"karaoke":[],"mp3":[]},)"));

    // The older bare array is converted to the object form by the next write.
    SongbookScreenState old = libraryOf(
        3, R"([{"id":1,"label":"Full list","date":"2026-01-02T03:04:05.000","first":1,"last":2,"keys":["1000"]}])");
    old.saveDocument = [&written](const QString& text) { written.append(text); };
    EXPECT_TRUE(old.newSongsOnly);
    old.setStyle(old.style().copyWith({.showIcon = false}));
    EXPECT_EQ(written[2],
              R"({"groups":{"karaoke":[{"id":1,"label":"Full list","date":"2026-01-02T03:04:05.000",)"
              R"("first":1,"last":2,"keys":["1000"]}]},"style":{"groupColor":4280110808,"headerFill":4280236639,)"
              R"("headerText":4294967295,"numberFill":4292735196,"stripe":4293849847,"brandColor":4279310375,)"
              R"("showIcon":false}})");
}

TEST(SongbookModel, LoadFailureLeavesModelUnchanged)
{
    SongbookScreenState state = libraryOf(2);
    // The new list has one row, so a model that took the rows before it met the broken history
    // would have 1 line afterwards, not 2.
    EXPECT_THROW(state.load({row("x", "1", "y")}, "{bad"), StateError);
    EXPECT_EQ(state.lines.size(), 2);
}

TEST(SongbookModel, BatchesSupplementsAndPageNumbering)
{
    SongbookScreenState state = libraryOf(105);
    QStringList written;
    state.saveDocument = [&written](const QString& text) { written.append(text); };
    EXPECT_FALSE(state.newSongsOnly);
    EXPECT_EQ(state.firstPageField, "1");

    // A full list from first page 13: 105 songs on A4 at 7.5 pt in 2 columns is 2 pages.
    state.firstPageField = " 13 ";
    SongbookOptions options = state.buildOptions();
    EXPECT_EQ(options.firstPage, 13);
    // The last page is first + pages - 1, here 13 + 2 - 1 = 14, and the next batch is offered from
    // the page after it, 15.
    EXPECT_EQ(state.markPrinted(state.groupLines, options, kNow), "Marked 105 songs as printed (pages 13-14).");
    ASSERT_EQ(state.groupHistory.size(), 1);
    EXPECT_EQ(state.groupHistory[0].label, "Full list");
    EXPECT_EQ(state.groupHistory[0].id, 1);
    EXPECT_EQ(state.groupHistory[0].keys.size(), 105);
    EXPECT_TRUE(state.newSongsOnly);
    EXPECT_EQ(state.firstPageField, "15");
    EXPECT_EQ(state.supplementLabel(), "Supplement 1");
    // A song is new while its key stands in no entry of the group's history. The batch recorded
    // all 105 keys, so none is left.
    EXPECT_TRUE(state.newSongs().isEmpty());
    EXPECT_EQ(written.size(), 1);

    // Two new songs, one a copy (same number, title, artist) of another file.
    QVariantList rows;
    for (int i = 0; i < 105; ++i)
        rows.append(row(QStringLiteral("Song %1").arg(i, 3, 10, QLatin1Char('0')), QString::number(1000 + i), "A"));
    rows.append(row("New one", "2000", "B"));
    rows.append(row("New one", "2000", "B", "", "2000-copy.kar"));
    state.load(rows, written.last());
    EXPECT_TRUE(state.newSongsOnly);
    EXPECT_EQ(state.newSongs().size(), 2);
    // One of the two equal lines is printed, yet both songs are recorded: markPrinted also takes
    // the keys of songs whose line equals a printed one, so the copy is not offered as new again.
    const QList<SongbookLine> one{state.newSongs().first()};
    options = state.buildOptions(state.supplementLabel());
    EXPECT_EQ(state.markPrinted(one, options, kNow), "Marked 2 songs as printed (pages 15-15).");
    EXPECT_EQ(state.groupHistory.size(), 2);
    EXPECT_EQ(state.groupHistory[1].label, "Supplement 1");
    EXPECT_EQ(state.groupHistory[1].id, 2);
    EXPECT_EQ(state.supplementLabel(), "Supplement 2");
    EXPECT_EQ(state.firstPageField, "16");

    // A song only in the older supplement still counts as printed.
    state.markPrinted({}, state.buildOptions(), kNow);
    EXPECT_EQ(state.groupHistory.size(), 3);
    EXPECT_EQ(state.groupHistory[2].first, 16);
    EXPECT_EQ(state.groupHistory[2].last, 16); // no pages still records last = first
    EXPECT_TRUE(state.newSongs().isEmpty());

    // A full list replaces the history; start over makes every song new.
    state.setNewSongsOnly(false);
    EXPECT_EQ(state.firstPageField, "1");
    state.markPrinted(state.groupLines, state.buildOptions(), kNow);
    EXPECT_EQ(state.groupHistory.size(), 1);
    // The id goes on from the replaced entries 1 to 3 and does not start again at 1.
    EXPECT_EQ(state.groupHistory[0].id, 4);
    state.startOver();
    EXPECT_FALSE(state.newSongsOnly);
    EXPECT_EQ(state.newSongs().size(), 107);
    EXPECT_EQ(state.lastPrintedPage(), 0);

    // Records the whole group as printed up to a page the caller names, without lines or options.
    // Page 40 makes 41 the next first page.
    state.markAllPrinted(40, kNow);
    EXPECT_EQ(state.groupHistory[0].keys, state.groupKeys);
    EXPECT_EQ(state.firstPageField, "41");
    EXPECT_EQ(SongbookHistory::fromJson(written.last(), kNow).group("karaoke"), state.groupHistory);
}

TEST(SongbookModel, NewSongsOnlyWithEmptyHistoryStartsWithASupplement)
{
    SongbookScreenState state = libraryOf(3);
    state.setNewSongsOnly(true);
    EXPECT_EQ(state.newSongs().size(), 3);
    EXPECT_EQ(state.supplementLabel(), "Supplement 1");
    EXPECT_EQ(state.firstPageField, "1");
    // buildOptions gets no label, so the entry's name comes from the mode: with new songs only,
    // the first batch is "Supplement 1" and not "Full list", even after an empty history.
    state.markPrinted(state.newSongs(), state.buildOptions(), kNow);
    ASSERT_EQ(state.groupHistory.size(), 1);
    EXPECT_EQ(state.groupHistory[0].label, "Supplement 1");
}

TEST(SongbookModel, BuildOptions)
{
    struct Case {
        QString heading, sub, field;
        std::optional<QString> label;
        std::optional<qint64> first;
        QString expectHeading, expectSub;
        qint64 expectFirst;
    };
    // The label goes before the subheading with " - " between them, and either stands alone if the
    // other is empty. A first page given as an argument beats the field. Values below 1 or not a
    // number become 1, so -3 gives 1 and not the 4 from the field.
    const Case cases[] = {
        {" My Book ", " Songs as of March 2026 ", "7", "Supplement 2", {}, "My Book",
         "Supplement 2 - Songs as of March 2026", 7},
        {"  ", "", "x", "Supplement 1", {}, "Songbook", "Supplement 1", 1},
        {"B", "Sub", "0", {}, {}, "B", "Sub", 1},
        {"B", " ", "4", {}, 9, "B", "", 9},
        {"B", "", "4", "", -3, "B", "", 1},
    };
    for (const Case& c : cases) {
        SongbookScreenState state;
        state.headingText = c.heading;
        state.subheadingText = c.sub;
        state.firstPageField = c.field;
        state.paper = SongbookPaper::letter;
        state.columns = 3;
        state.textSize = 9.5;
        state.iconBytes = "png";
        const SongbookOptions o = state.buildOptions(c.label, c.first);
        EXPECT_EQ(o.heading, c.expectHeading);
        EXPECT_EQ(o.subheadingLine, c.expectSub);
        EXPECT_EQ(o.firstPage, c.expectFirst);
        EXPECT_EQ(o.paper, SongbookPaper::letter);
        EXPECT_EQ(o.columns, 3);
        EXPECT_EQ(o.textSize, 9.5);
        EXPECT_EQ(o.iconBytes, "png");
        EXPECT_EQ(o.groupTitle, "KARAOKE");
    }
    SongbookOptions o;
    o.heading = "Songbook";
    o.groupTitle = "MP3";
    EXPECT_EQ(SongbookScreenState::documentName(o), "Songbook MP3");
    EXPECT_EQ(defaultSubheading(QDate(2026, 3, 1)), "Songs as of March 2026");
    EXPECT_EQ(defaultSubheading(QDate(2025, 12, 31)), "Songs as of December 2025");
}

TEST(SongbookModel, DecomposedAccentsSortWithTheirComposedTwins)
{
    SongbookScreenState state;
    state.load({row("Cafe\u0301 B", "1", "x"), row("Cafez", "2", "x"), row("Caf\u00e9 A", "3", "x")}, "[]");
    // Composed, both "Café" titles hold U+00E9, which sorts after "z": "Cafez" first, then A before B.
    // (Read as written, "Cafe" + U+0301 would have come first.)
    EXPECT_EQ(state.keys, QStringList({"2", "3", "1"}));
}

TEST(SongbookModel, ABatchIsRecordedAsItWasStarted)
{
    SongbookScreenState state = libraryOf(3);
    state.setNewSongsOnly(false);
    // The batch keeps the group, label and lines of this moment, so what is recorded later does
    // not depend on what the screen shows by then.
    const SongbookBatch batch = state.currentBatch();
    EXPECT_EQ(batch.label, "Full list");
    EXPECT_EQ(batch.lines.size(), 3);
    EXPECT_EQ(batch.saveName, "Songbook KARAOKE");

    // The operator turns to new songs only and to the other group meanwhile.
    state.setNewSongsOnly(true);
    state.selectGroup("mp3");
    // The state now stands on mp3 with new songs only. Label and group must come from the batch,
    // or a full karaoke list would be filed as a supplement of mp3.
    const SongbookRecord record = state.recordFor(batch, kNow);
    EXPECT_EQ(record.group, "karaoke");
    ASSERT_EQ(record.entries.size(), 1);
    EXPECT_EQ(record.entries[0].label, "Full list");
    EXPECT_EQ(record.entries[0].keys, QStringList({"1000", "1001", "1002"}));
    EXPECT_EQ(state.historyWith(record).group("karaoke"), record.entries);

    // Applying it leaves the group on screen as it is.
    state.applyRecord(record);
    EXPECT_EQ(state.group, "mp3");
    EXPECT_TRUE(state.groupHistory.isEmpty());
    state.selectGroup("karaoke");
    EXPECT_EQ(state.groupHistory, record.entries);
    EXPECT_TRUE(state.newSongsOnly);
}

TEST(SongbookModel, AnUnreadableHistoryIsNeverWrittenByTheModel)
{
    SongbookScreenState state;
    QStringList written;
    state.saveDocument = [&written](const QString& text) { written.append(text); };
    state.loadWithoutHistory({row("x", "1", "y"), row("z", "2", "w", "mp3")});
    EXPECT_TRUE(state.historyUnreadable);
    EXPECT_EQ(state.lines.size(), 2);
    EXPECT_EQ(state.groupLines.size(), 1);
    // With a readable history both calls would write. Here a write would replace the stored
    // history with a document that lacks its old entries, so the callback must not be called.
    state.setStyle(state.style().copyWith({.stripe = 0xFF000000}));
    state.markAllPrinted(3, kNow);
    EXPECT_TRUE(written.isEmpty());
    // A readable history read later lifts it.
    state.load({row("x", "1", "y")}, "[]");
    EXPECT_FALSE(state.historyUnreadable);
}
