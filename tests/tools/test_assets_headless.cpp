// SoundFonts and backgrounds end to end through melorun-headless: real
// files, the real synthesizer and a kiosk server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "base/atomic_file.h"
#include "base/data_folders.h"
#include "core/kiosk_controller.h"
#include "songs/kar_render.h"
#include "songs/sound_fonts.h"
#include "support/headless_process.h"
#include "support/loopback_http_server.h"

using melorun::test::HeadlessProcess;
using melorun::test::HttpReply;
using melorun::test::LoopbackHttpServer;
using namespace melorun;

namespace {

// Compile-time path from the build. The tests read the fixtures under it in place or copy them
// out, so nothing here writes into the source tree.
const QString kFixtures = QStringLiteral(MELORUN_FIXTURES_DIR);
const QString kSongFile = QStringLiteral("Hello Song - Nobody.mid");
// These factors go into karRenderCacheName below. They must equal what the tool itself renders
// with, or the expected file name would not appear and the waits for it would run out.
const QList<double> kUnity(8, 1.0);

// 24 bytes with a SoundFont's header and nothing a synthesizer can load.
QByteArray brokenSoundFont()
{
    // The explicit length is needed because the literal contains zero bytes; without it the array
    // would end after "RIFF\x10", 5 bytes. The sizes inside agree with each other: 0x10 is 16, the
    // 24 bytes less the first 8, and the LIST size of 4 covers just "INFO".
    return QByteArray("RIFF\x10\0\0\0sfbkLIST\x04\0\0\0INFO", 24);
}

// A failed ASSERT leaves only this helper, not the test that called it. The file is flushed and
// closed when `f` goes out of scope, so the bytes are on disk once the call returns.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString songPath() { return appDocumentsFolder("songs") + "/" + kSongFile; }

// One KAR song in the library, the given SoundFont files, the given choice.
void prepare(const QHash<QString, QByteArray>& fonts, const QString& chosen)
{
    QDir songs(appDocumentsFolder("songs"));
    // This removes the folder itself as well, so it has to be made again before the copy:
    // QFile::copy neither creates folders nor overwrites a file that is there.
    songs.removeRecursively();
    songs.mkpath(".");
    ASSERT_TRUE(QFile::copy(kFixtures + "/kar/MIDIOkFormat1-lyrics.mid", songPath()));
    QDir(soundFontsFolder()).removeRecursively();
    QDir().mkpath(soundFontsFolder());
    for (auto it = fonts.begin(); it != fonts.end(); ++it)
        writeBytes(soundFontsFolder() + "/" + it.key(), it.value());
    // Renders left by an earlier test or case would otherwise be counted by cachedRenders(), whose
    // exact contents the tests compare.
    QDir(privateCacheFolder("melorun_kar")).removeRecursively();
    // The tests call prepare before they start the tool, so the process comes up with this choice
    // of font already stored.
    writeFileAtomically(KioskController::settingsFile(),
                        QJsonDocument(QJsonObject{{"keypadVoice", false}, {"soundFont", chosen}}).toJson());
}

// The cache file of the one song rendered with that SoundFont file as it is now.
QString cacheFileFor(const QString& soundFont)
{
    // The name is worked out at the moment of the call, from the files on disk. After a font has
    // been replaced it must be asked for again, as ReplacingAFontUnderTheSameNameRendersAnew does.
    return privateCacheFolder("melorun_kar") + "/" +
           karRenderCacheName(songPath(), QFileInfo(songPath()).size(), 0.0, kUnity, 0, soundFont);
}

// File names without their folder. A cache folder that does not exist gives an empty list, which
// is what a run without any render expects.
QStringList cachedRenders() { return QDir(privateCacheFolder("melorun_kar")).entryList({"*.wav"}, QDir::Files); }

// A song plays while its render is still being written; the cache file
// appears when the render completes. The cached renders once `name` is there.
QStringList cachedRendersWith(const QString& name)
{
    (void)QTest::qWaitFor([&] { return cachedRenders().contains(name); }, 60000);
    // A timeout is not reported separately: the list then lacks `name` and the caller's comparison
    // fails, showing what was there instead. Returning the whole list also lets callers check that
    // no other render lies beside it.
    return cachedRenders();
}

class Tool : public HeadlessProcess {
public:
    // Starts the tool, queues the one song and waits until it plays; false
    // when it did not.
    bool playTheSong(int& from)
    {
        if (!start())
            return false;
        attach("home");
        qint64 songId = -1;
        // The first lists may come before the library holds the song, so the question is repeated,
        // with a pause of 50 ms, until exactly one song is listed. An id of -1 means not found yet
        // and ends the method with false after 200 attempts.
        for (int attempt = 0; attempt < 200 && songId < 0; ++attempt) {
            // Taken before the call, so that the wait looks only at lines from this attempt on.
            // Without it an earlier, still empty songsUpdated would be found again each time.
            const int mark = int(lines().size());
            call("home", "ready");
            const QJsonArray songs = waitForPush("home", "songsUpdated", 5000, mark).value("payload").toArray();
            if (songs.size() == 1)
                songId = songs[0].toObject().value("id").toInteger();
            else
                QTest::qWait(50);
        }
        if (songId < 0)
            return false;
        // Both waits below start from this one mark, so neither misses its push if the two come in
        // the other order. The caller gets the mark too and can search the log lines since the
        // song was queued.
        from = int(lines().size());
        call("home", "insertSelected", QJsonObject{{"songIds", QJsonArray{songId}}});
        karSong = waitForPush("home", "karSong", 20000, from).value("payload").toObject();
        // A clock push alone is not enough, as it may report a song that is not playing; only one
        // with `playing` set counts. An empty object means that none came within the minute.
        const QJsonObject clock = waitForLine(
            [](const QJsonObject& o) {
                return o.value("push").toString() == "karClock" && o.value("payload").toObject().value("playing").toBool();
            },
            60000, from);
        return !clock.isEmpty();
    }
    // Payload of the karSong push from the last playTheSong, kept so that a test can look at its
    // `error`. It is empty when no such push came in time, which by itself does not make
    // playTheSong return false.
    QJsonObject karSong;
};

} // namespace

