// The controller's server lists and downloads against a real HTTP server on
// 127.0.0.1: song runs, backgrounds and SoundFonts, the installer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <memory>

#include "base/clock.h"
#include "base/data_folders.h"
#include "base/errors.h"
#include "core/kiosk_controller.h"
#include "platform/file_ops.h"
#include "platform/services.h"
#include "platform/update_installer.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "support/sandbox.h"
#include "support/async.h"
#include "support/controller_probe.h"
#include "support/recording_channel.h"
#include "support/files.h"

using melorun::test::writeFile;
using melorun::test::readFile;

using namespace melorun;
using melorun::test::HttpReply;
using melorun::test::HttpRequestRecord;
using melorun::test::LoopbackHttpServer;
using melorun::test::awaitTask;

namespace {

// The length is given because the header holds NUL bytes: built from the plain literal, the array
// would end after "MThd". The 14 bytes are enough for the download check to take the content as a
// KAR/MIDI file, so most songs in these tests are served with exactly this body.
const QByteArray kMidi = QByteArray("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14);

// Gives each test a controller whose API address points at a loopback server, and records what the
// controller pushes. A typical test offers songs, hands them to the controller with
// setServerSongs, awaits downloadSongs, and then compares three views of the run: the answer map,
// the requests the server saw and the files on disk.
class ServerDownloads : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller = std::make_unique<KioskController>(ControllerOptions{false});
        // The scan has to end before the recorder is attached below. Several tests compare exact
        // counts of progress reports, and reports of a scan still running would be counted with
        // them.
        ControllerProbe::waitForStartupScan(*controller);
        // The base address ends in /api, so a call to karaoke/songs reaches the server as
        // /api/karaoke/songs. Song files lie outside that prefix, under /files/, which keeps the
        // two kinds of request apart.
        controller->settings().set(QStringLiteral("apiBaseUrl"), server.url(QStringLiteral("/api")));
        pushes.attach(controller->adminChannel(), QStringLiteral("admin"));
        // Each test starts with empty folders, also when all run in one process.
        for (const QString& folder : {controller->downloadFolder(), appDocumentsFolder(QStringLiteral("backgrounds")),
                                      appDocumentsFolder(QStringLiteral("soundfonts"))}) {
            // removeRecursively takes the folder itself away too, so it has to be made again
            // before a test writes into it or lists it.
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
        }
    }

    // A server song whose file the server offers at /files/<id>.
    ServerSong offer(qint64 id, const QString& fileName, const HttpReply& reply, const QString& mediaType = QStringLiteral("kar"))
    {
        // The path is built from the id alone, so two songs in one test need different ids even
        // when they share a file name; otherwise both would point at the same reply.
        const QString path = QStringLiteral("/files/%1").arg(id);
        server.on(path, reply);
        ServerSong song;
        song.id = id;
        song.title = QStringLiteral("Song %1").arg(id);
        song.fileName = fileName;
        song.mediaType = mediaType;
        song.downloadUrl = server.url(path);
        return song;
    }

    // Counts song file requests only; list and asset requests use other paths. Tests use it to
    // tell a song that was fetched from one that was skipped or refused beforehand, which the
    // answer map alone doesn't prove.
    int fileRequests() const
    {
        int count = 0;
        for (const HttpRequestRecord& r : server.requests())
            count += r.path.startsWith(QLatin1String("/files/")) ? 1 : 0;
        return count;
    }

    // Returns the payloads in the order they were pushed. An invalid QVariant among them stands
    // for the cleared display. Reports of reading the song folders come under the same push name,
    // so a test that wants the download's own reports has to look at the title.
    QList<QVariant> progress() const
    {
        QList<QVariant> list;
        for (const auto& p : pushes.pushes) {
            if (p.name == QLatin1String("downloadProgress"))
                list.append(p.payload);
        }
        return list;
    }

    // An invalid limit leaves the key out altogether, so the case without a limit sends a map
    // holding nothing but the ids.
    static QVariantMap args(const QList<qint64>& ids, const QVariant& limit = QVariant())
    {
        QVariantList list;
        for (qint64 id : ids)
            list.append(id);
        QVariantMap map{{QStringLiteral("ids"), list}};
        if (limit.isValid())
            map.insert(QStringLiteral("limit"), limit);
        return map;
    }

    // Turns the outcome of a call into a value that can be compared. No exception gives the code
    // NONE and a foreign exception gives OTHER with its text, so a wrong outcome shows up as a
    // readable mismatch instead of ending the test. The task must be awaited inside the callable,
    // because an exception thrown after a suspension only comes out there.
    static CommandError commandErrorOf(std::function<void()> call)
    {
        try {
            call();
        } catch (const CommandError& e) {
            return e;
        } catch (...) {
            return CommandError(QStringLiteral("OTHER"), errorText(std::current_exception()));
        }
        return CommandError(QStringLiteral("NONE"), QString());
    }

    // Declared first and therefore destroyed last: the controller, which may still hold
    // connections to it, goes before the server does.
    LoopbackHttpServer server;
    std::unique_ptr<KioskController> controller;
    test::PushRecorder pushes;
};

} // namespace

