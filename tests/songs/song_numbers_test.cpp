#include <gtest/gtest.h>

#include <vector>

#include "songs/song_numbers.h"

namespace melorun {
namespace {

LocalSong song(const QString& path)
{
    LocalSong s;
    s.path = path;
    s.fileName = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dash = s.fileName.indexOf(QLatin1String(" - "));
    if (dash == 6)
        s.number = s.fileName.left(6);
    s.songBookNumber = songBookNumberFor(s.number);
    return s;
}

TEST(SongNumbers, SongBookNumberIsABijectionOfSixDigitNumbers)
{
    std::vector<bool> seen(1000000, false);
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
    EXPECT_EQ(songBookNumberFor("900000"), (QString::number((800000LL * 7919 + 421) % 900000 + 100000)));
    for (const QString& raw : {QString(), QString("12345"), QString("000123"), QString("abcdef"), QString("1234567"),
                               QString("+12345"), QString(" 12345")})
        EXPECT_EQ(songBookNumberFor(raw), raw) << raw.toStdString();
}

TEST(SongNumbers, DuplicateNumberGoesToTheFirstByFileName)
{
    QHash<QString, qint64> numbers;
    QStringList order;
    QList<LocalSong> songs{song("/a/500731 - Zed.kar"), song("/b/500731 - alpha.kar")};
    EXPECT_TRUE(assignSongNumbers(songs, {numbers, order}));
    EXPECT_EQ(songs[1].number, "500731");
    EXPECT_EQ(songs[0].number, "900000");
    EXPECT_EQ(songs[0].songBookNumber, songBookNumberFor("900000"));
    EXPECT_EQ(order, QStringList{"/a/500731 - zed.kar"});
    EXPECT_EQ(numbers.value("/a/500731 - zed.kar"), 900000);

    // The next scan brings the same result without a change.
    QList<LocalSong> again{song("/a/500731 - Zed.kar"), song("/b/500731 - alpha.kar")};
    EXPECT_FALSE(assignSongNumbers(again, {numbers, order}));
    EXPECT_EQ(again[0].number, "900000");
}

TEST(SongNumbers, RememberedNumbersStayWithTheirSongs)
{
    QHash<QString, qint64> numbers{{"/s/b.kar", 900000}, {"/s/c.kar", 900001}, {"/s/gone.kar", 900002}, {"/s/d.kar", 900003}};
    QStringList order{"/s/b.kar", "/s/c.kar", "/s/gone.kar", "/s/d.kar"};
    // "a.kar" is new and sorts before the numbered songs; "900001 - e.kar"
    // carries in its name the number remembered for "c.kar".
    QList<LocalSong> songs{song("/s/b.kar"), song("/s/c.kar"), song("/s/a.kar"), song("/s/d.kar"),
                           song("/s/900001 - e.kar")};
    EXPECT_TRUE(assignSongNumbers(songs, {numbers, order}));
    EXPECT_EQ(songs[0].number, "900000");
    EXPECT_EQ(songs[3].number, "900003");
    EXPECT_EQ(songs[4].number, "900001");
    EXPECT_EQ(songs[2].number, "900002") << "the number of a file that is gone may be given again";
    EXPECT_EQ(songs[1].number, "900004") << "numbers used or remembered for songs of the library are skipped";
    EXPECT_EQ(songs[1].songBookNumber, songBookNumberFor("900004"));
    // A replaced entry keeps its place; new paths come last.
    EXPECT_EQ(order, (QStringList{"/s/b.kar", "/s/c.kar", "/s/gone.kar", "/s/d.kar", "/s/a.kar"}));
    EXPECT_EQ(numbers.value("/s/c.kar"), 900004);
    EXPECT_EQ(numbers.value("/s/a.kar"), 900002);
}

TEST(SongNumbers, NumberingStopsWhenTheRangeIsUsedUp)
{
    QList<LocalSong> songs;
    for (int v = 900000; v <= 999999; ++v)
        songs.append(song(QStringLiteral("/s/%1 - x.kar").arg(v)));
    songs.append(song("/s/unnumbered.kar"));
    songs.append(song("/s/900000 - again.kar"));
    QHash<QString, qint64> numbers;
    QStringList order;
    EXPECT_FALSE(assignSongNumbers(songs, {numbers, order}));
    EXPECT_EQ(songs[songs.size() - 2].number, "");
    EXPECT_EQ(songs.last().number, "900000");
    EXPECT_TRUE(numbers.isEmpty());
}

TEST(SongNumbers, NumbersFileKeepsMemberOrder)
{
    QHash<QString, qint64> numbers{{"/z.kar", 900000}, {"/a\"b.kar", 900001}};
    const QStringList order{"/z.kar", "/a\"b.kar"};
    const QByteArray json = songNumbersJson(numbers, order);
    EXPECT_EQ(json, QByteArray(R"({"/z.kar":900000,"/a\"b.kar":900001})"));
    const auto back = parseSongNumbersJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (QList<QPair<QString, qint64>>{{"/z.kar", 900000}, {"/a\"b.kar", 900001}}));

    const auto truncated = parseSongNumbersJson(R"( { "b" : 900001.9 , "a":{"x":1}} )");
    EXPECT_FALSE(truncated) << "a value that is not a number spoils the whole file";
    const auto spaced = parseSongNumbersJson(" { \"b\" : 900001.9 ,\n \"a\":5 } ");
    ASSERT_TRUE(spaced);
    EXPECT_EQ(*spaced, (QList<QPair<QString, qint64>>{{"b", 900001}, {"a", 5}}));
    for (const QByteArray& bad : {QByteArray("[1]"), QByteArray("{\"a\":\"900000\"}"), QByteArray("{\"a\":null}"),
                                  QByteArray("{\"a\":1"), QByteArray("")})
        EXPECT_FALSE(parseSongNumbersJson(bad)) << bad.toStdString();
}

} // namespace
} // namespace melorun
