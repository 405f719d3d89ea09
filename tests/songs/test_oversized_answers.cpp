// A kiosk server that answers too much: over-long API answers, endless
// downloads and redirects away from the web, against a real HTTP server on
// 127.0.0.1.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "base/errors.h"
#include "songs/downloads.h"
#include "songs/server_client.h"
#include "support/async.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"

using namespace melorun;
using melorun::test::HttpReply;
using melorun::test::LoopbackHttpServer;
using melorun::test::awaitTask;

namespace {

template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (...) {
        return errorText(std::current_exception());
    }
    return QString();
}

// The process's peak resident memory in bytes (VmHWM), or -1.
qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Starts the peak anew at the current size, so that tests run earlier in the
// same process do not count.
void resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// A JSON object whose list under key holds asset entries up to about bytes.
QByteArray hugeList(const char* key, qsizetype bytes)
{
    const QByteArray entry = R"({"name":"background-with-a-long-name.mp4","size":1234567,"download_url":"http://127.0.0.1/x"},)";
    QByteArray body;
    body.reserve(bytes + 64);
    body += "{\"";
    body += key;
    body += "\":[";
    while (body.size() + entry.size() < bytes)
        body += entry;
    body.chop(1);
    body += "]}";
    return body;
}

HttpReply streamed(const QByteArray& body, bool sendLength)
{
    HttpReply reply = HttpReply::json(body);
    reply.chunkSize = 256 * 1024;
    reply.sendLength = sendLength;
    return reply;
}

const QString kTooLarge = QStringLiteral("The server's answer is larger than 16 MiB; it was refused.");

} // namespace

TEST(OversizedAnswers, AHugeListIsRefusedAsItArrivesWithoutFillingMemory)
{
    QByteArray body = hugeList("backgrounds", qsizetype(64) << 20);
    LoopbackHttpServer server;
    server.on(QStringLiteral("/api/karaoke/backgrounds"), streamed(body, false));
    server.on(QStringLiteral("/api/karaoke/soundfonts"), streamed(body, true));
    body.clear(); // the server holds the only copy
    resetPeakResident();

    // Announced or not, the answer is refused.
    ServerClient client(server.url(QStringLiteral("/api")));
    EXPECT_EQ(failureOf(client.fetchAssets(QStringLiteral("karaoke/backgrounds"), QStringLiteral("backgrounds"))), kTooLarge);
    EXPECT_EQ(failureOf(client.fetchAssets(QStringLiteral("karaoke/soundfonts"), QStringLiteral("soundfonts"))), kTooLarge);

    // The 64 MiB answer itself lives in this process (the test server's copy);
    // the client may hold at most its 16 MiB cap and the network buffers.
    const qint64 peak = peakResidentBytes();
    ASSERT_GT(peak, 0);
    RecordProperty("peakResidentBytes", QByteArray::number(peak).constData());
#ifndef __SANITIZE_ADDRESS__
    // Under the address sanitizer freed memory waits in quarantine and every
    // byte has its shadow: the bound is for the build the kiosk runs.
    EXPECT_LT(peak, qint64(200) << 20) << "peak resident bytes: " << peak;
#endif
}

TEST(OversizedAnswers, EveryApiAnswerIsCapped)
{
    const QByteArray body = hugeList("songs", (qint64(16) << 20) + 100);
    const QByteArray fits = hugeList("songs", (qint64(16) << 20) - 100);
    LoopbackHttpServer server;
    server.on(QStringLiteral("/api/karaoke/songs"), streamed(body, false));
    server.on(QStringLiteral("/api/karaoke/soundfonts"), streamed(body, true));
    server.on(QStringLiteral("/api/kiosk/update/latest.json"), streamed(body, false));
    server.on(QStringLiteral("/api/karaoke/backgrounds"), streamed(QByteArray(fits).replace("\"songs\"", "\"backgrounds\""), false));
    ServerClient client(server.url(QStringLiteral("/api")));

    EXPECT_EQ(failureOf(client.fetchSongs(QStringLiteral("kar"))), kTooLarge);
    EXPECT_EQ(failureOf(client.fetchAssets(QStringLiteral("karaoke/soundfonts"), QStringLiteral("soundfonts"))), kTooLarge);
    EXPECT_EQ(failureOf(client.fetchLatestUpdate()), kTooLarge);
    // Just under the cap is read normally.
    const auto assets = awaitTask(client.fetchAssets(QStringLiteral("karaoke/backgrounds"), QStringLiteral("backgrounds")));
    EXPECT_GT(assets.size(), 100000);
}

class OversizedDownload : public ::testing::Test {
protected:
    QString target() const { return m_dir.filePath(QStringLiteral("song.mp4")); }
    QStringList leftOver() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

    LoopbackHttpServer server;
    QTemporaryDir m_dir;
};