TEST_F(ServerDownloads, LoadServerSongsFetchesTheThreeMediaTypes)
{
    // One handler answers all three requests and picks the list by the media_type in the query. Id
    // 2 comes in both the kar and the mp3 list, which sets up the duplicate checked further down.
    server.on(QStringLiteral("/api/karaoke/songs"), [](const HttpRequestRecord& r) {
        const QString type = r.query.queryItemValue(QStringLiteral("media_type"));
        if (type == QLatin1String("kar"))
            return HttpReply::json(R"({"songs":[{"id":1,"title":"One"},{"id":2,"title":"Two"}]})");
        if (type == QLatin1String("mp3"))
            return HttpReply::json(R"({"songs":[{"id":2,"title":"Two again","is_ready":false}]})");
        // The book number is sent as a JSON number and expected back as the string "500731". The
        // artist and is_ready are left out to show their defaults, an empty string and true.
        return HttpReply::json(R"({"songs":[{"id":3,"title":"Three","song_book_number":500731,"size":9}]})");
    });
    const QVariantList rows = awaitTask(controller->loadServerSongs());
    // The answer keeps both entries of id 2: two kar rows, one mp3 row and one mp4 row make 4.
    // Only the controller's own list merges them, down to 3.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[3].toMap(), (QVariantMap{{"id", qint64(3)}, {"title", "Three"}, {"artist", ""},
                                            {"songBookNumber", "500731"}, {"isReady", true}, {"size", qint64(9)}}));
    QStringList types;
    for (const HttpRequestRecord& r : server.requests())
        types.append(r.query.queryItemValue(QStringLiteral("media_type")));
    // The order matters beyond the requests themselves: mp3 is read after kar, which is why the
    // mp3 entry of id 2 replaces the kar one.
    EXPECT_EQ(types, (QStringList{"kar", "mp3", "mp4"}));

    // One entry per id; the later one wins, in the place of the first.
    const QList<ServerSong> songs = controller->serverSongs();
    ASSERT_EQ(songs.size(), 3);
    EXPECT_EQ(songs[1].id, 2);
    EXPECT_EQ(songs[1].title, QStringLiteral("Two again"));
    EXPECT_EQ(songs[1].mediaType, QStringLiteral("mp3"));

    // A failure keeps the list of the last load.
    server.on(QStringLiteral("/api/karaoke/songs"), [](const HttpRequestRecord& r) {
        // Only the last of the three requests fails. By then two lists with song 7 have arrived,
        // so the check at the end also proves that a partly loaded result is not stored.
        if (r.query.queryItemValue(QStringLiteral("media_type")) == QLatin1String("mp4"))
            return HttpReply::html("<h1>Down</h1>", 500);
        return HttpReply::json(R"({"songs":[{"id":7}]})");
    });
    const CommandError e = commandErrorOf([&] { awaitTask(controller->loadServerSongs()); });
    EXPECT_EQ(e.code, QStringLiteral("SERVER_SONGS_FAILED"));
    EXPECT_EQ(e.message, QStringLiteral("Request failed: HTTP 500"));
    EXPECT_EQ(controller->serverSongs(), songs);
}

TEST_F(ServerDownloads, UnknownIdsSelectNothing)
{
    controller->setServerSongs({offer(1, QStringLiteral("a.kar"), HttpReply::bytes(kMidi))});
    // Two ways to select nothing: an id the controller's list doesn't hold, and arguments without
    // any ids. Both end in the same error.
    for (const QVariantMap& a : {args({99}), QVariantMap()}) {
        const CommandError e = commandErrorOf([&] { awaitTask(controller->downloadSongs(a)); });
        EXPECT_EQ(e.code, QStringLiteral("NO_SELECTION"));
        EXPECT_EQ(e.message, QStringLiteral("Select at least one server song to download."));
    }
    // The selection is refused before anything starts, so there is neither a request nor a
    // progress report that would have to be cleared again.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(pushes.pushes.isEmpty());
}

TEST_F(ServerDownloads, LimitKeepsSongsFromTheFront)
{
    // Pairs a limit with the number of songs it should leave of five. A fraction is cut off, so
    // 2.9 gives 2. Zero, no limit and a limit above the selection leave all five, and so does the
    // string "2", since text is not taken as a number here.
    const struct {
        QVariant limit;
        int handled;
    } cases[] = {{qint64(2), 2}, {2.9, 2}, {qint64(0), 5}, {qint64(5), 5}, {qint64(9), 5}, {QVariant(), 5},
                 {QStringLiteral("2"), 5}};
    int run = 0;
    for (const auto& c : cases) {
        QList<ServerSong> songs;
        QList<qint64> ids;
        for (int i = 0; i < 5; ++i) {
            // Ids and file names both carry the run number, for example ids 20 to 24 in the third
            // run. Without that, files saved by an earlier case would be found in the download
            // folder and skipped, and the counts would be off.
            const qint64 id = run * 10 + i;
            songs.append(offer(id, QStringLiteral("Run %1 Song %2.kar").arg(run).arg(i), HttpReply::bytes(kMidi)));
            ids.append(id);
        }
        // Advanced before the download, which is why the file check at the end of the loop uses
        // run - 1.
        ++run;
        controller->setServerSongs(songs);
        // The server keeps its record across all cases, so each case counts from what was there
        // before it.
        const int before = fileRequests();
        const QVariantMap answer = awaitTask(controller->downloadSongs(args(ids, c.limit)));
        // "requested" is the number left after the limit, not the size of the selection: five ids
        // with a limit of 2 answer 2.
        EXPECT_EQ(answer.value("requested").toLongLong(), c.handled) << c.limit.toString().toStdString();
        EXPECT_EQ(answer.value("downloaded").toLongLong(), c.handled);
        EXPECT_EQ(fileRequests() - before, c.handled);
        // The first songs of the selection are the ones fetched.
        EXPECT_TRUE(QFile::exists(controller->downloadFolder() + QStringLiteral("/Run %1 Song 1.kar").arg(run - 1)));
    }
}

