// Song downloads end to end: melorun-headless against a kiosk server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "base/atomic_file.h"
#include "base/data_folders.h"
#include "support/headless_process.h"
#include "support/loopback_http_server.h"

using melorun::appDataFolder;
using melorun::appDocumentsFolder;
using melorun::writeFileAtomically;
using melorun::test::HeadlessProcess;
using melorun::test::HttpReply;
using melorun::test::HttpRequestRecord;
using melorun::test::LoopbackHttpServer;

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
