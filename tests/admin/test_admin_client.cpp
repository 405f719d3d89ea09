/*
 * Drives AdminClient over a recording channel that stands in for the other end: a test sets the
 * answer or error for a command, runs the call to its end, and compares what was sent and what
 * came back. The first test is a table of calls with well-formed or empty answers, the second
 * covers answers that must be refused and errors that must pass through, and the third pushes
 * messages the client did not ask for. Small coroutine adapters turn differently typed results
 * into QVariant so that one loop can check the whole table.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

#include "admin/admin_client.h"
#include "base/errors.h"
#include "support/async.h"
#include "support/screen_fixture.h"

using namespace melorun;
using test::awaitTask;
using test::RecordingChannel;

namespace {

// Gives the compiler a definite QVariantMap where nested braces inside a QVariant or a list would
// be ambiguous. With a repeated key the later entry wins.
QVariantMap m(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap out;
    for (const auto& [k, v] : entries)
        out.insert(k, v);
    return out;
}

// A call and its answer turned into a plain value to compare.
using Call = std::function<QCoro::Task<QVariant>(AdminClient&)>;

// Takes the task by value, as the other adapters do, so that it lives in this coroutine's frame
// while it is awaited. A reference would point at a temporary that is gone once the table's lambda
// returns.
template <typename T>
QCoro::Task<QVariant> asVariant(QCoro::Task<T> task)
{
    co_return QVariant::fromValue(co_await std::move(task));
}
// A void task has no value to compare, so the fixed text shows that it finished without throwing.
QCoro::Task<QVariant> asNothing(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return QStringLiteral("done");
}
// An empty optional becomes the text "nothing", which keeps it distinct from an optional that
// holds an empty value.
template <typename T>
QCoro::Task<QVariant> optional(QCoro::Task<std::optional<T>> task)
{
    const std::optional<T> v = co_await std::move(task);
    co_return v ? QVariant::fromValue(*v) : QStringLiteral("nothing");
}
// Reduces a list to its length, so the table checks how many rows were accepted but not what they
// contain. The qint64 matches the type of the expected values.
template <typename T>
QCoro::Task<QVariant> count(QCoro::Task<QList<T>> task)
{
    const QList<T> list = co_await std::move(task);
    co_return qint64(list.size());
}

// Picks out one field, since the report as a whole is not compared here; the answer {"video":
// true} must come out as true.
QCoro::Task<QVariant> permissionVideo(QCoro::Task<PermissionReport> task)
{
    const PermissionReport report = co_await std::move(task);
    co_return report.video;
}

// One row of the table: the command name that must be sent, the call that sends it, the arguments
// it must carry, the channel's answer, and the adapted result. An answer left as {} is an invalid
// QVariant, which shows what a method makes of an empty reply.
struct Case {
    QString command;
    Call call;
    QVariant expectedArgs; // invalid: none sent
    QVariant answer;
    QVariant expected;
};

} // namespace

// Checks both directions of each call in one pass, so a new client method is covered by adding a
// row.
TEST(AdminClient, EachMethodSendsItsCommandAndTurnsTheAnswer)
{
    // The "extra" key is there to be dropped: both download commands must send name, size and url,
    // as entryArgs lists them, and nothing else from the entry.
    const QVariantMap entry{{"name", "bg.mp4"}, {"size", qint64(10)}, {"url", "http://127.0.0.1/bg"}, {"extra", 1}};
    const QVariantMap entryArgs{{"name", "bg.mp4"}, {"size", qint64(10)}, {"url", "http://127.0.0.1/bg"}};
    const QVariantList rows{m({{"id", 1}}), m({{"id", 2}})};
    // Some rows pin down details that are easy to break. downloadSongs without a limit still sends
    // the "limit" key with an empty value, renderPdfPage(2) adds a width of 1100, and
    // bindEspDevice leaves out the 3. Empty answers turn into a default that depends on the
    // method: an empty map, "[]", false, an empty string, a list of length 0 or no value. The
    // double 12.0 is accepted as the count 12.
    const QList<Case> cases{
        {"ready", [](AdminClient& c) { return asNothing(c.ready()); }, {}, {}, "done"},
        {"closeAdmin", [](AdminClient& c) { return asNothing(c.closeAdmin()); }, {}, {}, "done"},
        {"cancelDownload", [](AdminClient& c) { return asNothing(c.cancelDownload()); }, {}, {}, "done"},
        {"saveSettings", [](AdminClient& c) { return asVariant(c.saveSettings(m({{"scoreSeconds", 5}}))); },
         m({{"scoreSeconds", 5}}), m({{"x", 1}}), m({{"x", 1}})},
        {"resetIncome", [](AdminClient& c) { return asVariant(c.resetIncome()); }, {}, m({{"x", 1}}), m({{"x", 1}})},
        {"refreshLocalSongs", [](AdminClient& c) { return asVariant(c.refreshLocalSongs()); }, {}, 12.0, qint64(12)},
        {"listLocalSongs", [](AdminClient& c) { return count(c.listLocalSongs()); }, {}, rows, qint64(2)},
        {"deleteLocalSongs", [](AdminClient& c) { return asVariant(c.deleteLocalSongs({4, 5})); },
         m({{"ids", QVariantList{qint64(4), qint64(5)}}}), qint64(2), qint64(2)},
        {"fixSongFileNames", [](AdminClient& c) { return asVariant(c.fixSongFileNames()); }, {}, {}, QVariantMap()},
        {"importLocalSongs", [](AdminClient& c) { return optional(c.importLocalSongs()); }, {}, {}, "nothing"},
        {"getLibraryFolders", [](AdminClient& c) { return optional(c.getLibraryFolders()); }, {}, {}, "nothing"},
        {"removeLibraryFolder", [](AdminClient& c) { return count(c.removeLibraryFolder("/music")); },
         m({{"path", "/music"}}), {}, qint64(0)},
        {"loadServerSongs", [](AdminClient& c) { return count(c.loadServerSongs()); }, {}, rows, qint64(2)},
        {"downloadSongs", [](AdminClient& c) { return asVariant(c.downloadSongs({7}, std::nullopt)); },
         m({{"ids", QVariantList{qint64(7)}}, {"limit", QVariant()}}), QVariantMap(), QVariantMap()},
        {"listSongbook", [](AdminClient& c) { return count(c.listSongbook()); }, {}, {}, qint64(0)},
        {"getSongbookHistory", [](AdminClient& c) { return asVariant(c.getSongbookHistory()); }, {}, {}, "[]"},
        {"setSongbookHistory", [](AdminClient& c) { return asNothing(c.setSongbookHistory("[1]")); },
         m({{"json", "[1]"}}), {}, "done"},
        {"openPdfPreview", [](AdminClient& c) { return asVariant(c.openPdfPreview("%PDF")); },
         m({{"bytes", QByteArray("%PDF")}}), {}, QVariantMap()},
        {"renderPdfPage", [](AdminClient& c) { return asVariant(c.renderPdfPage(2)); },
         m({{"index", qint64(2)}, {"width", qint64(1100)}}), QByteArray("png"), QByteArray("png")},
        {"pickPdf", [](AdminClient& c) { return optional(c.pickPdf()); }, {}, {}, "nothing"},
        {"savePdf", [](AdminClient& c) { return optional(c.savePdf("%PDF", "book")); },
         m({{"bytes", QByteArray("%PDF")}, {"name", "book"}}), "/docs/book.pdf", "/docs/book.pdf"},
        {"printPdf", [](AdminClient& c) { return asNothing(c.printPdf("%PDF", "book", "a4", 3)); },
         m({{"bytes", QByteArray("%PDF")}, {"name", "book"}, {"paper", "a4"}, {"pages", qint64(3)}}), {}, "done"},
        {"listBackgrounds", [](AdminClient& c) { return count(c.listBackgrounds()); }, {},
         QVariantList{m({{"name", "a.mp4"}})}, qint64(1)},
        {"importBackgrounds", [](AdminClient& c) { return asVariant(c.importBackgrounds()); }, {}, qint64(3),
         qint64(3)},
        {"deleteBackground", [](AdminClient& c) { return asVariant(c.deleteBackground("a.mp4")); },
         m({{"name", "a.mp4"}}), {}, false},
        {"listServerBackgrounds", [](AdminClient& c) { return count(c.listServerBackgrounds()); }, {}, {}, qint64(0)},
        {"downloadBackground", [entry](AdminClient& c) { return asVariant(c.downloadBackground(entry)); }, entryArgs,
         {}, QString()},
        {"powerAction", [](AdminClient& c) { return asNothing(c.powerAction("restart")); }, m({{"type", "restart"}}),
         {}, "done"},
        {"getVolume", [](AdminClient& c) { return asVariant(c.getVolume()); }, {}, {}, QVariantMap()},
        {"setVolume", [](AdminClient& c) { return asVariant(c.setVolume(40)); }, m({{"percent", qint64(40)}}),
         m({{"percent", 40}}), m({{"percent", 40}})},
        {"listSoundFonts", [](AdminClient& c) { return count(c.listSoundFonts()); }, {}, {}, qint64(0)},
        {"importSoundFonts", [](AdminClient& c) { return asVariant(c.importSoundFonts()); }, {}, {}, QVariantMap()},
        {"deleteSoundFont", [](AdminClient& c) { return asVariant(c.deleteSoundFont("x.sf2")); },
         m({{"name", "x.sf2"}}), true, true},
        {"listServerSoundFonts", [](AdminClient& c) { return count(c.listServerSoundFonts()); }, {}, {}, qint64(0)},
        {"downloadSoundFont", [entry](AdminClient& c) { return asVariant(c.downloadSoundFont(entry)); }, entryArgs,
         "x.sf2", "x.sf2"},
        {"remoteInfo", [](AdminClient& c) { return asVariant(c.remoteInfo()); }, {}, {}, QVariantMap()},
        {"remoteNewCode", [](AdminClient& c) { return asVariant(c.remoteNewCode()); }, {}, {}, QString()},
        {"remoteRevokeAll", [](AdminClient& c) { return asNothing(c.remoteRevokeAll()); }, {}, {}, "done"},
        {"checkPermissions",
         [](AdminClient& c) { return permissionVideo(c.checkPermissions()); }, {},
         m({{"video", true}}), true},
        {"requestPermission", [](AdminClient& c) { return asNothing(c.requestPermission("startOnBoot")); },
         m({{"type", "startOnBoot"}}), {}, "done"},
        {"scanEspDevices", [](AdminClient& c) { return asNothing(c.scanEspDevices()); }, {}, {}, "done"},
        {"bindEspDevice", [](AdminClient& c) { return asNothing(c.bindEspDevice({"/dev/ttyUSB0", "Box", 3})); },
         m({{"address", "/dev/ttyUSB0"}, {"name", "Box"}}), {}, "done"},
        {"unbindEspDevice", [](AdminClient& c) { return asNothing(c.unbindEspDevice()); }, {}, {}, "done"},
        {"checkForUpdate", [](AdminClient& c) { return asVariant(c.checkForUpdate()); }, {}, m({{"a", 1}}),
         m({{"a", 1}})},
        {"downloadAndInstallUpdate", [](AdminClient& c) { return asVariant(c.downloadAndInstallUpdate()); }, {},
         m({{"a", 1}}), m({{"a", 1}})},
    };
    RecordingChannel channel(kAdminChannelName);
    AdminClient client(&channel);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        // The client and channel are shared by the rows, and the check below expects exactly one
        // command, so earlier ones must not linger.
        channel.clear();
        channel.reply(c.command, c.answer);
        const QVariant result = awaitTask(c.call(client));
        // A fatal check, because the next line reads commands[0] and needs an element there. It
        // also ends the test, so rows after a failing one are not run.
        ASSERT_EQ(channel.names(), QStringList{c.command});
        // For rows with {} this demands an invalid QVariant, so sending an empty map instead would
        // fail.
        EXPECT_EQ(channel.commands[0].args, c.expectedArgs);
        EXPECT_EQ(result, c.expected);
    }
}

// Complements the table: there an empty answer often became a default, while the commands here
// need a proper one and must throw instead.
TEST(AdminClient, AnswersThatDoNotFitFailAndCommandErrorsReachTheCaller)
{
    RecordingChannel channel(kAdminChannelName);
    AdminClient client(&channel);
    // Required answers missing or of the wrong shape: not a CommandError.
    channel.reply("resetIncome", QVariant());
    EXPECT_THROW(awaitTask(client.resetIncome()), StateError);
    // Text is not parsed as a number: "12" is refused although the number 12.0 passes in the
    // table.
    channel.reply("refreshLocalSongs", "12");
    EXPECT_THROW(awaitTask(client.refreshLocalSongs()), StateError);
    // One row without an id fails the whole list; it is not skipped to return the rest.
    channel.reply("listLocalSongs", QVariantList{m({{"title", "no id"}})});
    EXPECT_THROW(awaitTask(client.listLocalSongs()), StateError);
    channel.reply("listSongbook", QVariantList{"not a map"});
    EXPECT_THROW(awaitTask(client.listSongbook()), StateError);
    // A page without image bytes is an error, not an empty picture.
    channel.reply("renderPdfPage", QVariant());
    EXPECT_THROW(awaitTask(client.renderPdfPage(0)), StateError);

    // Caught by hand because both the code and the message must arrive unchanged, which a check of
    // the exception type alone would not show.
    channel.fail("saveSettings", CommandError("INVALID_ARGUMENT", "Bad value."));
    try {
        awaitTask(client.saveSettings({}));
        FAIL() << "no error";
    } catch (const CommandError& e) {
        EXPECT_EQ(e.code, "INVALID_ARGUMENT");
        EXPECT_EQ(e.message, "Bad value.");
    }
    // The library folders alone swallow a CommandError.
    channel.fail("getLibraryFolders", CommandError("IO_ERROR", "No folders."));
    // The same result as for an empty answer in the table, so a caller cannot tell a failed
    // request from one that returned nothing.
    EXPECT_EQ(awaitTask(client.getLibraryFolders()), std::nullopt);
}

// The counts of both spies run on through the test, so each expected number includes the signals
// of the steps before it.
TEST(AdminClient, PushesReplaceStateAndProgress)
{
    RecordingChannel channel(kAdminChannelName);
    AdminClient client(&channel);
    QSignalSpy stateSpy(&client, &AdminClient::stateChanged);
    QSignalSpy progressSpy(&client, &AdminClient::progressChanged);
    // The defaults before any push; "android" comes back further down as proof that a later push
    // resets the platform.
    EXPECT_EQ(client.state().platform, "android");
    EXPECT_EQ(client.state().productionMode, "mp4");

    // Both values differ from their defaults, so that keeping them and resetting them can be told
    // apart later. The fraction is cut off, not rounded: 7.9 becomes 7.
    channel.push("stateUpdate", m({{"incomePulseTotal", 7.9}, {"platform", "windows"}}));
    EXPECT_EQ(client.state().incomePulseTotal, 7);
    EXPECT_EQ(stateSpy.count(), 1);
    // A value of the wrong kind leaves the previous state and fails the send.
    EXPECT_ANY_THROW(channel.push("stateUpdate", m({{"rateCoinPulse", "5"}})));
    EXPECT_ANY_THROW(channel.push("stateUpdate", QVariant()));
    // Neither refused push may leave a trace: the total is still 7 and no further signal was sent.
    EXPECT_EQ(client.state().incomePulseTotal, 7);
    EXPECT_EQ(stateSpy.count(), 1);
    // Missing keys take the defaults, not the previous values.
    channel.push("stateUpdate", m({{"rateCoinPulse", 9}}));
    // The push named neither key, so the total falls from 7 to 0 and the platform from "windows"
    // back to "android".
    EXPECT_EQ(client.state().incomePulseTotal, 0);
    EXPECT_EQ(client.state().platform, "android");

    channel.push("downloadProgress", m({{"current", 1}, {"total", 3}}));
    ASSERT_TRUE(client.progress());
    EXPECT_EQ(client.progress()->total, 3);
    EXPECT_EQ(progressSpy.count(), 1);
    // An empty push is valid here, unlike for the state: it clears the progress.
    channel.push("downloadProgress", QVariant());
    EXPECT_FALSE(client.progress());
    // Clearing what is already clear sends no signal, so the count stays at 2: one for setting the
    // progress and one for clearing it.
    channel.push("downloadProgress", QVariant());
    EXPECT_EQ(progressSpy.count(), 2);
    channel.push("somethingElse", m({{"x", 1}}));
    // An unknown message is ignored without throwing. The two signals belong to the two accepted
    // state pushes.
    EXPECT_EQ(stateSpy.count(), 2);
}