TEST_F(ServerDownloads, SavesUnderTheNumberAndTheCleanNameOnce)
{
    // The book number is put in front of the name, giving "500731 - My Song - Artist.kar". The
    // second song has no number set, but its file name carries one, and with the underscores
    // turned into spaces it arrives at the same name.
    ServerSong numbered = offer(1, QStringLiteral("My Song - Artist.kar"), HttpReply::bytes(kMidi));
    numbered.songBookNumber = QStringLiteral("500731");
    // Another song that ends up with the same name is not fetched alongside.
    ServerSong same = offer(2, QStringLiteral("500731_My_Song_-_Artist.kar"), HttpReply::bytes(kMidi));
    controller->setServerSongs({numbered, same});

    // The second song counts as skipped, not as failed, and is listed under the cleaned name that
    // both share rather than the name the server gave it.
    const QVariantMap answer = awaitTask(controller->downloadSongs(args({1, 2})));
    EXPECT_EQ(answer, (QVariantMap{{"requested", qint64(2)}, {"downloaded", qint64(1)}, {"skipped", qint64(1)},
                                   {"failed", qint64(0)}, {"stopped", false}, {"failures", QVariantList{}},
                                   {"skippedFiles", QVariantList{"500731 - My Song - Artist.kar"}}}));
    EXPECT_EQ(readFile(controller->downloadFolder() + QStringLiteral("/500731 - My Song - Artist.kar")), kMidi);
    EXPECT_EQ(fileRequests(), 1);
}

// A song is already there when a file of its name is in the library (any
// folder) or in the download folder on disk, names compared as the file
// system compares them; it is skipped without a request.
TEST_F(ServerDownloads, ANameThatIsThereIsSkippedAsTheFileSystemComparesNames)
{
    // Only the file name decides. The path lies outside the download folder and no such file is
    // created, so this song can be recognised through the library list alone.
    LocalSong inLibrary;
    inLibrary.path = QStringLiteral("/elsewhere/500731 - My Song - Artist.kar");
    inLibrary.fileName = QStringLiteral("500731 - My Song - Artist.kar");
    ControllerProbe::setLocalSongs(*controller, {inLibrary});
    // Copied in since the library was last read.
    writeFile(controller->downloadFolder() + QStringLiteral("/Copied - In.kar"), "MThd the operator's");

    ServerSong song = offer(1, QStringLiteral("My Song - Artist.kar"), HttpReply::bytes(kMidi));
    song.songBookNumber = QStringLiteral("500731");
    // Differs from the first song only in upper and lower case, so whether it counts as the same
    // name depends on the platform's file system.
    ServerSong otherCase = offer(2, QStringLiteral("my song - artist.kar"), HttpReply::bytes(kMidi));
    otherCase.songBookNumber = QStringLiteral("500731");
    controller->setServerSongs({song, otherCase, offer(3, QStringLiteral("Copied - In.kar"), HttpReply::bytes(kMidi))});
    const QVariantMap answer = awaitTask(controller->downloadSongs(args({1, 2, 3})));
    // Where case is ignored, all 3 songs are skipped and none is fetched. Where it counts, "my
    // song" is a name of its own: 2 are skipped and 3 - 2 = 1 is downloaded with one request.
    const qint64 sameForTheFileSystem = kFileNamesIgnoreCase ? 3 : 2;
    EXPECT_EQ(answer.value("skipped").toLongLong(), sameForTheFileSystem);
    EXPECT_EQ(answer.value("downloaded").toLongLong(), 3 - sameForTheFileSystem);
    EXPECT_EQ(fileRequests(), 3 - sameForTheFileSystem);
    // The file on disk keeps its own content, which differs from kMidi on purpose so that an
    // overwrite would be noticed.
    EXPECT_EQ(readFile(controller->downloadFolder() + QStringLiteral("/Copied - In.kar")), QByteArray("MThd the operator's"));
    QStringList skipped;
    for (const QVariant& name : answer.value("skippedFiles").toList())
        skipped.append(name.toString());
    skipped.sort();
    EXPECT_TRUE(skipped.contains("Copied - In.kar") && skipped.contains("500731 - My Song - Artist.kar"))
        << skipped.join(", ").toStdString();
}

// Songs of one name in one run are decided by the one fetched: skipped as
// there when it was saved, failed with it when it failed. A folder of the
// song's name is no song.
TEST_F(ServerDownloads, SongsOfTheSameNameShareTheFetchedOnesOutcome)
{
    // A directory occupies the name that song 3 would be saved under. It must not count as a song
    // that is already there, and it must not be replaced either.
    QDir().mkpath(controller->downloadFolder() + QStringLiteral("/Folder Song.kar"));
    controller->setServerSongs({
        offer(1, QStringLiteral("Twice.kar"), HttpReply::html("<p>down</p>", 500)),
        offer(2, QStringLiteral("Twice.kar"), HttpReply::bytes(kMidi)),
        offer(3, QStringLiteral("Folder Song.kar"), HttpReply::bytes(kMidi)),
        offer(4, QStringLiteral("Once.kar"), HttpReply::bytes(kMidi)),
        offer(5, QStringLiteral("Once.kar"), HttpReply::bytes(kMidi)),
    });
    // The five songs split up like this: both "Twice" songs fail together, "Folder Song" fails on
    // the directory, and of the two "Once" songs one is downloaded and the other skipped. That
    // makes 1 downloaded, 1 skipped and 3 failed.
    const QVariantMap answer = awaitTask(controller->downloadSongs(args({1, 2, 3, 4, 5})));
    EXPECT_EQ(answer.value("downloaded").toLongLong(), 1);
    EXPECT_EQ(answer.value("skipped").toLongLong(), 1);
    EXPECT_EQ(answer.value("failed").toLongLong(), 3);
    EXPECT_EQ(answer.value("skippedFiles").toList(), QVariantList{"Once.kar"});
    // Failures are listed in the order the downloads end in. Sorting them into a map by title
    // makes the comparison independent of that order.
    QMap<QString, QString> reasons;
    for (const QVariant& f : answer.value("failures").toList())
        reasons.insert(f.toMap().value("title").toString(), f.toMap().value("error").toString());
    EXPECT_EQ(reasons.keys(), (QStringList{"Song 1", "Song 2", "Song 3"}));
    // Song 2 was never fetched by itself, so it reports the error text of song 1.
    EXPECT_EQ(reasons.value("Song 2"), reasons.value("Song 1"));
    EXPECT_TRUE(reasons.value("Song 3").contains("Folder Song.kar")) << reasons.value("Song 3").toStdString();
    EXPECT_TRUE(QFileInfo(controller->downloadFolder() + QStringLiteral("/Folder Song.kar")).isDir());
    // The reply offered for song 2 was a good file, yet it is not used as a second try for the
    // name.
    EXPECT_FALSE(QFile::exists(controller->downloadFolder() + QStringLiteral("/Twice.kar")));
}