// Each case starts from fresh folders with its own process and must end in the same place: the
// song plays and the single render in the cache is the built-in font's.
TEST(AssetsHeadless, AnUnloadableSoundFontNeverSilencesAKar)
{
    const QString builtIn = builtInSoundFontPath();
    ASSERT_TRUE(QFileInfo(builtIn).isFile()) << "the kiosk's own SoundFont is missing: " << builtIn.toStdString();
    struct Case {
        QString chosen; // "" plays the built-in font at once
        QString logged; // the font the log line names, if any
    };
    const Case cases[] = {
        {"", ""},                                                   // "broken.sf2" sorts first but is not chosen
        {"broken.sf2", soundFontsFolder() + "/broken.sf2"},         // the chosen font cannot be loaded
        {"gone.sf2", ""},                                           // the chosen file is not there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        // Zither.sf2 is a font that does load. If the tool fell back to just another installed
        // font instead of the built-in one, the render would carry a different cache name and the
        // comparison below would fail.
        prepare({{"broken.sf2", brokenSoundFont()}, {"Zither.sf2", bytesOf(QStringLiteral(MELORUN_TEST_SOUNDFONT))}}, c.chosen);
        Tool tool;
        int from = 0;
        ASSERT_TRUE(tool.playTheSong(from));
        EXPECT_EQ(tool.karSong.value("error").toString(), "");
        EXPECT_EQ(cachedRendersWith(QFileInfo(cacheFileFor(builtIn)).fileName()),
                  QStringList{QFileInfo(cacheFileFor(builtIn)).fileName()});
        QStringList failures;
        for (int i = from; i < tool.lines().size(); ++i)
            if (tool.lines()[i].contains("log"))
                failures << tool.lines()[i].value("log").toString();
        // filter() finds "SoundFont" anywhere in a log line, so these cases allow no mention of it
        // at all. contains() in the other branch needs one log line equal to the complete text,
        // path included, and tolerates other lines beside it.
        if (c.logged.isEmpty()) {
            EXPECT_EQ(failures.filter("SoundFont"), QStringList());
        } else {
            EXPECT_TRUE(failures.contains("SoundFont " + c.logged +
                                          " failed: The SoundFont could not be loaded. Playing with the built-in sound."))
                << failures.join('\n').toStdString();
        }
        EXPECT_EQ(tool.finish(), 0);
    }
}