TEST_F(OversizedDownload, ABodyWithoutLengthStopsAtTheCapAndLeavesNothing)
{
    HttpLimits limits = fileDownloadLimits();
    EXPECT_EQ(limits.maxStreamBytes, qint64(4) << 30);
    limits.maxStreamBytes = qint64(1) << 20;

    const struct {
        const char* path;
        qsizetype size;
        bool sendLength;
        const char* failure; // empty: saved
    } cases[] = {
        {"/endless", qsizetype(3) << 20, false, "The download is larger than 1 MiB; the transfer was stopped."},
        {"/announced-too-long", qsizetype(3) << 20, true, "The download is larger than 1 MiB; the transfer was stopped."},
        {"/just-fits", qsizetype(1) << 20, false, ""},
    };
    for (const auto& c : cases) {
        HttpReply reply = HttpReply::bytes(QByteArray(c.size, 'x'), "video/mp4");
        reply.chunkSize = 64 * 1024;
        reply.sendLength = c.sendLength;
        server.on(QString::fromUtf8(c.path), reply);
        QFile::remove(target());
        EXPECT_EQ(failureOf(downloadFile(server.url(QString::fromUtf8(c.path)), target(), limits)), QString::fromUtf8(c.failure))
            << c.path;
        EXPECT_EQ(leftOver(), *c.failure ? QStringList() : QStringList{QStringLiteral("song.mp4")}) << c.path;
    }
}

TEST_F(OversizedDownload, ARedirectAwayFromTheWebFailsWithTheKiosksOwnMessage)
{
    QFile secret(m_dir.filePath(QStringLiteral("secret.mp4")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("private");
    secret.close();
    const struct {
        QByteArray location;
        const char* message;
    } cases[] = {
        {QUrl::fromLocalFile(secret.fileName()).toEncoded(), "Only http and https addresses can be fetched, not \"file:\" addresses."},
        {"ftp://127.0.0.1/x.mp4", "Only http and https addresses can be fetched, not \"ftp:\" addresses."},
        {"data:video/mp4;base64,AAAA", "Only http and https addresses can be fetched, not \"data:\" addresses."},
    };
    for (const auto& c : cases) {
        server.on(QStringLiteral("/moved"), HttpReply::redirect(c.location));
        server.on(QStringLiteral("/api/moved"), HttpReply::redirect(c.location));
        EXPECT_EQ(failureOf(downloadFile(server.url(QStringLiteral("/moved")), target())), QString::fromUtf8(c.message))
            << c.location.constData();
        EXPECT_EQ(leftOver(), QStringList{QStringLiteral("secret.mp4")});
        EXPECT_EQ(failureOf(ServerClient(server.url(QStringLiteral("/api"))).get(QStringLiteral("moved"))),
                  QString::fromUtf8(c.message));
    }
}

// Redirects are followed within the one request, as a browser would, up to
// ten hops; the eleventh fails, and so does a redirect loop.
TEST_F(OversizedDownload, RedirectsAreFollowedForTenHopsAtMost)
{
    const QByteArray file(200 * 1024, 'v');
    for (int n = 0; n <= 11; ++n) {
        const QString at = QStringLiteral("/hop%1").arg(n);
        // Every other hop names the whole address, the rest only the path.
        const QByteArray next = n % 2 ? server.url(QStringLiteral("/hop%1").arg(n - 1)).toUtf8()
                                      : QStringLiteral("/hop%1").arg(n - 1).toUtf8();
        server.on(at, n == 0 ? HttpReply::bytes(file, "video/mp4") : HttpReply::redirect(next, n % 3 ? 302 : 301));
        server.on(QStringLiteral("/api") + at,
                  n == 0 ? HttpReply::json(R"({"songs":[],"has_more":false})")
                         : HttpReply::redirect(n % 2 ? server.url(QStringLiteral("/api/hop%1").arg(n - 1)).toUtf8()
                                                     : QStringLiteral("/api/hop%1").arg(n - 1).toUtf8()));
    }
    server.on(QStringLiteral("/api/loop"), HttpReply::redirect("/api/loop"));
    const struct {
        int hops;
        const char* failure; // empty: fetched
    } cases[] = {{1, ""}, {3, ""}, {10, ""}, {11, "Too many redirects."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hops);
        QFile::remove(target());
        const QString from = QStringLiteral("/hop%1").arg(c.hops);
        EXPECT_EQ(failureOf(downloadFile(server.url(from), target())), QString::fromUtf8(c.failure));
        if (!*c.failure) {
            QFile saved(target());
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_EQ(saved.readAll(), file);
        }
        EXPECT_EQ(leftOver(), *c.failure ? QStringList() : QStringList{QStringLiteral("song.mp4")});
        EXPECT_EQ(failureOf(ServerClient(server.url(QStringLiteral("/api"))).get(from)), QString::fromUtf8(c.failure));
    }
    EXPECT_EQ(failureOf(ServerClient(server.url(QStringLiteral("/api"))).get(QStringLiteral("loop"))),
              QStringLiteral("Too many redirects."));
    // Eleven answers in all; the network layer may send one again on a
    // connection the server had closed, but the loop does not go on.
    EXPECT_GE(server.requestCount(QStringLiteral("/api/loop")), 11);
    EXPECT_LE(server.requestCount(QStringLiteral("/api/loop")), 22);
}