TEST_F(ServerDownloads, BadSongFilesAreCountedFailedAndLeaveNothing)
{
    const QString folder = controller->downloadFolder();
    // Each song fails for a different reason except song 5: its content isn't MIDI either, but the
    // KAR/MIDI check is not applied to mp4 files, so it is saved as it came.
    controller->setServerSongs({
        offer(1, QStringLiteral("riff.kar"), HttpReply::bytes("RIFF\x10\0\0\0WAVE")),
        offer(2, QStringLiteral("page.kar"), HttpReply::html("<html>Log in</html>")),
        offer(3, QStringLiteral(".."), HttpReply::bytes(kMidi)),
        offer(4, QStringLiteral("readme.txt"), HttpReply::bytes(kMidi)),
        offer(5, QStringLiteral("good.mp4"), HttpReply::bytes("not checked", "video/mp4"), QStringLiteral("mp4")),
        // Control characters in the server's name: refused before any file exists.
        offer(6, QStringLiteral("nul") + QChar(0) + QStringLiteral(".kar"), HttpReply::bytes(kMidi)),
        offer(7, QStringLiteral("bell\a.kar"), HttpReply::bytes(kMidi)),
        offer(8, QStringLiteral("tab\tname.kar"), HttpReply::bytes(kMidi)),
    });
    // All eight are requested in one run to show that single failures don't hold up the good one.
    // Seven failures also stay below the ten in a row that would end the run.
    QVariantMap answer = awaitTask(controller->downloadSongs(args({1, 2, 3, 4, 5, 6, 7, 8})));
    // Five of the seven failed songs are named, each with its reason (which five
    // depends on the order the downloads end in).
    QMap<QString, QString> reasons;
    for (const QVariant& f : answer.value("failures").toList())
        reasons.insert(f.toMap().value("title").toString(), f.toMap().value("error").toString());
    EXPECT_EQ(reasons.size(), 5);
    const QStringList failedTitles{"Song 1", "Song 2", "Song 3", "Song 4", "Song 6", "Song 7", "Song 8"};
    for (auto it = reasons.cbegin(); it != reasons.cend(); ++it) {
        EXPECT_TRUE(failedTitles.contains(it.key())) << it.key().toStdString();
        EXPECT_FALSE(it.value().isEmpty()) << it.key().toStdString();
    }
    // The reason can only be compared if this song made it into the five that are named, hence the
    // condition here and for song 2.
    if (reasons.contains("Song 1")) {
        EXPECT_EQ(reasons.value("Song 1"), "Download failed: file is not a valid KAR/MIDI file.");
    }
    if (reasons.contains("Song 2")) {
        EXPECT_EQ(reasons.value("Song 2"), "Download failed: the server did not send the file.");
    }
    // The list of failures varies from run to run, so it is taken out and the remaining fields are
    // compared as a whole.
    answer.remove("failures");
    EXPECT_EQ(answer, (QVariantMap{{"requested", qint64(8)}, {"downloaded", qint64(1)}, {"skipped", qint64(0)},
                                   {"failed", qint64(7)}, {"stopped", false}, {"skippedFiles", QVariantList{}}}));
    // Hidden files are listed as well, so a partial download left under a hidden name would also
    // fail this check.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("good.mp4")});
    // Names that cannot be written are refused before any request.
    EXPECT_EQ(fileRequests(), 3);
}

