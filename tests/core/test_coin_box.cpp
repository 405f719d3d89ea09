/*
 * Follows coin money from serial text to queued songs. A line is parsed into a running pulse
 * count, the rise since the last count is added to income and converted to credits, and new
 * credits can release songs held at the insert-coin prompt. Settings are written before the
 * controller is built, because it takes its rates and port from them at startup. The port tests
 * send the same text through a pseudo-terminal, with a fake clock deciding when a reconnect falls
 * due.
 */
#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/data_folders.h"
#include "base/json.h"
#include "core/coin_acceptor.h"
#include "core/kiosk_controller.h"
#include "support/async.h"
#include "support/controller_probe.h"
#include "support/recording_channel.h"
#include "support/pty_helper.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <limits>


using namespace melorun;
using melorun::test::Pty;
using melorun::test::PushRecorder;

namespace {

ControllerOptions quiet()
{
    ControllerOptions o;
    o.mediaOutput = false;
    return o;
}

void writeSettings(const QVariantMap& values)
{
    // The file is written whole, so a key absent from values is absent from the stored settings
    // too.
    OrderedMembers members;
    for (auto it = values.begin(); it != values.end(); ++it)
        members.append({it.key(), it.value()});
    writeFileAtomically(appDataFolder() + "/settings.json", compactJsonObject(members));
}

// Reads the total from disk rather than from the controller, which proves it was saved. The result
// is -1 if the file can't be opened or holds no integer under that key.
qint64 storedIncome()
{
    QFile f(appDataFolder() + "/settings.json");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return QJsonDocument::fromJson(f.readAll()).object().value("incomePulseTotal").toInteger(-1);
}

QVariantMap coinBox(const QString& address)
{
    // At these rates 5 pulses make one coin and a coin buys 2 songs, so 7 pulses give 2 credits
    // with 2 pulses left over.
    return {{"espAddress", address}, {"coinOperated", true}, {"rateCoinPulse", qint64(5)}, {"rateSongsPerCoin", qint64(2)}};
}

// Records every status the coin box reports, then broadcasts as the controller does.
struct StatusLog {
    QStringList seen;
    // Statuses reached before this is constructed are not in the list, so a box that connected
    // during startup begins with an empty log.
    explicit StatusLog(KioskController& c)
    {
        CoinAcceptor* box = c.coinAcceptor();
        // Assigning onStatus drops whatever callback was there, so onCoinStatus has to be called
        // from here or status changes would no longer be pushed to the windows.
        box->onStatus = [this, box, &c] {
            seen << box->status();
            c.onCoinStatus();
        };
    }
};

// Installs a fake clock for one test.
struct FakeTime {
    // Declared first in a test, so that timers start on this clock and their owners are destroyed
    // before it is removed.
    FakeClock clock;
    FakeTime() { setCurrentClock(&clock); }
    ~FakeTime() { setCurrentClock(nullptr); }
};

LocalSong song(qint64 id, const QString& title)
{
    LocalSong s;
    s.id = id;
    s.title = title;
    s.path = "/songs/" + title + ".kar";
    s.fileName = title + ".kar";
    return s;
}

} // namespace

TEST(CoinLine, ParsesEveryAcceptedFormAndRejectsTheRest)
{
    const std::optional<qint64> none;
    // Accepted counts are whole and not negative. A null "c" falls back to "count", a JSON
    // fraction is cut to 9, and a quoted number is refused. The largest qint64 passes, but one
    // more is rejected rather than clamped.
    const struct {
        const char* line;
        std::optional<qint64> count;
    } cases[] = {
        {R"({"c":12})", 12},
        {"42", 42},
        {"0", 0},
        {R"({"c":0})", 0},
        {"Coins: 7", 7},
        {"COUNT=7", 7},
        {"c 7", 7},
        {"coin:7", 7},
        {R"({"c":-1})", none},
        {R"({"c":"5"})", none},
        {R"({"c":null,"count":5})", 5},
        {R"({"count":8})", 8},
        {R"({"c":9.9})", 9},
        {"99999999999999999999", none},
        {R"({"c":1e20})", none},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"9223372036854775808", none},
        {"", none},
        {"-3", none},
        {"coins: x", none},
        {"pulses: 7", none},
        {"[7]", none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseCoinLine(QString::fromUtf8(c.line)), c.count) << c.line;
}