TEST(AssetsHeadless, AKarFailsOnlyWhenTheBuiltInFontCannotBeLoadedEither)
{
    prepare({{"broken.sf2", brokenSoundFont()}}, "broken.sf2");
    QTemporaryDir dir;
    // Stands in for the built-in font through the start option below, so that both the chosen font
    // and the one it falls back to fail to load.
    writeBytes(dir.filePath("Own.sf2"), brokenSoundFont());
    Tool tool;
    // playTheSong is no use here: it starts the tool without options and waits for a playing
    // clock, while this song is expected to fail. Its steps are therefore repeated up to queueing
    // the song.
    ASSERT_TRUE(tool.start({"--built-in-sound-font=" + dir.filePath("Own.sf2")}));
    tool.attach("home");
    QJsonArray songs;
    for (int attempt = 0; attempt < 200 && songs.size() != 1; ++attempt) {
        const int mark = int(tool.lines().size());
        tool.call("home", "ready");
        songs = tool.waitForPush("home", "songsUpdated", 5000, mark).value("payload").toArray();
    }
    ASSERT_EQ(songs.size(), 1);
    const int from = int(tool.lines().size());
    tool.call("home", "insertSelected", QJsonObject{{"songIds", QJsonArray{songs[0].toObject().value("id")}}});
    // The wait needs only the opening words; the comparison then fixes the whole message, which
    // names no font file.
    EXPECT_EQ(tool.waitForLog("KAR playback failed: ", 20000, from).value("log").toString(),
              "KAR playback failed: The SoundFont could not be loaded.");
    // The failed attempt must not leave a .wav behind, since a later run could take it for a
    // finished render.
    EXPECT_TRUE(cachedRenders().isEmpty());
    EXPECT_EQ(tool.finish(), 0);
}

TEST(AssetsHeadless, ReplacingAFontUnderTheSameNameRendersAnew)
{
    const QByteArray font = bytesOf(QStringLiteral(MELORUN_TEST_SOUNDFONT));
    prepare({{"Mine.sf2", font}}, "Mine.sf2");
    const QString mine = soundFontsFolder() + "/Mine.sf2";
    QString first;
    {
        // The inner block ends the first process before the font is exchanged, so the second one
        // starts with the new file and the cache the first one left.
        Tool tool;
        int from = 0;
        ASSERT_TRUE(tool.playTheSong(from));
        first = cacheFileFor(mine);
        EXPECT_EQ(cachedRendersWith(QFileInfo(first).fileName()), QStringList{QFileInfo(first).fileName()});
        EXPECT_EQ(tool.finish(), 0);
    }
    // The same name and size, written again later: a corrected font.
    QFile::remove(mine);
    writeBytes(mine, font);
    QFile file(mine);
    // setFileTime works only on an open file, and ReadWrite opens it without cutting off its
    // contents. The hour added makes the time differ for certain, even where the file system
    // stores times coarsely; name, size and bytes stay equal, so only the time can change the
    // cache name.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
    file.close();
    Tool tool;
    int from = 0;
    ASSERT_TRUE(tool.playTheSong(from));
    const QString second = cacheFileFor(mine);
    EXPECT_NE(second, first);
    const QStringList renders = cachedRendersWith(QFileInfo(second).fileName());
    // The first render is still there beside the second: a new font version adds a file and does
    // not remove the old one.
    EXPECT_EQ(renders.size(), 2);
    EXPECT_TRUE(renders.contains(QFileInfo(second).fileName()));
    EXPECT_EQ(tool.finish(), 0);
}