TEST_F(ServerDownloads, StopsAfterTenFailuresInARow)
{
    QList<ServerSong> songs;
    QList<qint64> ids;
    // Fifteen songs are more than the limit of ten failures plus the two that may still be under
    // way, so a run that didn't stop would show in the number of requests.
    for (qint64 id = 1; id <= 15; ++id) {
        songs.append(offer(id, QStringLiteral("bad %1.kar").arg(id), HttpReply::bytes("RIFF\x10\0\0\0WAVE")));
        ids.append(id);
    }
    controller->setServerSongs(songs);

    // Here the command throws instead of answering with counts. What the run did can therefore
    // only be read from the server's record and the progress reports.
    const CommandError e = commandErrorOf([&] { awaitTask(controller->downloadSongs(args(ids))); });
    EXPECT_EQ(e.code, QStringLiteral("DOWNLOAD_FAILED"));
    EXPECT_EQ(e.message, QStringLiteral("Too many failed downloads in a row. Last error: Download failed: file is not a "
                                        "valid KAR/MIDI file."));
    // The three workers stop taking songs at the tenth failure; songs already
    // being fetched finish.
    EXPECT_GE(fileRequests(), 10);
    // When one worker reports the tenth failure, each of the other two may hold one more song: 10
    // + 2 = 12 at most.
    EXPECT_LE(fileRequests(), 12);
    EXPECT_TRUE(QDir(controller->downloadFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // Before the answer: the final report, then the cleared display.
    const QList<QVariant> reports = progress();
    // Each match overwrites the index, so after the loop it points at the last report of the
    // download itself, with the clearing push and the folder scan behind it.
    qsizetype finalIndex = -1;
    for (qsizetype i = 0; i < reports.size(); ++i) {
        if (reports[i].toMap().value("title") == QLatin1String("Downloading Songs"))
            finalIndex = i;
    }
    ASSERT_GE(finalIndex, 0);
    const QVariantMap last = reports[finalIndex].toMap();
    // Every fetched song failed, so handled, failed and requested are the same number, somewhere
    // from 10 to 12. The total stays at 15 although the run ended early.
    EXPECT_EQ(last.value("current").toLongLong(), fileRequests());
    EXPECT_EQ(last.value("failed").toLongLong(), fileRequests());
    EXPECT_EQ(last.value("total").toLongLong(), 15);
    EXPECT_EQ(last.value("currentTitle").toString(), QString());
    ASSERT_GT(reports.size(), finalIndex + 1);
    EXPECT_FALSE(reports[finalIndex + 1].isValid());
    // Then the library was read again before the failure was answered.
    ASSERT_GT(reports.size(), finalIndex + 2);
    EXPECT_EQ(reports[finalIndex + 2].toMap().value("title").toString(), QStringLiteral("Reading song folders"));
}

TEST_F(ServerDownloads, ProgressIsThrottledAndEndsWithAFinalReport)
{
    // With the clock standing still no interval ever passes, so the reports for songs one to four
    // are held back and the sequence of pushes becomes predictable.
    FakeClock clock; // time stands still: only the last song and the final report go out
    setCurrentClock(&clock);
    QList<ServerSong> songs;
    for (qint64 id = 1; id <= 5; ++id)
        songs.append(offer(id, QStringLiteral("s%1.kar").arg(id), HttpReply::bytes(kMidi)));
    controller->setServerSongs(songs);
    awaitTask(controller->downloadSongs(args({1, 2, 3, 4, 5})));
    // Taken back before the first ASSERT. A failing ASSERT returns from the test at once and would
    // otherwise leave the global pointer aimed at a clock that no longer exists.
    setCurrentClock(nullptr);

    QList<QVariant> reports = progress();
    // At least four pushes: the start, the last song, the final report and the cleared display.
    // More may follow when the library is read again.
    ASSERT_GE(reports.size(), 4);
    // The run shows from its start.
    EXPECT_EQ(reports.takeFirst().toMap(),
              (QVariantMap{{"title", "Downloading Songs"}, {"current", qint64(0)}, {"total", qint64(5)},
                           {"downloaded", qint64(0)}, {"skipped", qint64(0)}, {"failed", qint64(0)},
                           {"currentTitle", ""}}));
    // takeFirst has removed the start report, so index 0 is now the last song. It goes out despite
    // the throttle, and its title tells it from the final report, which has the same count but an
    // empty currentTitle.
    const QVariantMap lastSong = reports[0].toMap();
    EXPECT_EQ(lastSong.value("current").toLongLong(), 5);
    EXPECT_FALSE(lastSong.value("currentTitle").toString().isEmpty());
    EXPECT_EQ(reports[1].toMap(),
              (QVariantMap{{"title", "Downloading Songs"}, {"current", qint64(5)}, {"total", qint64(5)},
                           {"downloaded", qint64(5)}, {"skipped", qint64(0)}, {"failed", qint64(0)},
                           {"currentTitle", ""}}));
    EXPECT_FALSE(reports[2].isValid());
}

// Songs that arrive within one interval of the last report still show when
// the interval ends, while the next files are still on their way.
TEST_F(ServerDownloads, SongsHandledInABurstShowWhenTheIntervalEnds)
{
    FakeClock clock;
    setCurrentClock(&clock);
    HttpLimits limits = fileDownloadLimits();
    // The idle limit runs on the fake clock in this test. The steps before the large files are
    // meant to give up add up to 249 + 1 + 1000 = 1250 ms, well below 5000, so they stay under way
    // until the clock is moved past the limit on purpose.
    limits.idleMs = 5000;
    controller->setDownloadLimits(limits);
    // The body is 10014 bytes long and stalls early on, so these downloads neither complete nor
    // fail until the idle limit is reached.
    HttpReply slow = HttpReply::bytes(kMidi + QByteArray(10000, '\0'));
    slow.stallAfter = 20;
    QList<ServerSong> songs;
    for (qint64 id = 1; id <= 3; ++id)
        songs.append(offer(id, QStringLiteral("quick %1.kar").arg(id), HttpReply::bytes(kMidi)));
    for (qint64 id = 4; id <= 6; ++id)
        songs.append(offer(id, QStringLiteral("large %1.kar").arg(id), slow));
    controller->setServerSongs(songs);

    // The task starts running when it is called and is kept without being awaited, so the test can
    // look at the run while it is in progress.
    QCoro::Task<QVariantMap> run = controller->downloadSongs(args({1, 2, 3, 4, 5, 6}));
    // The three quick files are in and the large ones on their way, all
    // within the first interval: only the start has been reported.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileRequests() == 6; }, 10000));
    // A request alone doesn't mean that the song was handled, so the files themselves are waited
    // for too.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QDir(controller->downloadFolder()).entryList({"quick*.kar"}, QDir::Files).size() == 3; }, 10000));
    // qWait lets real time pass and events run while the fake clock stands still. A report sent
    // too early would get its chance to appear here.
    QTest::qWait(50);
    ASSERT_EQ(progress().size(), 1);
    EXPECT_EQ(progress().first().toMap().value("current"), qint64(0));

    // The interval is 250 ms. At 249 nothing may go out yet; one more millisecond completes it and
    // releases a single report for all three songs handled in between.
    clock.advance(249);
    QTest::qWait(20);
    EXPECT_EQ(progress().size(), 1) << "at most one report per interval";
    clock.advance(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress().size() == 2; }, 2000));
    const QVariantMap burst = progress().last().toMap();
    EXPECT_EQ(burst.value("current"), qint64(3));
    EXPECT_EQ(burst.value("downloaded"), qint64(3));
    EXPECT_EQ(burst.value("total"), qint64(6));
    EXPECT_TRUE(burst.value("currentTitle").toString().startsWith("Song ")) << burst.value("currentTitle").toString().toStdString();
    // Nothing more was handled: no report is owed.
    clock.advance(1000);
    QTest::qWait(20);
    EXPECT_EQ(progress().size(), 2);

    // The large files give up; the run ends with its final report and the
    // cleared display, and no interim report after them.
    clock.advance(limits.idleMs);
    // A task can only be moved, not copied, so it is handed over to be awaited here.
    const QVariantMap answer = awaitTask(std::move(run));
    EXPECT_EQ(answer.value("downloaded"), qint64(3));
    EXPECT_EQ(answer.value("failed"), qint64(3));
    // The run is over by now. Moving the clock on once more would bring out a report from a timer
    // that was left running.
    clock.advance(1000);
    QTest::qWait(20);
    setCurrentClock(nullptr);
    const QList<QVariant> reports = progress();
    qsizetype finalIndex = -1;
    for (qsizetype i = 0; i < reports.size(); ++i) {
        if (reports[i].toMap().value("title") == QLatin1String("Downloading Songs"))
            finalIndex = i;
    }
    // Index 0 is the start and 1 the burst, so the final report can come third at the earliest.
    ASSERT_GE(finalIndex, 2);
    EXPECT_EQ(reports[finalIndex].toMap().value("current"), qint64(6));
    ASSERT_GT(reports.size(), finalIndex + 1);
    EXPECT_FALSE(reports[finalIndex + 1].isValid());
}