TEST(CoinLine, AssemblesLinesAcrossChunksAndDropsOverlongText)
{
    CoinAcceptor box;
    QList<qint64> counts;
    box.onCount = [&counts](qint64 n) { counts << n; };

    box.onData("co");
    box.onData("ins: 5\r");
    // The carriage return and line feed arrive in different chunks, yet the line must be counted
    // once.
    box.onData("\n");
    EXPECT_EQ(counts, QList<qint64>{5});

    // Text this long with no line end is thrown away. Otherwise the 12 that follows would be glued
    // to it and lost.
    box.onData(QByteArray(5000, 'x'));
    EXPECT_TRUE(box.lineBuffer().isEmpty());
    // The literal is split after \xff because a hex escape would otherwise take in the 3 as
    // another digit. The chunk ends in an unfinished "c=1", which the next one completes to 13.
    box.onData("\t 12 \r\n\xff""3\nc=1");
    box.onData("3\n");
    EXPECT_EQ(counts, (QList<qint64>{5, 12, 13}));  // the malformed byte spoils only its own line
}

TEST(CoinCredits, TurnsNewPulsesIntoIncomeAndCredits)
{
    writeSettings(coinBox(QString()));
    KioskController c(quiet());
    ControllerProbe::waitForStartupScan(c);
    PushRecorder pushes;
    pushes.attach(c.homeChannel(), "home");
    pushes.attach(c.adminChannel(), "admin");
    // Traced at 5 pulses per coin: 107 brings 7 pulses, so one coin, 2 credits and 2 left over.
    // 110 brings 3 more, which with those 2 make a second coin.
    const struct {
        qint64 count;
        qint64 income, credits, remainder, last;
        bool broadcast;
    } steps[] = {
        {100, 0, 0, 0, 100, false},  // the first count is the baseline
        {107, 7, 2, 2, 107, true},
        {110, 10, 4, 0, 110, true},
        {110, 10, 4, 0, 110, false},  // a repeated count changes nothing
        {3, 10, 4, 0, 110, false},    // a restart or noise: held, nothing credited
        {4, 11, 4, 1, 4, true},       // 4 follows 3: the box restarted, 3 is the baseline
    };
    for (const auto& s : steps) {
        // Cleared at each step so that the push count below belongs to this count alone.
        pushes.clear();
        c.applyCoinCount(s.count);
        // Gives pushes still waiting in the event loop time to arrive before they are counted.
        test::spin(10);
        EXPECT_EQ(c.getInt("incomePulseTotal"), s.income) << s.count;
        // The baseline saves nothing: the key was not in the settings as written, so the stored
        // total still reads as -1 after the first count.
        EXPECT_EQ(storedIncome(), s.count == 100 ? -1 : s.income) << s.count;
        EXPECT_EQ(c.credits(), s.credits) << s.count;
        EXPECT_EQ(c.pulseRemainder(), s.remainder) << s.count;
        EXPECT_EQ(c.lastCoinCount(), s.last) << s.count;
        EXPECT_EQ(pushes.count("home", "stateUpdate"), s.broadcast ? 1 : 0) << s.count;
        if (s.broadcast) {
            const QVariantMap home = pushes.last("home", "stateUpdate").toMap();
            EXPECT_EQ(home.value("availableCredits").toLongLong(), s.credits) << s.count;
            EXPECT_EQ(home.value("pulseRemainder").toLongLong(), s.remainder) << s.count;
            EXPECT_EQ(pushes.last("admin", "stateUpdate").toMap().value("incomePulseTotal").toLongLong(), s.income);
        }
    }

    // Free play only moves the baseline; pulses after switching back count from there.
    c.settings().set("coinOperated", false);
    // The jump from 4 to 50 would be 46 pulses, but in free play it adds neither income nor
    // credits.
    c.applyCoinCount(50);
    EXPECT_EQ(c.lastCoinCount(), 50);
    EXPECT_EQ(c.getInt("incomePulseTotal"), 11);
    c.settings().set("coinOperated", true);
    // 54 is 4 pulses past 50. With the 1 left over from before free play they make a full coin, so
    // credits go from 4 to 6.
    c.applyCoinCount(54);
    EXPECT_EQ(c.getInt("incomePulseTotal"), 15);
    EXPECT_EQ(c.credits(), 6);
    EXPECT_EQ(c.pulseRemainder(), 0);
}