TEST(AssetsHeadless, AFailedSoundFontDownloadLeavesTheGoodFontAsItWas)
{
    const QByteArray good = bytesOf(QStringLiteral(MELORUN_TEST_SOUNDFONT));
    prepare({{"Good.sf2", good}}, "Good.sf2");
    LoopbackHttpServer server;
    server.on("/files/broken.sf2", HttpReply::bytes(brokenSoundFont()));
    server.on("/files/text.sf2", HttpReply::bytes("not a SoundFont at all"));
    server.on("/files/good.sf2", HttpReply::bytes(good));
    HeadlessProcess tool;
    ASSERT_TRUE(tool.start());
    struct Case {
        QString name, path;
        QString error; // "" for a download that is added
    };
    // All cases share one process and one folder, so their effects add up. The first two aim at
    // the name of the installed font, the third at an unused name, and the last shows that a
    // proper download still works after three failures.
    const Case cases[] = {
        {"Good.sf2", "/files/broken.sf2", "The downloaded file is not a valid SoundFont."},
        {"Good.sf2", "/files/text.sf2", "The downloaded file is not a valid SoundFont."},
        {"Fresh.sf2", "/files/broken.sf2", "The downloaded file is not a valid SoundFont."},
        {"Second.sf2", "/files/good.sf2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.name + c.path).toStdString());
        const QJsonObject answer =
            tool.call("admin", "downloadSoundFont", QJsonObject{{"name", c.name}, {"url", server.url(c.path)}});
        if (c.error.isEmpty()) {
            EXPECT_EQ(answer.value("result").toString(), c.name);
        } else {
            EXPECT_EQ(answer.value("error").toObject().value("code").toString(), "FONT_DOWNLOAD_FAILED");
            EXPECT_EQ(answer.value("error").toObject().value("message").toString(), c.error);
        }
        // Compared inside EXPECT_TRUE so that a failure does not print both fonts in full.
        EXPECT_TRUE(bytesOf(soundFontsFolder() + "/Good.sf2") == good) << "the good font was changed";
    }
    // Hidden files are listed too, so a partial download left under a dot name would show up.
    // Fresh.sf2 must be absent because its only download failed.
    EXPECT_EQ(QDir(soundFontsFolder()).entryList(QDir::Files | QDir::Hidden), (QStringList{"Good.sf2", "Second.sf2"}));
    EXPECT_EQ(tool.finish(), 0);
}

TEST(AssetsHeadless, ImportsTakeOnlyWhatTheKioskCanUse)
{
    prepare({}, "");
    QDir(appDocumentsFolder("backgrounds")).removeRecursively();
    QTemporaryDir pc;
    // The upper-case ending checks that the file type is recognised regardless of case and that
    // the name is kept as it is.
    ASSERT_TRUE(QFile::copy(kFixtures + "/media/background_loop.mp4", pc.filePath("LOUD.MP4")));
    writeBytes(pc.filePath("notes.txt"), "not a video");
    ASSERT_TRUE(QFile::copy(QStringLiteral(MELORUN_TEST_SOUNDFONT), pc.filePath("Tim.sf2")));
    writeBytes(pc.filePath("broken.sf2"), brokenSoundFont());
    // Real SoundFont data under the wrong ending, the counterpart of broken.sf2, which has the
    // right ending and unusable contents.
    writeBytes(pc.filePath("Tim.sf2.txt"), bytesOf(QStringLiteral(MELORUN_TEST_SOUNDFONT)).left(4096));

    HeadlessProcess tool;
    ASSERT_TRUE(tool.start());
    // The answers have to be handed over before the import that asks for them. Each inner array is
    // the set of files picked in one dialog, here two for a single import.
    tool.send(QJsonObject{{"harness", "dialogs"}, {"answers", QJsonArray{QJsonArray{pc.filePath("LOUD.MP4"), pc.filePath("notes.txt")}}}});
    EXPECT_EQ(tool.call("admin", "importBackgrounds").value("result").toInt(), 1);
    EXPECT_EQ(QDir(appDocumentsFolder("backgrounds")).entryList(QDir::Files | QDir::Hidden), QStringList{"LOUD.MP4"});

    tool.send(QJsonObject{{"harness", "dialogs"},
                          {"answers", QJsonArray{QJsonArray{pc.filePath("broken.sf2"), pc.filePath("Tim.sf2"),
                                                            pc.filePath("Tim.sf2.txt")}}}});
    const QJsonObject imported = tool.call("admin", "importSoundFonts").value("result").toObject();
    EXPECT_EQ(imported.value("added").toInt(), 1);
    // The three picked files split into one added and two rejected, and `skipped` names the
    // rejected ones in the order they were picked.
    EXPECT_EQ(imported.value("rejected").toInt(), 2);
    EXPECT_EQ(imported.value("skipped").toArray(),
              (QJsonArray{QJsonObject{{"name", "broken.sf2"}, {"reason", "not a valid .sf2 file"}},
                          QJsonObject{{"name", "Tim.sf2.txt"}, {"reason", "not a valid .sf2 file"}}}));
    EXPECT_EQ(QDir(soundFontsFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"Tim.sf2"});
    EXPECT_EQ(tool.finish(), 0);
}

TEST(AssetsHeadless, ADownloadSavedUnderACleanedNameShowsInstalled)
{
    prepare({}, "");
    QDir(appDocumentsFolder("backgrounds")).removeRecursively();
    LoopbackHttpServer server;
    server.on("/files/clip", HttpReply::bytes(bytesOf(kFixtures + "/media/background_loop.mp4"), "video/mp4"));
    server.on("/files/font", HttpReply::bytes(bytesOf(QStringLiteral(MELORUN_TEST_SOUNDFONT))));
    server.on("/api/karaoke/backgrounds",
              HttpReply::json(QJsonDocument(QJsonObject{{"backgrounds", QJsonArray{QJsonObject{
                                                             {"name", "my clip?.mp4"}, {"size", 10},
                                                             {"download_url", server.url("/files/clip")}}}}})
                                  .toJson()));
    server.on("/api/karaoke/soundfonts",
              HttpReply::json(QJsonDocument(QJsonObject{{"soundfonts", QJsonArray{QJsonObject{
                                                             {"name", "piano #1.sf2"}, {"size", 10},
                                                             {"download_url", server.url("/files/font")}}}}})
                                  .toJson()));
    // Replaces the settings prepare wrote. It has to come after the server exists, whose address
    // it needs, and before the tool starts.
    writeFileAtomically(KioskController::settingsFile(),
                        QJsonDocument(QJsonObject{{"keypadVoice", false}, {"apiBaseUrl", server.url("/api")}}).toJson());
    HeadlessProcess tool;
    ASSERT_TRUE(tool.start());
    struct Case {
        const char *list, *download, *local, *saved;
    };
    // The characters ? and # in the server's names become underscores: "my clip?.mp4" is expected
    // as "my clip_.mp4" and "piano #1.sf2" as "piano _1.sf2".
    const Case cases[] = {
        {"listServerBackgrounds", "downloadBackground", "listBackgrounds", "my clip_.mp4"},
        {"listServerSoundFonts", "downloadSoundFont", "listSoundFonts", "piano _1.sf2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const QJsonObject row = tool.call("admin", c.list).value("result").toArray().first().toObject();
        EXPECT_EQ(row.value("fileName").toString(), c.saved);
        // The row goes back unchanged as the argument, so the download works from the same fields
        // the listing gave out.
        EXPECT_EQ(tool.call("admin", c.download, row).value("result").toString(), c.saved);
        // The next listing holds exactly the name the server row is matched by.
        QStringList names;
        for (const QJsonValue& local : tool.call("admin", c.local).value("result").toArray())
            names << local.toObject().value("name").toString();
        EXPECT_EQ(names, QStringList{row.value("fileName").toString()});
    }
    EXPECT_EQ(tool.finish(), 0);
}