TEST_F(ServerDownloads, CancelStopsARunEvenWhenBodiesStall)
{
    HttpLimits limits = fileDownloadLimits();
    // No fake clock is set here, so this is real time. The short limit keeps the wait for the
    // stalled bodies to a fraction of a second.
    limits.idleMs = 300;
    controller->setDownloadLimits(limits);
    HttpReply stalled = HttpReply::bytes(kMidi + QByteArray(10000, '\0'));
    stalled.stallAfter = 20;
    QList<ServerSong> songs;
    for (qint64 id = 1; id <= 6; ++id)
        songs.append(offer(id, QStringLiteral("slow %1.kar").arg(id), stalled));
    controller->setServerSongs(songs);

    // The run has to be under way before the cancel: by the time the call returns it has reported
    // its start, and the cancel then meets downloads that cannot complete.
    QCoro::Task<QVariantMap> run = controller->downloadSongs(args({1, 2, 3, 4, 5, 6}));
    awaitTask(controller->cancelDownload());
    // Exactly two pushes, the start and the clearing. The display is cleared while the run itself
    // has not been awaited yet.
    ASSERT_EQ(progress().size(), 2);
    EXPECT_EQ(progress().first().toMap().value("current"), qint64(0)); // the run showed from its start
    EXPECT_FALSE(progress().last().isValid()); // the cancel clears the display at once
    QVariantMap answer = awaitTask(std::move(run));
    // take reads the list and removes it from the answer in one go, which leaves only fixed values
    // for the comparison below.
    EXPECT_EQ(answer.take("failures").toList().size(), 3);
    // The three songs being fetched count as failed. The other three were never begun and appear
    // in no count, so 0 + 0 + 3 stays below the 6 requested; "stopped" accounts for the
    // difference.
    EXPECT_EQ(answer, (QVariantMap{{"requested", qint64(6)}, {"downloaded", qint64(0)}, {"skipped", qint64(0)},
                                   {"failed", qint64(3)}, {"stopped", true}, {"skippedFiles", QVariantList{}}}));
    EXPECT_EQ(fileRequests(), 3);
    EXPECT_TRUE(QDir(controller->downloadFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ServerDownloads, AssetsAreSavedUnderSafeNames)
{
    const QString folder = appDocumentsFolder(QStringLiteral("backgrounds"));
    // One address serves all the cases, which shows that the saved name comes from the "name"
    // field and not from the address.
    server.on(QStringLiteral("/bg/clip.mp4"), HttpReply::bytes("video", "video/mp4"));
    // A case holds either a saved name or an error, with the other one null. The ending is
    // compared without regard to case and kept as written; folder parts are dropped for both kinds
    // of slash; "?" becomes "_". A bare "mp4" is refused because the dot belongs to the ending.
    const struct {
        const char* name;
        const char* saved;
        const char* error;
    } cases[] = {
        {"clip 1.MP4", "clip 1.MP4", nullptr},
        {"my/clip?.mp4", "clip_.mp4", nullptr},
        {"..\\..\\up.mp4", "up.mp4", nullptr},
        {"clip.mov", nullptr, "Not a .mp4 file."},
        {"mp4", nullptr, "Not a .mp4 file."},
    };
    for (const auto& c : cases) {
        const QVariantMap a{{"name", QString::fromUtf8(c.name)}, {"size", qint64(5)}, {"url", server.url("/bg/clip.mp4")}};
        if (c.saved) {
            const QString saved = awaitTask(controller->downloadServerAsset(
                a, folder, QStringLiteral(".mp4"), QStringLiteral("BACKGROUND_DOWNLOAD_FAILED"), false, true));
            EXPECT_EQ(saved, QString::fromUtf8(c.saved));
            EXPECT_EQ(readFile(folder + QLatin1Char('/') + saved), QByteArray("video"));
        } else {
            const CommandError e = commandErrorOf([&] {
                awaitTask(controller->downloadServerAsset(a, folder, QStringLiteral(".mp4"),
                                                         QStringLiteral("BACKGROUND_DOWNLOAD_FAILED"), false, true));
            });
            EXPECT_EQ(e.code, QStringLiteral("BACKGROUND_DOWNLOAD_FAILED"));
            EXPECT_EQ(e.message, QString::fromUtf8(c.error));
        }
    }
    // Three requests for five cases: a name with the wrong ending is refused before anything is
    // fetched.
    EXPECT_EQ(server.requestCount(QStringLiteral("/bg/clip.mp4")), 3);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), (QStringList{"clip 1.MP4", "clip_.mp4", "up.mp4"}));
}