TEST(CoinCredits, SaturateInsteadOfOverflowing)
{
    const qint64 max = std::numeric_limits<qint64>::max();
    writeSettings({{"coinOperated", true}, {"rateCoinPulse", qint64(5)}, {"rateSongsPerCoin", qint64(99)},
                   {"incomePulseTotal", max - 3}});
    KioskController c(quiet());
    ControllerProbe::waitForStartupScan(c);
    ControllerProbe::setCredits(c, max - 10);
    // Zero is a valid count and sets the baseline, so the next report is worth its full 100
    // pulses.
    c.applyCoinCount(0);
    c.applyCoinCount(100); // the largest step one report may bring: 20 coins
    // Income starts 3 below the limit and gains 100; credits start 10 below and gain 20 x 99 =
    // 1980. Both must stop at the limit, as signed overflow is undefined. The last count still
    // moves on, so these pulses can't be credited again.
    EXPECT_EQ(c.getInt("incomePulseTotal"), max);
    EXPECT_EQ(c.credits(), max);
    EXPECT_EQ(c.lastCoinCount(), 100);
}

TEST(CoinCredits, QueuesSongsHeldForCoinsOnceCovered)
{
    QVariantMap settings = coinBox(QString());
    settings.insert("showInsertCoin", true);
    writeSettings(settings);
    KioskController c(quiet());
    ControllerProbe::waitForStartupScan(c);
    ControllerProbe::setLocalSongs(c, {song(1, "One"), song(2, "Two"), song(3, "Three")});
    PushRecorder pushes;
    pushes.attach(c.homeChannel(), "home");
    ControllerProbe::setCredits(c, 2);
    // Three songs cost 3 credits and there are 2, so the whole selection is held. Its order
    // differs from the library's on purpose: the queue must follow the selection.
    const QVariantList selection{qint64(3), qint64(1), qint64(2)};
    test::awaitTask(c.homeChannel()->invoke("insertSelected", QVariantMap{{"songIds", selection}}));
    ASSERT_TRUE(c.insertCoinPromptShown());
    const QString heldTitles = c.pendingInsertTitle();
    // The prompt lists titles in library order, unlike the queue checked further down.
    EXPECT_EQ(heldTitles, "One, Two, Three");

    c.applyCoinCount(100);
    c.applyCoinCount(104);  // 4 pulses: no whole coin yet
    EXPECT_TRUE(c.queue().isEmpty());
    EXPECT_TRUE(c.insertCoinPromptShown());
    EXPECT_EQ(c.credits(), 2);

    c.applyCoinCount(105);  // one coin: credits 2 -> 4
    test::spin(10);
    ASSERT_EQ(c.queue().size(), 3);
    EXPECT_EQ(c.queue().at(0).song.title, "Three");
    EXPECT_EQ(c.queue().at(1).song.title, "One");
    EXPECT_EQ(c.queue().at(2).song.title, "Two");
    // A song costs one credit: the coin raised 2 to 4, and three songs leave 1.
    EXPECT_EQ(c.credits(), 1);
    EXPECT_FALSE(c.insertCoinPromptShown());
    EXPECT_TRUE(c.pendingSongIds().isEmpty());
    // The title text outlives the prompt, so it can't be used to tell whether songs are still
    // held; the prompt flag and the pending ids can.
    EXPECT_EQ(c.pendingInsertTitle(), heldTitles);
    const QVariantMap home = pushes.last("home", "stateUpdate").toMap();
    EXPECT_FALSE(home.value("showInsertCoinDialog").toBool());
    EXPECT_EQ(home.value("availableCredits").toLongLong(), 1);
    EXPECT_EQ(home.value("queue").toList().size(), 3);
}

