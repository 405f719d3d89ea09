/*
 * Checks how songs get their six-digit numbers and keep them. Songs are built from paths, numbered
 * against a SongNumberRecord that carries the numbers from one numbering to the next, and compared
 * by path. The record also goes through its JSON form and back, as it does across a restart.
 * Numbers written in file names are honoured where they are free; other songs get the lowest free
 * number from 900000 up, and the numbers of files gone are held back for a time. Days are passed
 * in, so the tests move time on without waiting.
 */
#include <gtest/gtest.h>

#include <QMap>
#include <vector>

#include "songs/song_file_name.h"
#include "songs/song_numbers.h"

namespace melorun {
namespace {

// A library song as the scan makes it from a path.
LocalSong song(const QString& path)
{
    LocalSong s;
    s.path = path;
    s.fileName = path.mid(path.lastIndexOf(u'/') + 1);
    s.number = parseSongFileName(s.fileName).number;
    // Worked out here from the number in the name; numbering can change the number, and
    // numbersOf() checks that this field has followed.
    s.songBookNumber = songBookNumberFor(s.number);
    return s;
}

QList<LocalSong> songsOf(const QStringList& paths)
{
    QList<LocalSong> songs;
    for (const QString& path : paths)
        songs.append(song(path));
    return songs;
}

// Path -> number after numbering.
QMap<QString, QString> numbersOf(const QList<LocalSong>& songs)
{
    // Keyed by path, so the results compare whatever the order of the songs. The map would hide a
    // path listed twice.
    QMap<QString, QString> numbers;
    for (const LocalSong& s : songs) {
        numbers.insert(s.path, s.number);
        EXPECT_EQ(s.songBookNumber, songBookNumberFor(s.number)) << s.path.toStdString();
    }
    return numbers;
}

const QDate kDay0(2026, 3, 1);

TEST(SongNumbers, SongBookNumberIsABijectionOfSixDigitNumbers)
{
    // One flag per possible number. The range checks below come before the lookup because the
    // mapped value is used as an index.
    std::vector<bool> seen(1000000, false);
    // 900,000 inputs landing on 900,000 possible outputs without a repeat means that each output
    // is used exactly once.
    for (int v = 100000; v <= 999999; ++v) {
        bool ok = false;
        const int mapped = songBookNumberFor(QString::number(v)).toInt(&ok);
        ASSERT_TRUE(ok);
        ASSERT_GE(mapped, 100000);
        ASSERT_LE(mapped, 999999);
        ASSERT_FALSE(seen[size_t(mapped)]) << v;
        seen[size_t(mapped)] = true;
    }
    // The fixed mapping itself: printed song books depend on these values.
    EXPECT_EQ(songBookNumberFor("100000"), "100421");
    // (800000 * 7919 + 421) % 900000 is 100421, so the result is "200421". The product is above
    // six thousand million and does not fit 32 bits, hence the LL.
    EXPECT_EQ(songBookNumberFor("900000"), (QString::number((800000LL * 7919 + 421) % 900000 + 100000)));
    // What is not a number from 100000 to 999999 comes back as it is. "+12345" and " 12345" have
    // six characters and QString::toInt() would accept them, so a check by length and conversion
    // alone would not be enough.
    for (const QString& raw : {QString(), QString("12345"), QString("000123"), QString("abcdef"), QString("1234567"),
                               QString("+12345"), QString(" 12345")})
        EXPECT_EQ(songBookNumberFor(raw), raw) << raw.toStdString();
}

TEST(SongNumbers, FirstNumberingOfALibrary)
{
    SongNumberRecord record;
    // Set by hand so that the outcome is the same on file systems that ignore letter case and on
    // those that do not.
    record.ignoreCase = false;
    // Among files new at the same time, a number in two names goes to the
    // first by lower-cased file name; files named alike but for letter case
    // are two songs with two numbers; '000123' stays as written.
    QList<LocalSong> songs = songsOf({"/a/500731 - Zed.kar", "/b/500731 - alpha.kar", "/s/Zed Song - Band.kar",
                                      "/s/zed song - band.kar", "/s/000123 - Low.kar"});
    EXPECT_TRUE(assignSongNumbers(songs, record, kDay0));
    EXPECT_EQ(numbersOf(songs), (QMap<QString, QString>{{"/b/500731 - alpha.kar", "500731"},
                                                        {"/a/500731 - Zed.kar", "900000"},
                                                        {"/s/Zed Song - Band.kar", "900001"},
                                                        {"/s/zed song - band.kar", "900002"},
                                                        {"/s/000123 - Low.kar", "000123"}}));
    // Still at index 4: numbers are handed out in file-name order, but the list itself keeps the
    // order it came in.
    EXPECT_EQ(songs[4].songBookNumber, "000123");
    // Every song's number is recorded, in the order they were given.
    EXPECT_EQ(songNumbersJson(record),
              QByteArray(R"({"#format":2,"/s/000123 - Low.kar":123,"/b/500731 - alpha.kar":500731,)"
                         R"("/a/500731 - Zed.kar":900000,"/s/Zed Song - Band.kar":900001,"/s/zed song - band.kar":900002})"));

    // The next numbering brings the same result without a change.
    QList<LocalSong> again = songsOf({"/a/500731 - Zed.kar", "/b/500731 - alpha.kar", "/s/Zed Song - Band.kar",
                                      "/s/zed song - band.kar", "/s/000123 - Low.kar"});
    // False says that the record did not change. The day does not matter while no file is gone.
    EXPECT_FALSE(assignSongNumbers(again, record, kDay0.addDays(1)));
    EXPECT_EQ(again, songs);
}

// One step of a library's history, then a numbering.
struct Step {
    enum Kind { add, remove, fixName, restart, laterDays } kind;
    QString path;   // add, remove, fixName (the old path)
    QString to;     // fixName: the new path
    // Last and with a default, so that the other kinds of step can leave it out.
    qint64 days = 0; // laterDays
};

Step add(const QString& p) { return {Step::add, p, {}}; }
Step remove(const QString& p) { return {Step::remove, p, {}}; }
Step fixName(const QString& from, const QString& to) { return {Step::fixName, from, to}; }
Step restart() { return {Step::restart, {}, {}}; }
Step later(qint64 days) { return {Step::laterDays, {}, {}, days}; }

// Numbering histories: after every step no song that was there before has
// another number, no two songs share one, and at the end the listed songs
// hold the listed numbers.
TEST(SongNumbers, NoPresentSongsNumberEverChanges)
{
    // In each history `start` is numbered on the first day, then the steps follow one at a time.
    // `end` may name just some of the songs. To work out a number by hand, sort the new files by
    // lower-cased name: "x y.kar" comes before "x_y.kar", so they get 900000 and 900001, and after
    // the fix the surviving file has 900001.
    const struct {
        const char* proves;
        QStringList start;
        QList<Step> steps;
        QMap<QString, QString> end;
    } cases[] = {
        {"a deleted song's number is not given to a new song",
         {"/s/A.kar", "/s/B.kar"},
         {remove("/s/A.kar"), add("/s/C.kar"), restart(), add("/s/0.kar")},
         {{"/s/B.kar", "900001"}, {"/s/C.kar", "900002"}, {"/s/0.kar", "900003"}}},
        {"a file that comes back gets its number again, also after a restart",
         {"/s/A.kar", "/s/B.kar"},
         {remove("/s/A.kar"), add("/s/C.kar"), restart(), add("/s/A.kar")},
         {{"/s/A.kar", "900000"}, {"/s/B.kar", "900001"}, {"/s/C.kar", "900002"}}},
        {"the newer song keeps its number when the deleted file comes back",
         {"/s/Alpha.kar", "/s/Delta.kar"},
         {remove("/s/Delta.kar"), later(91), add("/s/Charlie.kar"), add("/s/Delta.kar"), restart()},
         {{"/s/Alpha.kar", "900000"}, {"/s/Charlie.kar", "900001"}, {"/s/Delta.kar", "900002"}}},
        {"a number held for 89 days is still kept from new songs",
         {"/s/A.kar"},
         {remove("/s/A.kar"), later(89), add("/s/B.kar")},
         {{"/s/B.kar", "900001"}}},
        {"after 90 days a deleted song's number may be given again",
         {"/s/A.kar"},
         {remove("/s/A.kar"), later(90), add("/s/B.kar")},
         {{"/s/B.kar", "900000"}}},
        {"adding a file named with a number the kiosk gave leaves that song its number",
         {"/s/Track.mp3"},
         {add("/s/900000 - Other.kar"), restart(), add("/s/900001 - Third.kar")},
         {{"/s/Track.mp3", "900000"}, {"/s/900000 - Other.kar", "900001"}, {"/s/900001 - Third.kar", "900002"}}},
        {"a file named with the number of a file named before it, sorting first, does not take it",
         {"/s/500731 - B.kar"},
         {add("/s/500731 - A.kar"), restart()},
         {{"/s/500731 - B.kar", "500731"}, {"/s/500731 - A.kar", "900000"}}},
        {"a file named with a number the kiosk gave a deleted song does not take it",
         {"/s/Track.mp3"},
         {remove("/s/Track.mp3"), add("/s/900000 - Other.kar")},
         {{"/s/900000 - Other.kar", "900001"}}},
        {"a file named with the number of a deleted file named with it takes it",
         {"/s/500731 - Old.kar"},
         {remove("/s/500731 - Old.kar"), add("/s/500731 - New.kar")},
         {{"/s/500731 - New.kar", "500731"}}},
        {"the kiosk gives no new song the name number of a file deleted lately",
         {"/s/900000 - Named.kar"},
         {remove("/s/900000 - Named.kar"), add("/s/Plain.kar")},
         {{"/s/Plain.kar", "900001"}}},
        {"Fix Names keeps the number, and gives no deleted song's number",
         {"/s/a_b.kar", "/s/Gone.kar", "/s/500731 -.kar"},
         {remove("/s/Gone.kar"), fixName("/s/a_b.kar", "/s/a b.kar"), fixName("/s/500731 -.kar", "/s/500731.kar"),
          restart()},
         {{"/s/a b.kar", "900000"}, {"/s/500731.kar", "500731"}}},
        {"a renamed file keeps its number over a file gone from its new name",
         {"/s/x_y.kar", "/s/x y.kar"},
         {remove("/s/x y.kar"), fixName("/s/x_y.kar", "/s/x y.kar")},
         {{"/s/x y.kar", "900001"}}},
        {"a file that comes back after its number went to another gets a new one",
         {"/s/A.kar"},
         {remove("/s/A.kar"), later(100), add("/s/B.kar"), add("/s/A.kar")},
         {{"/s/B.kar", "900000"}, {"/s/A.kar", "900001"}}},
        {"a file that comes back does not take a number held for a song deleted since",
         {"/s/A.kar"},
         {remove("/s/A.kar"), later(100), add("/s/B.kar"), remove("/s/B.kar"), add("/s/A.kar")},
         {{"/s/A.kar", "900001"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proves);
        SongNumberRecord record;
        record.ignoreCase = false;
        QDate day = kDay0;
        QStringList files = c.start;
        QList<LocalSong> songs = songsOf(files);
        assignSongNumbers(songs, record, day);
        // The start is numbered before the first step, so a file removed by that step already has
        // a number that can be held.
        QMap<QString, QString> before = numbersOf(songs);
        for (const Step& step : c.steps) {
            // A removed path is taken out and a renamed one carries its number to the new path. An
            // added path is not in here; its number is checked for uniqueness and, where listed,
            // against `end`.
            QMap<QString, QString> expected = before; // what must stay
            switch (step.kind) {
            case Step::add:
                files.append(step.path);
                break;
            case Step::remove:
                files.removeAll(step.path);
                expected.remove(step.path);
                break;
            case Step::fixName:
                // The old path has to be in the list at this point, or indexOf() gives -1 and
                // there is nothing to replace.
                files.replace(files.indexOf(step.path), step.to);
                // The record has to learn of the rename before the next numbering, which would
                // otherwise see one file gone and another one new. "500731.kar" shows the need:
                // its name no longer reads as a number, so 500731 can come only from the record.
                record.move(record.keyOf(step.path), record.keyOf(step.to));
                expected.insert(step.to, expected.take(step.path));
                break;
            case Step::restart: {
                // What the JSON does not carry is lost here, as in a real restart. The record is a
                // new object afterwards, so ignoreCase is set again.
                const auto reread = parseSongNumbersJson(songNumbersJson(record));
                ASSERT_TRUE(reread);
                record = *reread;
                record.ignoreCase = false;
                break;
            }
            case Step::laterDays:
                // The hold counts from the numbering that first missed the file. With A.kar
                // removed on the first day, a song added 89 days later gets 900001 and one added
                // 90 days later gets 900000.
                day = day.addDays(step.days);
                break;
            }
            songs = songsOf(files);
            // Runs after each kind of step, also after a restart or a change of day, where no file
            // has changed and no number may move.
            assignSongNumbers(songs, record, day);
            const QMap<QString, QString> after = numbersOf(songs);
            for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString() << " changed its number";
            QSet<QString> seen;
            for (const QString& number : after) {
                EXPECT_FALSE(seen.contains(number)) << number.toStdString() << " given twice";
                seen.insert(number);
            }
            // The next step is measured against this result, so a number that goes astray is
            // reported at the step that moved it.
            before = after;
        }
        // `before` now holds the last numbering. A path missing from it gives an empty string and
        // fails the comparison.
        for (auto it = c.end.cbegin(); it != c.end.cend(); ++it)
            EXPECT_EQ(before.value(it.key()), it.value()) << it.key().toStdString();
    }
}

TEST(SongNumbers, NumbersOfTheEarlierFileGoToTheirFiles)
{
    // The earlier file lower-cased its keys and gave one number to one file
    // of those alike but for letter case: the first of the library.
    const QByteArray earlier = R"({"/s/zed song - band.kar":900005,"/s/track.mp3":900007,"/usb/later.kar":900009})";
    // Without a "#format" member the file is read as the earlier form, and its keys are taken to
    // be lower-cased.
    auto record = parseSongNumbersJson(earlier);
    ASSERT_TRUE(record);
    record->ignoreCase = false;
    QList<LocalSong> songs =
        songsOf({"/s/Zed Song - Band.kar", "/s/zed song - band.kar", "/s/Track.mp3", "/s/new.kar"});
    // "/s/Zed Song - Band.kar" comes first in the library and takes 900005 from the shared
    // lower-cased key. The two songs left without a number follow in file-name order: "new.kar"
    // gets 900000 and "zed song - band.kar" 900001.
    EXPECT_TRUE(assignSongNumbers(songs, *record, kDay0));
    EXPECT_EQ(numbersOf(songs), (QMap<QString, QString>{{"/s/Zed Song - Band.kar", "900005"},
                                                        {"/s/zed song - band.kar", "900001"},
                                                        {"/s/Track.mp3", "900007"},
                                                        {"/s/new.kar", "900000"}}));
    // The key of a file not there yet (a drive not plugged in) waits for it,
    // in the earlier form, and its number is kept for it.
    const QByteArray written = songNumbersJson(*record);
    EXPECT_TRUE(written.contains(R"("/usb/later.kar":900009,"#gone /usb/later.kar":20260301,"#lower-cased /usb/later.kar":1)"))
        << written.toStdString();
    record = parseSongNumbersJson(written);
    ASSERT_TRUE(record);
    record->ignoreCase = false;
    songs = songsOf({"/s/Zed Song - Band.kar", "/s/zed song - band.kar", "/s/Track.mp3", "/s/new.kar", "/usb/Later.kar"});
    // 200 days are well past the 90-day hold, yet the number is still there: the end of the hold
    // lets a new song take it but does not delete it. The key now changes to the path as written
    // and loses its lower-cased mark, so the record has changed.
    EXPECT_TRUE(assignSongNumbers(songs, *record, kDay0.addDays(200)));
    EXPECT_EQ(songs.last().number, "900009");
    EXPECT_EQ(record->numbers.value("/usb/Later.kar"), 900009);
    EXPECT_TRUE(record->lowerCasedKeys.isEmpty());

    // Where the file system ignores letter case, the keys stay lower-cased.
    auto windows = parseSongNumbersJson(R"({"c:/s/track.mp3":900007})");
    ASSERT_TRUE(windows);
    // With this set the record's own keys are lower-cased, so "C:/S/Track.mp3" finds its entry
    // directly and no key has to wait for its real spelling.
    windows->ignoreCase = true;
    QList<LocalSong> one = songsOf({"C:/S/Track.mp3", "C:/S/New.kar"});
    assignSongNumbers(one, *windows, kDay0);
    EXPECT_EQ(one[0].number, "900007");
    EXPECT_EQ(windows->numbers.value("c:/s/new.kar"), 900000);
    EXPECT_TRUE(windows->lowerCasedKeys.isEmpty());
}

TEST(SongNumbers, NumberingStopsWhenTheRangeIsUsedUp)
{
    QList<LocalSong> songs;
    // These names claim the whole range from 900000 to 999999, which leaves nothing to give out.
    for (int v = 900000; v <= 999999; ++v)
        songs.append(song(QStringLiteral("/s/%1 - x.kar").arg(v)));
    songs.append(song("/s/unnumbered.kar"));
    songs.append(song("/s/900000 - again.kar"));
    SongNumberRecord record;
    EXPECT_TRUE(assignSongNumbers(songs, record, kDay0));
    // This song stays without a number, and so does "900000 - x.kar": "900000 - again.kar" sorts
    // before it and takes 900000.
    EXPECT_EQ(songs[songs.size() - 2].number, "");
    EXPECT_EQ(songs.last().number, "900000");
    // Of 100,002 songs the two without a number are not recorded.
    EXPECT_EQ(record.numbers.size(), 100000);
}

// A library moved to another path: the old paths' numbers are held for the
// files gone, until the range would leave songs without a number. Then the
// numbers of the files gone longest go first.
TEST(SongNumbers, NumbersHeldForFilesGoneAreGivenWhenTheRangeIsUsedUp)
{
    // The range holds 100,000 numbers and two of them are held for files gone, so 99,998 songs use
    // up exactly what is free and the last one gets 999997.
    QList<LocalSong> songs;
    for (int n = 0; n < 99998; ++n)
        songs.append(song(QStringLiteral("/s/song %1.kar").arg(n)));
    SongNumberRecord record;
    record.set("/old/long-gone.kar", 999999);
    record.gone.insert("/old/long-gone.kar", kDay0.addDays(-30));
    record.set("/old/just-gone.kar", 999998);
    record.gone.insert("/old/just-gone.kar", kDay0.addDays(-1));
    // Gone longest of the three, but 123456 lies outside the range the kiosk gives from, so it is
    // not handed out below.
    record.set("/old/named 123456.kar", 123456);
    record.gone.insert("/old/named 123456.kar", kDay0.addDays(-60));
    ASSERT_TRUE(assignSongNumbers(songs, record, kDay0));
    EXPECT_EQ(songs.last().number, "999997");

    songs.append(song("/s/new one.kar"));
    songs.append(song("/s/new two.kar"));
    songs.append(song("/s/new three.kar"));
    // Nothing is free now, so the holds give way although neither is 90 days old: first 999999,
    // gone for 30 days, then 999998, gone for one. The third new song gets nothing, and no present
    // song loses its number to it.
    EXPECT_TRUE(assignSongNumbers(songs, record, kDay0));
    QStringList given;
    for (qsizetype i = songs.size() - 3; i < songs.size(); ++i)
        given << songs[i].number;
    // In file-name order: "new one", "new three", "new two".
    EXPECT_EQ(given, (QStringList{"999999", "", "999998"}));
}

// A record has to survive writing and reading unchanged, and a file with one wrong member is
// refused as a whole. That covers marks too: an impossible date, a "#gone" for a path without a
// number, an unknown "#" member, or a mark in a file without "#format".
TEST(SongNumbers, NumbersFileKeepsMemberOrderAndChecksEveryMember)
{
    SongNumberRecord record;
    record.set("/z.kar", 900000);
    record.set("/a\"b.kar", 900001);
    record.set("/gone.kar", 900002);
    // Written as the plain number 20261218: year, month and day in eight digits.
    record.gone.insert("/gone.kar", QDate(2026, 12, 18));
    const QByteArray json = songNumbersJson(record);
    EXPECT_EQ(json, QByteArray(R"({"#format":2,"/z.kar":900000,"/a\"b.kar":900001,"/gone.kar":900002,)"
                               R"("#gone /gone.kar":20261218})"));
    const auto back = parseSongNumbersJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->numbers, record.numbers);
    EXPECT_EQ(back->order, record.order);
    EXPECT_EQ(back->gone, record.gone);
    EXPECT_TRUE(back->lowerCasedKeys.isEmpty());

    // The earlier form: every key lower-cased, numbers truncated.
    const auto spaced = parseSongNumbersJson(" { \"b\" : 900001.9 ,\n \"a\":5 } ");
    // The order is that of the text, "b" before "a", not sorted. 900001.9 loses its fraction and
    // is not rounded up.
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->order, (QStringList{"b", "a"}));
    EXPECT_EQ(spaced->numbers.value("b"), 900001);
    EXPECT_EQ(spaced->lowerCasedKeys, (QSet<QString>{"a", "b"}));

    // One member not of its kind spoils the whole file.
    for (const QByteArray& bad :
         {QByteArray("[1]"), QByteArray("{\"a\":\"900000\"}"), QByteArray("{\"a\":null}"), QByteArray("{\"a\":1"),
          QByteArray(""), QByteArray(R"( { "b" : 900001.9 , "a":{"x":1}} )"), QByteArray(R"({"#format":3,"/a":1})"),
          QByteArray(R"({"#format":2,"/a":1,"#gone /a":20261340})"), QByteArray(R"({"#format":2,"/a":1,"#gone /b":20261201})"),
          QByteArray(R"({"#format":2,"/a":1,"#gone /a":"20261201"})"), QByteArray(R"({"#format":2,"/a":1,"#lower-cased /a":2})"),
          QByteArray(R"({"#format":2,"/a":1,"#note":1})"), QByteArray(R"({"/a":1,"#gone /a":20261201})")})
        EXPECT_FALSE(parseSongNumbersJson(bad)) << bad.toStdString();
}

} // namespace
} // namespace melorun
