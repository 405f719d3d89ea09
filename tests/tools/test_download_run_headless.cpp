// Song downloads end to end: melorun-headless against a kiosk server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <fcntl.h>
#include <unistd.h>

#include "base/atomic_file.h"
#include "base/data_folders.h"
#include "support/headless_process.h"
#include "support/files.h"
#include "support/loopback_http_server.h"

using melorun::appDataFolder;
using melorun::appDocumentsFolder;
using melorun::writeFileAtomically;
using melorun::test::HeadlessProcess;
using melorun::test::HttpReply;
using melorun::test::HttpRequestRecord;
using melorun::test::LoopbackHttpServer;
using melorun::test::writeFile;

namespace {

QByteArray midiBody(int id)
{
    return QByteArray("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14) + QByteArray(4000, char('a' + id % 26));
}

} // namespace

// A second "Download All" while the first run is still fetching is refused,
// and the first run's files all arrive whole: two runs at once used to fetch
// into the same partial files and delete each other's songs.
TEST(DownloadRunHeadless, ASecondRunWhileOneIsGoingIsRefused)
{
    constexpr int kSongs = 8;
    LoopbackHttpServer server;
    QJsonArray songs;
    for (int id = 1; id <= kSongs; ++id) {
        const QString path = QStringLiteral("/files/%1.kar").arg(id);
        HttpReply slow = HttpReply::bytes(midiBody(id));
        slow.chunkSize = 1000; // a few hundred ms per song, so the runs overlap
        slow.chunkDelayMs = 60;
        server.on(path, slow);
        songs.append(QJsonObject{{"id", id},
                                 {"title", QStringLiteral("Song %1").arg(id)},
                                 {"artist", "Band"},
                                 {"song_book_number", QString::number(500700 + id)},
                                 {"file_name", QStringLiteral("Song %1 - Band.kar").arg(id)},
                                 {"media_type", "kar"},
                                 {"download_url", server.url(path)}});
    }
    server.on("/api/karaoke/songs", [songs](const HttpRequestRecord& r) {
        const bool kar = r.query.queryItemValue("media_type") == "kar";
        return HttpReply::json(QJsonDocument(QJsonObject{{"songs", kar ? songs : QJsonArray()}}).toJson());
    });
    writeFileAtomically(appDataFolder() + "/settings.json",
                        QJsonDocument(QJsonObject{{"apiBaseUrl", server.url("/api")}}).toJson(QJsonDocument::Compact));

    HeadlessProcess tool;
    ASSERT_TRUE(tool.start());
    tool.waitForAnswer(tool.attach("admin"));
    const QJsonObject loaded = tool.call("admin", "loadServerSongs");
    ASSERT_EQ(loaded.value("result").toArray().size(), kSongs);

    QJsonArray ids;
    for (int id = 1; id <= kSongs; ++id)
        ids.append(id);
    const int mark = int(tool.lines().size());
    const int first = tool.command("admin", "downloadSongs", QJsonObject{{"ids", ids}});
    // The second tap comes once the first run shows, before its first song is in.
    // (The start-up scan's own "hide the card" push carries no progress.)
    const QJsonObject shown = tool.waitForLine(
        [](const QJsonObject& o) {
            return o.value("push").toString() == "downloadProgress" && o.value("channel").toString() == "admin" &&
                   o.value("payload").isObject();
        },
        20000, mark);
    EXPECT_EQ(shown.value("payload").toObject().value("current").toInt(-1), 0); // shown from the start
    const QJsonObject second = tool.call("admin", "downloadSongs", QJsonObject{{"ids", ids}});
    EXPECT_EQ(second.value("error").toObject(),
              (QJsonObject{{"code", "DOWNLOAD_BUSY"}, {"message", "A download is already running."}}));

    const QJsonObject answer = tool.waitForAnswer(first, 60000);
    const QJsonObject result = answer.value("result").toObject();
    EXPECT_EQ(result.value("requested").toInt(), kSongs) << QJsonDocument(answer).toJson().toStdString();
    EXPECT_EQ(result.value("downloaded").toInt(), kSongs);
    EXPECT_EQ(result.value("failed").toInt(), 0);
    EXPECT_FALSE(result.value("stopped").toBool());

    const QString folder = appDocumentsFolder("songs");
    for (int id = 1; id <= kSongs; ++id) {
        QFile file(folder + QStringLiteral("/%1 - Song %2 - Band.kar").arg(500700 + id).arg(id));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        EXPECT_EQ(file.readAll(), midiBody(id)) << file.fileName().toStdString();
    }
    EXPECT_TRUE(QDir(folder).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
    // Each file was fetched once.
    int fetched = 0;
    for (const HttpRequestRecord& r : server.requests())
        fetched += r.path.startsWith("/files/") ? 1 : 0;
    EXPECT_EQ(fetched, kSongs);

    // Once the run has ended, the next one may start.
    const QJsonObject again = tool.call("admin", "downloadSongs", QJsonObject{{"ids", ids}});
    EXPECT_EQ(again.value("result").toObject().value("skipped").toInt(), kSongs);
    EXPECT_EQ(tool.finish(), 0);
}

// A kiosk server that answers its song list with an HTML page (a login or
// error page behind a proxy) fails the load; the list loaded before stays.
TEST(DownloadRunHeadless, AnHtmlSongListFailsAndKeepsTheLoadedList)
{
    LoopbackHttpServer server;
    const QJsonArray one{QJsonObject{{"id", 7}, {"title", "Kept"}, {"file_name", "Kept.kar"},
                                     {"download_url", server.url("/files/7.kar")}}};
    server.on("/api/karaoke/songs", [one](const HttpRequestRecord& r) {
        const bool kar = r.query.queryItemValue("media_type") == "kar";
        return HttpReply::json(QJsonDocument(QJsonObject{{"songs", kar ? one : QJsonArray()}}).toJson());
    });
    writeFileAtomically(appDataFolder() + "/settings.json",
                        QJsonDocument(QJsonObject{{"apiBaseUrl", server.url("/api")}}).toJson(QJsonDocument::Compact));
    HeadlessProcess tool;
    ASSERT_TRUE(tool.start());
    ASSERT_EQ(tool.call("admin", "loadServerSongs").value("result").toArray().size(), 1);

    server.on("/api/karaoke/songs", HttpReply::html("<html><body>Please log in</body></html>"));
    const QJsonObject error = tool.call("admin", "loadServerSongs").value("error").toObject();
    EXPECT_EQ(error.value("code").toString(), "SERVER_SONGS_FAILED");
    EXPECT_EQ(error.value("message").toString(), "The server did not send a song list (HTTP 200).");

    // The song loaded before can still be downloaded: the list was kept.
    server.on("/files/7.kar", HttpReply::bytes(midiBody(7)));
    const QJsonObject run = tool.call("admin", "downloadSongs", QJsonObject{{"ids", QJsonArray{7}}});
    EXPECT_EQ(run.value("result").toObject().value("downloaded").toInt(), 1)
        << QJsonDocument(run).toJson().toStdString();
    EXPECT_EQ(tool.finish(), 0);
}

namespace {

// Empty song files, made quickly: a large library for the scan to read.
void makeEmptySongs(const QString& folder, int count)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < count; ++i) {
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/Song %1 - Band.kar").arg(i, 5, 10, QChar('0')));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path.constData();
        ::close(fd);
    }
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

// A download started while the start-up scan of a 50,000-song library is
// still running leaves every song already there as it was, whether the
// server's file is a good one or not and whether the local file was there
// before or appeared while the server answered; a body cut short without a
// Content-Length fails and leaves nothing; a name of 255 bytes downloads.
TEST(DownloadRunHeadless, ADownloadDuringTheStartUpScanLeavesSongsThatAreThereAsTheyWere)
{
    QTemporaryDir root;
    const QString library = root.filePath("library");
    const QString more = root.filePath("more");
    makeEmptySongs(library, 50000);
    // Each step over 50,000 songs takes the sanitizer build (with its full
    // allocation stacks) a few minutes on a busy machine: the deadlines only
    // stop a run that hangs.
    constexpr int kSlowStepMs = 900000;
    ASSERT_TRUE(QDir().mkpath(more));

    const QString goodOver = "500731 - Good Over - Operator.kar";
    const QString badOver = "500732 - Bad Over - Operator.kar";
    const QString appearsGood = "500733 - Appears Good - Operator.kar";
    const QString appearsBad = "500734 - Appears Bad - Operator.kar";
    const QString longName = "Long " + QString(239, u'x') + " - Band.kar";
    ASSERT_EQ(QFile::encodeName(longName).size(), 255);
    const QMap<QString, QByteArray> local{{goodOver, "MThd the operator's good song"},
                                          {badOver, "MThd the operator's other song"},
                                          {appearsGood, "MThd copied in while the server answered"},
                                          {appearsBad, "MThd also copied in while the server answered"}};
    writeFile(library + "/" + goodOver, local.value(goodOver));
    writeFile(library + "/" + badOver, local.value(badOver));

    LoopbackHttpServer server;
    const QByteArray kar = midiBody(1) + QByteArray(10345 - 4014, 'k');
    const QByteArray mp4 = QByteArray(68411, 'v');
    HttpReply cutKar = HttpReply::bytes(kar.left(5172));
    cutKar.sendLength = false; // the server closes the connection mid-file
    HttpReply cutMp4 = HttpReply::bytes(mp4.left(34205), "video/mp4");
    cutMp4.sendLength = false;
    server.on("/files/1", HttpReply::bytes(midiBody(1)));
    server.on("/files/2", HttpReply::bytes("RIFF not a MIDI file"));
    server.on("/files/3", [&](const HttpRequestRecord&) {
        writeFile(library + "/" + appearsGood, local.value(appearsGood));
        return HttpReply::bytes(midiBody(3));
    });
    server.on("/files/4", [&](const HttpRequestRecord&) {
        writeFile(library + "/" + appearsBad, local.value(appearsBad));
        return HttpReply::bytes("RIFF not a MIDI file either");
    });
    server.on("/files/5", cutKar);
    server.on("/files/6", cutMp4);
    server.on("/files/7", HttpReply::bytes(midiBody(7)));
    const auto entry = [&](int id, const QString& number, const QString& fileName, const char* type, qint64 size) {
        return QJsonObject{{"id", id},          {"title", QStringLiteral("Song %1").arg(id)},
                           {"song_book_number", number}, {"file_name", fileName},
                           {"media_type", type}, {"size", size},
                           {"download_url", server.url(QStringLiteral("/files/%1").arg(id))}};
    };
    const QJsonArray karSongs{entry(1, "500731", "Good Over - Operator.kar", "kar", midiBody(1).size()),
                              entry(2, "500732", "Bad Over - Operator.kar", "kar", 20),
                              entry(3, "500733", "Appears Good - Operator.kar", "kar", midiBody(3).size()),
                              entry(4, "500734", "Appears Bad - Operator.kar", "kar", 27),
                              entry(5, "", "Cut Short - Band.kar", "kar", kar.size()),
                              entry(7, "", longName, "kar", midiBody(7).size())};
    const QJsonArray mp4Songs{entry(6, "", "Cut Video - Band.mp4", "mp4", mp4.size())};
    server.on("/api/karaoke/songs", [&](const HttpRequestRecord& r) {
        const QString type = r.query.queryItemValue("media_type");
        const QJsonArray list = type == "kar" ? karSongs : type == "mp4" ? mp4Songs : QJsonArray();
        return HttpReply::json(QJsonDocument(QJsonObject{{"songs", list}}).toJson());
    });
    writeFileAtomically(appDataFolder() + "/settings.json",
                        QJsonDocument(QJsonObject{{"apiBaseUrl", server.url("/api")},
                                                  {"libraryFolders", QJsonArray{library, more}}})
                            .toJson(QJsonDocument::Compact));

    HeadlessProcess tool;
    ASSERT_TRUE(tool.start({"--hold-scan-at=" + more}));
    // The scan has read the 50,000 songs and waits before the next folder:
    // it is still running, and the library the kiosk shows is still empty.
    ASSERT_FALSE(tool.waitForLine([](const QJsonObject& o) { return o.value("held").toString() == "scan"; }, kSlowStepMs).isEmpty());
    tool.waitForAnswer(tool.attach("admin"));
    EXPECT_EQ(tool.call("admin", "listLocalSongs").value("result").toArray().size(), 0);
    ASSERT_EQ(tool.call("admin", "loadServerSongs").value("result").toArray().size(), 7);

    const QJsonObject answer = tool.call("admin", "downloadSongs", QJsonObject{{"ids", QJsonArray{1, 2, 3, 4, 5, 6, 7}}}, kSlowStepMs);
    const QJsonObject result = answer.value("result").toObject();
    ASSERT_FALSE(result.isEmpty()) << QJsonDocument(answer).toJson().toStdString();
    EXPECT_EQ(result.value("requested").toInt(), 7);
    EXPECT_EQ(result.value("downloaded").toInt(), 1);
    EXPECT_EQ(result.value("skipped").toInt(), 3);
    EXPECT_EQ(result.value("failed").toInt(), 3);
    QStringList skipped;
    for (const QJsonValue& name : result.value("skippedFiles").toArray())
        skipped.append(name.toString());
    skipped.sort();
    EXPECT_EQ(skipped, (QStringList{goodOver, badOver, appearsGood}));
    QMap<QString, QString> failures;
    for (const QJsonValue& f : result.value("failures").toArray())
        failures.insert(f.toObject().value("title").toString(), f.toObject().value("error").toString());
    EXPECT_EQ(failures, (QMap<QString, QString>{{"Song 4", "Download failed: file is not a valid KAR/MIDI file."},
                                                {"Song 5", "The server sent 5172 of 10345 bytes."},
                                                {"Song 6", "The server sent 34205 of 68411 bytes."}}));
    // Only the server songs whose files were not there were asked for.
    QStringList fetched;
    for (const HttpRequestRecord& r : server.requests())
        if (r.path.startsWith("/files/"))
            fetched.append(r.path);
    fetched.sort();
    EXPECT_EQ(fetched, (QStringList{"/files/3", "/files/4", "/files/5", "/files/6", "/files/7"}));

    // Byte for byte as they were; nothing of the failed songs; the long name saved.
    for (auto it = local.cbegin(); it != local.cend(); ++it)
        EXPECT_EQ(fileBytes(library + "/" + it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(fileBytes(library + "/" + longName), midiBody(7));
    const QStringList left = QDir(library).entryList({"*Cut*", ".melorun-download-*", "*.part"}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();

    // The scan goes on and then reads the library with the new song.
    const int mark = int(tool.lines().size());
    tool.waitForAnswer(tool.send(QJsonObject{{"harness", "releaseScan"}}));
    ASSERT_FALSE(tool.waitForLine(
                         [](const QJsonObject& o) {
                             return o.value("push").toString() == "downloadProgress" && o.value("payload").isNull();
                         },
                         kSlowStepMs, mark)
                     .isEmpty());
    const QJsonArray songs = tool.call("admin", "listLocalSongs", QJsonValue(), kSlowStepMs).value("result").toArray();
    EXPECT_EQ(songs.size(), 50000 + 4 + 1);
    EXPECT_EQ(tool.finish(kSlowStepMs), 0);
}
