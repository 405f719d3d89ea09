/*
 * Checks the library's path helpers and its renaming of song files on disk. The helpers are tested
 * on plain strings: which extensions count as songs, lower-casing, and ids that stay distinct
 * although they start from a hash. The renaming runs on a real temporary folder, twice, because
 * the second run has to find the first one's results already clean.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <algorithm>

#include "platform/file_ops.h"
#include "songs/song_library.h"
#include "support/files.h"

using melorun::test::writeFile;

namespace melorun {
namespace {

// An unreadable file gives the same empty bytes as an empty one, so compare only with text that is
// not empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(SongLibrary, SongExtensions)
{
    // A dot in a folder name does not count, and ".kar" alone has no extension while "/s/.kar" has
    // one. U+212A, the Kelvin sign, lower-cases to a plain k, so that spelling is accepted too.
    const QList<QPair<QString, bool>> cases{
        {"/s/a.kar", true},    {"/s/b.KAR", true},  {"c.Mp4", true},        {"d.mid", true},
        {"e.MIDI", true},      {"f.mp3", true},     {"/s/.kar", true},      {".kar", false},
        {"a.txt", false},      {"README", false},   {"a.mid.bak", false},   {"/s.kar/readme", false},
        {"a.kar ", false},     {"a.", false},       {"a.\u212Aar", true},  {"a.\u00e4ar", false},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(hasSongExtension(path), expected) << path.toStdString();
}

TEST(SongLibrary, LowerCasedMatchesToLower)
{
    // "@[`{" are the direct neighbours of A-Z and a-z, where a range check that is off by one
    // would show.
    QStringList texts{"", "A", "Az", "@[`{", "/Songs/ABC XYZ.KAR", "/songs/abc.kar", "Ab\u00c4", "/S/\u0130stanbul.kar",
                      "\u212Aar", "/mixed/Case/Path/With/Many/Folders/0123456789-_~.MiDi"};
    QString all;
    for (char16_t c = 0; c < 0x100; ++c)
        all.append(QChar(c));
    texts << all << all.mid(1, 0x7e) << all.mid(0x20, 0x5d);
    for (const QString& text : texts)
        EXPECT_EQ(lowerCased(text), text.toLower()) << text.toStdString();
}

TEST(SongLibrary, IdsStayUniqueWhenHashesCollide)
{
    // Find two paths whose plain hashes collide.
    QHash<qint64, QString> byHash;
    QString first, second;
    // Runs until a hash repeats. If hashes spread evenly over the 31-bit range checked below, that
    // takes some 58,000 paths on average, not two billion.
    for (int i = 0; first.isEmpty(); ++i) {
        const QString path = QStringLiteral("/collide/%1.kar").arg(i);
        const qint64 hash = songPathHash(path);
        if (byHash.contains(hash)) {
            first = byHash.value(hash);
            second = path;
        }
        byHash.insert(hash, path);
    }
    // The order of these two calls matters: the path asked for first gets its plain hash as id,
    // and the later one has to give way.
    const qint64 firstId = songIdForPath(first);
    const qint64 secondId = songIdForPath(second);
    EXPECT_EQ(firstId, songPathHash(first));
    EXPECT_NE(secondId, firstId);
    EXPECT_GE(secondId, 0);
    EXPECT_LE(secondId, 0x7fffffff);
    // Stable for the life of the process; paths that differ in letter case
    // are two files where the file system tells them apart.
    EXPECT_EQ(songIdForPath(second), secondId);
    if (kFileNamesIgnoreCase)
        EXPECT_EQ(songIdForPath(first.toUpper()), firstId);
    else
        EXPECT_NE(songIdForPath(first.toUpper()), firstId);
}

TEST(SongLibrary, FixesFileNamesWithoutReplacingFiles)
{
    QTemporaryDir tree;
    const QString root = tree.path();
    writeFile(root + "/a_-_b.kar", "first");
    writeFile(root + "/a - b.kar", "second");
    writeFile(root + "/x_y.MP3");
    writeFile(root + "/Good - Name.kar");
    writeFile(root + "/sub/500731_Song_-_Artist.midi");
    writeFile(root + "/sub/500731 -.kar");
    writeFile(root + "/odd_name.txt");
    // The link has a song extension and a name that would be cleaned, yet it is neither renamed
    // nor counted. Renaming its target leaves it dangling, which is why it is checked with
    // isSymLink() below and not with exists().
    ASSERT_TRUE(QFile::link(root + "/x_y.MP3", root + "/link_x.kar"));

    const SongFileNameFixCounts counts = fixSongFileNamesInFolder(root);
    // "a_-_b.kar" would become "a - b.kar", which is taken, so both files keep their names and
    // contents.
    EXPECT_EQ(counts.conflicts, 1);
    EXPECT_EQ(counts.renamed, 3);
    EXPECT_EQ(counts.unchanged, 2);
    // Each rename is reported, so that the song's number can follow its file.
    QList<QPair<QString, QString>> renames = counts.renames;
    std::sort(renames.begin(), renames.end());
    EXPECT_EQ(renames, (QList<QPair<QString, QString>>{{root + "/sub/500731 -.kar", root + "/sub/500731.kar"},
                                                        {root + "/sub/500731_Song_-_Artist.midi", root + "/sub/500731 - Song - Artist.midi"},
                                                        {root + "/x_y.MP3", root + "/x y.MP3"}}));
    EXPECT_EQ(readAll(root + "/a_-_b.kar"), "first");
    EXPECT_EQ(readAll(root + "/a - b.kar"), "second");
    EXPECT_TRUE(QFile::exists(root + "/x y.MP3"));
    EXPECT_TRUE(QFile::exists(root + "/sub/500731 - Song - Artist.midi"));
    EXPECT_TRUE(QFile::exists(root + "/sub/500731.kar"));
    EXPECT_TRUE(QFile::exists(root + "/odd_name.txt"));
    EXPECT_TRUE(QFileInfo(root + "/link_x.kar").isSymLink());

    // Run again: the names are clean now.
    const SongFileNameFixCounts again = fixSongFileNamesInFolder(root);
    EXPECT_EQ(again.conflicts, 1);
    EXPECT_EQ(again.renamed, 0);
    // The two names that were clean before and the three renamed in the first run.
    EXPECT_EQ(again.unchanged, 5);

    QTemporaryDir empty;
    writeFile(empty.path() + "/notes.txt");
    // A folder that does not exist counts as one without songs.
    for (const QString& folder : {empty.path(), empty.path() + "/missing"}) {
        const SongFileNameFixCounts none = fixSongFileNamesInFolder(folder);
        EXPECT_EQ(none.conflicts + none.renamed + none.unchanged, 0);
    }
}

} // namespace
} // namespace melorun