TEST(CoinPort, ReadsCountsFromARealPtyAndReconnectsAfterUnplugging)
{
    FakeTime time;
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    ASSERT_TRUE(pty.holdSlave());
    writeSettings(coinBox(pty.path()));
    KioskController c(quiet());
    ControllerProbe::waitForStartupScan(c);
    CoinAcceptor* box = c.coinAcceptor();
    EXPECT_EQ(box->status(), "Connected");
    EXPECT_EQ(box->address(), pty.path());
    EXPECT_EQ(box->lastError(), "");
    StatusLog log(c);

    ASSERT_TRUE(pty.write("100\n"));
    // Serial bytes arrive through the event loop in real time, so this waits with qWaitFor;
    // advancing the fake clock would not deliver them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.lastCoinCount() == 100; }, 10000));
    ASSERT_TRUE(pty.write("co"));
    ASSERT_TRUE(pty.write("ins: 107\r"));
    ASSERT_TRUE(pty.write("\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.lastCoinCount() == 107; }, 10000));
    EXPECT_EQ(c.credits(), 2);
    EXPECT_EQ(c.pulseRemainder(), 2);
    EXPECT_EQ(storedIncome(), 7);
    ASSERT_TRUE(pty.write("{\"c\":110}\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.lastCoinCount() == 110; }, 10000));
    EXPECT_EQ(c.credits(), 4);
    EXPECT_EQ(c.pulseRemainder(), 0);
    EXPECT_EQ(storedIncome(), 10);

    // Unplugged: the line hangs up.
    pty.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->status() == "Disconnected"; }, 10000));
    EXPECT_EQ(log.seen, QStringList{"Disconnected"});
    // Hanging up leaves the error empty. The text appears once an attempt to reopen the port has
    // failed.
    EXPECT_EQ(box->lastError(), "");
    EXPECT_TRUE(box->isReconnectPending());
    // The retry is due at 3000 ms: nothing may happen at 2999, and the last millisecond runs the
    // whole attempt inside advance, with no event loop turn needed.
    time.clock.advance(2999);
    EXPECT_EQ(log.seen.size(), 1);
    time.clock.advance(1);
    EXPECT_EQ(log.seen, (QStringList{"Disconnected", "Connecting", "Disconnected"}));
    // Closing the terminal removed its device path, so reopening fails with "No such file or
    // directory".
    EXPECT_EQ(box->lastError(),
              "Coin box on " + pty.path() + " is unplugged or switched off: No such file or directory");
    EXPECT_TRUE(box->isReconnectPending());
}

TEST(CoinPort, MissingPortCompletesStartAndRetriesEveryThreeSeconds)
{
    FakeTime time;
    const QString missing = "/dev/ttyMelorunNoSuchPort";
    // The note names the port and what to check.
    const QString unplugged = "Coin box on " + missing + " is unplugged or switched off: No such file or directory";
    writeSettings(coinBox(missing));
    KioskController c(quiet());
    ControllerProbe::waitForStartupScan(c);
    CoinAcceptor* box = c.coinAcceptor();
    // The first attempt has already failed by the end of startup, and a retry is waiting; a
    // missing port does not hold the controller up.
    EXPECT_EQ(box->status(), "Disconnected");
    EXPECT_EQ(box->lastError(), unplugged);
    EXPECT_TRUE(box->isReconnectPending());

    StatusLog log(c);
    PushRecorder pushes;
    pushes.attach(c.adminChannel(), "admin");
    time.clock.advance(2999);
    EXPECT_TRUE(log.seen.isEmpty());
    time.clock.advance(1);
    EXPECT_EQ(log.seen, (QStringList{"Connecting", "Disconnected"}));
    test::spin(10);
    // Both status changes of the attempt are pushed, one for "Connecting" and one for
    // "Disconnected". The last push carries the error text.
    ASSERT_EQ(pushes.count("admin", "stateUpdate"), 2);
    const QVariantMap admin = pushes.last("admin", "stateUpdate").toMap();
    EXPECT_EQ(admin.value("espConnectionState").toString(), "Disconnected");
    EXPECT_EQ(admin.value("espBindingError").toString(), unplugged);
    // The second retry comes after the same 3000 ms, so the delay does not grow with failures.
    time.clock.advance(3000);
    EXPECT_EQ(log.seen, (QStringList{"Connecting", "Disconnected", "Connecting", "Disconnected"}));
    EXPECT_EQ(box->lastError(), unplugged);

    box->unbind();
    EXPECT_EQ(box->status(), "Not bound");
    EXPECT_EQ(box->lastError(), "");
    EXPECT_FALSE(box->isReconnectPending());
    // More than three retry periods pass without an attempt, because unbind cancelled the pending
    // one. The log holds four entries from two retries plus "Not bound", five in all.
    time.clock.advance(10000);
    EXPECT_EQ(log.seen.last(), "Not bound");
    EXPECT_EQ(log.seen.size(), 5);
}

TEST(CoinPort, BindingAPtyReplacesTheFailingPort)
{
    FakeTime time;
    writeSettings(coinBox("/dev/ttyMelorunNoSuchPort"));
    KioskController c(quiet());
    ControllerProbe::waitForStartupScan(c);
    CoinAcceptor* box = c.coinAcceptor();
    ASSERT_TRUE(box->isReconnectPending());
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    StatusLog log(c);
    // Binding connects at once, without the clock moving, and cancels the retry still pending for
    // the old port, which could otherwise disturb the new connection.
    box->bind(pty.path());
    EXPECT_EQ(log.seen, (QStringList{"Connecting", "Connected"}));
    EXPECT_FALSE(box->isReconnectPending());
    // The 5 is a baseline, not income. Had it been credited, the total of 9 pulses would have made
    // a coin.
    ASSERT_TRUE(pty.write("5\n9\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.lastCoinCount() == 9; }, 10000));
    EXPECT_EQ(c.credits(), 0);  // 4 pulses: no whole coin at 5 pulses per coin
    EXPECT_EQ(c.pulseRemainder(), 4);
}


TEST(CoinPort, OpensOnlyTerminalsOutsideTheSerialLibrary)
{
    FakeTime time;
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    QTemporaryDir dir;
    const QString link = dir.filePath("coinbox");
    const QString plainFile = dir.filePath("plain.txt");
    ASSERT_TRUE(QFile::link(pty.path(), link));
    {
        QFile f(plainFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A valid count on purpose: if the box read this file, 107 would show up in counts.
        f.write("107\n");
    }
    const struct {
        QString path;
        const char* status;
    } cases[] = {{link, "Connected"}, {plainFile, "Disconnected"}, {dir.path(), "Disconnected"}};
    for (const auto& c : cases) {
        // A new box for each path keeps status, error and buffered text from carrying over between
        // cases.
        CoinAcceptor box;
        QList<qint64> counts;
        box.onCount = [&counts](qint64 n) { counts << n; };
        box.bind(c.path);
        EXPECT_EQ(box.status(), c.status) << c.path.toStdString();
        // Compares two booleans, so the note must be present when the box is disconnected and
        // absent when it is connected.
        EXPECT_EQ(box.lastError().startsWith("Coin box on " + c.path + " is unplugged or switched off: "),
                  box.status() == "Disconnected")
            << c.path.toStdString();
        // Lets the event loop run for a moment, so that anything readable would have been reported
        // before counts is checked.
        QTest::qWait(50);
        EXPECT_TRUE(counts.isEmpty()) << c.path.toStdString();
    }
}