TEST_F(ServerDownloads, SoundFontsAreCheckedAfterTheDownload)
{
    const QString folder = appDocumentsFolder(QStringLiteral("soundfonts"));
    server.on(QStringLiteral("/sf/real.sf2"), HttpReply::bytes(readFile(QStringLiteral(MELORUN_TEST_SOUNDFONT))));
    // Starts with RIFF like a SoundFont but carries WAVE as its form type, so a check of the first
    // four bytes alone would accept it. The length is given because of the NUL bytes: 4 + 4 + 4 +
    // 4 = 16.
    server.on(QStringLiteral("/sf/fake.sf2"), HttpReply::bytes(QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16)));
    // Returns the task without awaiting it, so that the failing cases can await it inside
    // commandErrorOf.
    auto download = [&](const QString& name, const QString& url) {
        return controller->downloadServerAsset(QVariantMap{{"name", name}, {"url", url}}, folder, QStringLiteral(".sf2"),
                                               QStringLiteral("FONT_DOWNLOAD_FAILED"), true, false);
    };

    EXPECT_EQ(awaitTask(download(QStringLiteral("Real.sf2"), server.url("/sf/real.sf2"))), QStringLiteral("Real.sf2"));
    EXPECT_TRUE(isSoundFontFile(folder + QStringLiteral("/Real.sf2")));

    CommandError e = commandErrorOf([&] { awaitTask(download(QStringLiteral("Fake.sf2"), server.url("/sf/fake.sf2"))); });
    EXPECT_EQ(e.code, QStringLiteral("FONT_DOWNLOAD_FAILED"));
    EXPECT_EQ(e.message, QStringLiteral("The downloaded file is not a valid SoundFont."));
    // The content can only be judged once it has arrived, so a rejected font must not stay behind
    // under its final name.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Fake.sf2")));

    // An answer pointing at a local file is refused; nothing is copied.
    e = commandErrorOf([&] {
        // Real.sf2 was saved above and is a valid font. The refusal can therefore come neither
        // from an absent file nor from the font check, only from the kind of address.
        awaitTask(download(QStringLiteral("Copy.sf2"), QUrl::fromLocalFile(folder + QStringLiteral("/Real.sf2")).toString()));
    });
    EXPECT_EQ(e.code, QStringLiteral("FONT_DOWNLOAD_FAILED"));
    EXPECT_EQ(e.message, QStringLiteral("Only http and https addresses can be fetched, not \"file:\" addresses."));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Copy.sf2")));
}

