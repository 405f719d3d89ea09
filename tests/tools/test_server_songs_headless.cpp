// A kiosk server whose song list page is as large as an answer may be:
// melorun-headless against a server on 127.0.0.1, its memory as the process
// itself counts it (peak and current resident size).
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "base/atomic_file.h"
#include "base/data_folders.h"
#include "songs/http_transfer.h"
#include "support/headless_process.h"
#include "support/loopback_http_server.h"

using melorun::appDataFolder;
using melorun::kMaxBufferedBodyBytes;
using melorun::writeFileAtomically;
using melorun::test::HeadlessProcess;
using melorun::test::HttpReply;
using melorun::test::HttpRequestRecord;
using melorun::test::LoopbackHttpServer;

namespace {

constexpr qint64 kMiB = qint64(1) << 20;

// A field of /proc/<pid>/status in bytes ("VmHWM:" the peak resident size,
// "VmRSS:" the current one), or -1.
qint64 statusBytes(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// A "songs" page of entries made by `entry`, as many as fit just under the
// largest answer (or `count`, when fewer).
QByteArray fullPage(const std::function<QByteArray(int)>& entry, int count = INT_MAX)
{
    QByteArray page;
    page.reserve(kMaxBufferedBodyBytes);
    page += R"({"has_more":false,"songs":[)";
    for (int i = 0; i < count; ++i) {
        const QByteArray next = (i ? "," : "") + entry(i);
        if (page.size() + next.size() + 2 > kMaxBufferedBodyBytes - 16)
            break;
        page += next;
    }
    return page + "]}";
}

struct Measured {
    QJsonObject answer;
    qint64 before = -1; // resident once started
    qint64 peak = -1;
    qint64 after = -1;  // resident once the answer is in
};

Measured loadServerSongs(const QByteArray& karPage)
{
    LoopbackHttpServer server;
    server.on("/api/karaoke/songs", [&karPage](const HttpRequestRecord& r) {
        const bool kar = r.query.queryItemValue("media_type") == "kar";
        return HttpReply::json(kar ? karPage : QByteArray(R"({"songs":[]})"));
    });
    writeFileAtomically(appDataFolder() + "/settings.json",
                        QJsonDocument(QJsonObject{{"apiBaseUrl", server.url("/api")}, {"keypadVoice", false}})
                            .toJson(QJsonDocument::Compact));
    HeadlessProcess tool;
    Measured m;
    if (!tool.start())
        return m;
    tool.waitForAnswer(tool.attach("admin"));
    const qint64 pid = tool.process().processId();
    m.before = statusBytes(pid, "VmRSS:");
    m.answer = tool.call("admin", "loadServerSongs", QJsonValue(), 600000);
    m.peak = statusBytes(pid, "VmHWM:");
    // One more round trip: the tool has finished with the answer by then.
    tool.waitForAnswer(tool.send(QJsonObject{{"harness", "wait"}, {"ms", 0}}));
    m.after = statusBytes(pid, "VmRSS:");
    // The leak check at the end of a sanitizer run walks the whole heap.
    EXPECT_EQ(tool.finish(120000), 0);
    return m;
}

} // namespace

// A page of 16 MiB costs the kiosk far less than a document of it would:
// under 300 MB at the peak, whether the page is refused (1.4 million entries,
// past the 200,000 songs a list may have) or taken (199,999 songs kept), and
// what the load does not keep is given back.
TEST(ServerSongsHeadless, ASixteenMiBPageStaysWithinThreeHundredMegabytes)
{
#ifdef __SANITIZE_ADDRESS__
    // Checked for memory errors only, the kept page holds fewer, longer
    // songs: 199,999 rows take minutes through the sanitizer.
    constexpr int kKeptSongs = 5000;
#else
    constexpr int kKeptSongs = 199999;
#endif
    // Titles long enough that the kept songs fill the page too.
    const QByteArray padding(std::max<qint64>(0, (16 * kMiB) / kKeptSongs - 52), 'x');
    const struct {
        const char* what;
        QByteArray page;
        int songs;          // -1: refused
        qint64 keptBytes;   // what the kiosk may still hold afterwards: the songs it keeps
    } cases[] = {
        {"16 MiB of {\"id\":N} entries", fullPage([](int i) { return "{\"id\":" + QByteArray::number(i) + "}"; }), -1,
         30 * kMiB},
        {"199,999 songs filling 16 MiB",
         fullPage([&padding](int i) {
             return "{\"id\":" + QByteArray::number(i) + ",\"title\":\"Song " + QByteArray::number(i) + " " + padding +
                 "\",\"artist\":\"A\"}";
         }, kKeptSongs),
         kKeptSongs, 100 * kMiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(c.page.size(), kMaxBufferedBodyBytes);
        ASSERT_GT(c.page.size(), 15 * kMiB);
        const Measured m = loadServerSongs(c.page);
        ASSERT_GT(m.before, 0);
        ASSERT_GT(m.peak, 0);
        if (c.songs < 0) {
            EXPECT_EQ(m.answer.value("error").toObject().value("code").toString(), "SERVER_SONGS_FAILED");
            EXPECT_EQ(m.answer.value("error").toObject().value("message").toString(),
                      "The server's song list is too large.");
        } else {
            EXPECT_EQ(m.answer.value("result").toArray().size(), c.songs);
        }
        std::printf("%s: resident %lld MB before, %lld MB at the peak, %lld MB after\n", c.what,
                    (long long)(m.before >> 20), (long long)(m.peak >> 20), (long long)(m.after >> 20));
#ifndef __SANITIZE_ADDRESS__
        // Under the address sanitizer freed memory waits in quarantine and
        // every byte has its shadow: the bounds are for the build the kiosk runs.
        EXPECT_LT(m.peak, 300 * kMiB);
        EXPECT_LT(m.after - m.before, c.keptBytes);
#endif
    }
}