TEST_F(ServerDownloads, ListServerAssetsAnswersNameSizeAndUrl)
{
    // The second entry has neither a name nor an address and is left out of the answer. The size
    // 3.5 is cut to 3, and the name is used for both "name" and "fileName".
    server.on(QStringLiteral("/api/karaoke/soundfonts"),
              HttpReply::json(R"({"soundfonts":[{"name":"a.sf2","size":3.5,"download_url":"http://x/a.sf2"},{"size":1}]})"));
    const QVariantList rows = awaitTask(controller->listServerAssets(QStringLiteral("karaoke/soundfonts"),
                                                                    QStringLiteral("soundfonts"),
                                                                    QStringLiteral("SERVER_FONTS_FAILED")));
    EXPECT_EQ(rows, (QVariantList{QVariantMap{
                        {"name", "a.sf2"}, {"fileName", "a.sf2"}, {"size", qint64(3)}, {"url", "http://x/a.sf2"}}}));

    // An address made only of spaces counts as not set. The error still carries the code passed in
    // by the caller, which lets each list report its own failure.
    controller->settings().set(QStringLiteral("apiBaseUrl"), QStringLiteral("   "));
    const CommandError e = commandErrorOf([&] {
        awaitTask(controller->listServerAssets(QStringLiteral("karaoke/backgrounds"), QStringLiteral("backgrounds"),
                                              QStringLiteral("SERVER_BACKGROUNDS_FAILED")));
    });
    EXPECT_EQ(e.code, QStringLiteral("SERVER_BACKGROUNDS_FAILED"));
    EXPECT_EQ(e.message, QStringLiteral("API Base URL is required."));
}

namespace {

// Records what the update command asks of the platform.
class RecordingInstaller : public UpdateInstaller {
public:
    // The path and publisher are taken by value, so the coroutine owns them for as long as it
    // runs. Because of co_return the refusal is not thrown at the call itself; it comes out when
    // the task is awaited.
    QCoro::Task<void> verify(QString path, QString publisher) override
    {
        calls.append(QStringLiteral("verify"));
        verifiedPath = path;
        verifiedPublisher = publisher;
        // Noted at this moment because the file may be gone by the time a test looks: after a
        // refusal it is removed.
        existedWhenVerified = QFile::exists(path);
        if (!accept)
            throw StateError(QStringLiteral("The installer could not be verified: it is signed by \"Someone\"."));
        co_return;
    }
    // Joins the same list as verify, so the list shows the order of the calls as well as the path
    // that was opened.
    void open(QString path) override { calls.append(QStringLiteral("open ") + path); }

    bool accept = true;
    QStringList calls;
    QString verifiedPath;
    QString verifiedPublisher;
    bool existedWhenVerified = false;
};

// Extends the download fixture with a temporary folder of its own, so a test can see exactly what
// an update leaves behind.
class UpdateDownload : public ServerDownloads {
protected:
    void SetUp() override
    {
        ServerDownloads::SetUp();
        // On Unix, Qt takes its temporary path from TMPDIR. The folder tmp was created with the
        // fixture, before this change, so it doesn't lie inside itself.
        qputenv("TMPDIR", tmp.path().toUtf8());
        // Two addresses for the same content: one ends in .MSI in capitals, the other has no
        // ending at all. The name of the saved installer depends on that.
        server.on(QStringLiteral("/dl/Setup.MSI"), HttpReply::bytes("MZ installer"));
        server.on(QStringLiteral("/dl/latest"), HttpReply::bytes("MZ installer"));
    }
    void TearDown() override
    {
        // The service registry is shared by the whole process. An installer left in it would also
        // serve later tests, among them the one that relies on none being provided.
        PlatformServices::instance().remove<UpdateInstaller>();
        // tmp is deleted with the fixture, so the variable must not go on pointing at it.
        qunsetenv("TMPDIR");
    }
    // Lists folders as well as files, because the installer is saved in a folder of its own and an
    // empty one left behind should count too.
    QStringList leftInTemp() const { return QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    QTemporaryDir tmp;
};

} // namespace

TEST_F(UpdateDownload, VerifiesTheInstallerBeforeOpeningIt)
{
    // Shared with the registry, so the test can still read the recorded calls after the command
    // has used the installer.
    auto installer = std::make_shared<RecordingInstaller>();
    PlatformServices::instance().provide<UpdateInstaller>(QStringLiteral("updateInstaller"), installer);
    controller->settings().set(QStringLiteral("updateUrl"), server.url(QStringLiteral("/dl/Setup.MSI")));

    const QVariantMap answer = awaitTask(controller->downloadAndInstallUpdate());
    EXPECT_EQ(answer, (QVariantMap{{"message", "Update downloaded. The installer was opened."}}));
    ASSERT_EQ(installer->calls.size(), 2);
    EXPECT_EQ(installer->calls[0], QStringLiteral("verify"));
    // The opened path must be the very one that was verified; checking one file and opening
    // another would make the check worthless.
    EXPECT_EQ(installer->calls[1], QStringLiteral("open ") + installer->verifiedPath);
    EXPECT_TRUE(installer->existedWhenVerified);
    EXPECT_FALSE(installer->verifiedPublisher.isEmpty());

    // Saved as Melorun-update.msi in a private folder of its own.
    const QFileInfo file(installer->verifiedPath);
    EXPECT_EQ(file.fileName(), QStringLiteral("Melorun-update.msi"));
    // Together with the next check this places the file exactly one level down: its folder is not
    // the temporary folder but lies directly in it.
    EXPECT_NE(file.absolutePath(), QDir(tmp.path()).absolutePath());
    EXPECT_EQ(QFileInfo(file.absolutePath()).absolutePath(), QDir(tmp.path()).absolutePath());
    // Masks out the owner's bits. Nothing may remain for the group or others, so on a shared
    // machine no other ordinary account can exchange the installer between the check and the
    // opening.
    EXPECT_EQ(QFile::permissions(file.absolutePath()) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                         QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_EQ(readFile(file.filePath()), QByteArray("MZ installer"));

    // An address without an .msi ending gives an .exe name. The recorder is the same one, so
    // verifiedPath now holds the path of this second download.
    controller->settings().set(QStringLiteral("updateUrl"), server.url(QStringLiteral("/dl/latest")));
    awaitTask(controller->downloadAndInstallUpdate());
    EXPECT_EQ(QFileInfo(installer->verifiedPath).fileName(), QStringLiteral("Melorun-update.exe"));
}

TEST_F(UpdateDownload, AnInstallerThatFailsTheCheckIsRemovedUnopened)
{
    auto installer = std::make_shared<RecordingInstaller>();
    installer->accept = false;
    PlatformServices::instance().provide<UpdateInstaller>(QStringLiteral("updateInstaller"), installer);
    controller->settings().set(QStringLiteral("updateUrl"), server.url(QStringLiteral("/dl/Setup.MSI")));

    const CommandError e = commandErrorOf([&] { awaitTask(controller->downloadAndInstallUpdate()); });
    EXPECT_EQ(e.code, QStringLiteral("UPDATE_DOWNLOAD_FAILED"));
    EXPECT_EQ(e.message, QStringLiteral("The installer could not be verified: it is signed by \"Someone\"."));
    // A single call: the refusal ends the command before open is reached.
    EXPECT_EQ(installer->calls, QStringList{QStringLiteral("verify")});
    // Not only the installer but also the private folder made for it has to be gone.
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(' ').toStdString();
}

TEST_F(UpdateDownload, FailsClosedWithoutAWindowsSignatureCheck)
{
    // No installer is provided here, so the command runs with what the platform itself offers and
    // has to refuse.
    controller->settings().set(QStringLiteral("updateUrl"), server.url(QStringLiteral("/dl/Setup.MSI")));
    const CommandError e = commandErrorOf([&] { awaitTask(controller->downloadAndInstallUpdate()); });
    EXPECT_EQ(e.code, QStringLiteral("UPDATE_DOWNLOAD_FAILED"));
    // Only the beginning is compared, since the reason that follows may vary.
    EXPECT_TRUE(e.message.startsWith(QStringLiteral("The installer could not be verified"))) << e.message.toStdString();
    // The file was fetched, which shows that the failure comes from the check and not from the
    // download.
    EXPECT_EQ(server.requestCount(QStringLiteral("/dl/Setup.MSI")), 1);
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(' ').toStdString();
    // The sandbox records the commands that are started. None may appear, since opening the
    // installer would mean running it.
    EXPECT_TRUE(test::Sandbox::instance()->recordedCommands().isEmpty());
}

TEST_F(UpdateDownload, NeedsAnUpdateAddress)
{
    // The test leaves updateUrl unset. The command asks for the check to be made first and does
    // not look for an address on its own, so the server sees no request.
    const CommandError e = commandErrorOf([&] { awaitTask(controller->downloadAndInstallUpdate()); });
    EXPECT_EQ(e.code, QStringLiteral("UPDATE_DOWNLOAD_FAILED"));
    EXPECT_EQ(e.message, QStringLiteral("No Windows update address is set. Use Check for update first."));
    EXPECT_TRUE(server.requests().isEmpty());
}
