// The state snapshots and home commands end to end, through the headless tool
// with a sandboxed data folder and a small library of real files.
#include <gtest/gtest.h>

#include "support/headless_process.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using melorun::test::HeadlessProcess;

namespace {

// A data folder and a song library that are complete before the tool starts, so its start-up scan
// can find the songs. Each song is 300 bytes of filler, which leaves the file name as the only
// source of title and artist.
struct Sandbox {
    QTemporaryDir root;
    QProcessEnvironment env;

    explicit Sandbox(const QJsonObject& settings = {}, const QStringList& songs = {})
    {
        QDir().mkpath(root.path() + "/data/Melorun");
        QDir().mkpath(root.path() + "/docs/Melorun/songs");
        if (!settings.isEmpty()) {
            QFile f(root.path() + "/data/Melorun/settings.json");
            f.open(QIODevice::WriteOnly);
            f.write(QJsonDocument(settings).toJson(QJsonDocument::Compact));
        }
        for (const QString& name : songs) {
            QFile f(root.path() + "/docs/Melorun/songs/" + name);
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(300, 'x'));
        }
        env.insert("XDG_DATA_HOME", root.path() + "/data");
        env.insert("XDG_DOCUMENTS_DIR", root.path() + "/docs");
    }
};

// Returns the payload of the first home state pushed at or after line `from`. Note the line count
// before the command, or a state from before it is returned.
QJsonObject homeState(HeadlessProcess& tool, int from)
{
    return tool.waitForPush("home", "stateUpdate", 20000, from).value("payload").toObject();
}

} // namespace

TEST(HeadlessState, ReadyRefreshesInOrderAndEarlierPushesAreLost)
{
    // The leading 500001 is not taken for the title: the first song is expected as "Alpha" below.
    // coinOperated is left out, so inserting songs later needs no coins.
    Sandbox box(QJsonObject{{"rateCoinPulse", 250}}, {"500001 - Alpha - One.mp4", "Bravo - Two.kar"});
    HeadlessProcess tool;
    ASSERT_TRUE(tool.start({}, box.env));
    // A state change before any screen is attached reaches nobody.
    EXPECT_TRUE(tool.call("home", "karTempo", QJsonObject{{"delta", 1}}).contains("result"));
    tool.attach("home");
    tool.attach("admin");
    // Let the start-up scan finish: once a song list with both songs has been
    // pushed, its refresh is over and only "ready" pushes anything.
    const int settle = int(tool.lines().size());
    tool.call("home", "ready");
    ASSERT_FALSE(tool.waitForLine([](const QJsonObject& o) {
        return o.value("push") == "songsUpdated" && o.value("payload").toArray().size() == 2;
    }, 20000, settle).isEmpty());
    // Gives the remaining pushes of that refresh time to arrive. One that came in after `before`
    // was taken would count as part of the next "ready" and spoil the order check.
    QTest::qWait(200);
    const int before = int(tool.lines().size());
    EXPECT_TRUE(tool.call("home", "ready").value("result").isNull());
    QStringList order;
    // Nothing is awaited between the call and this loop, so the pushes have to be out by the time
    // "ready" is answered.
    for (int i = before; i < tool.lines().size(); ++i) {
        const QJsonObject line = tool.lines().at(i);
        if (line.contains("push"))
            order << line.value("channel").toString() + ":" + line.value("push").toString();
    }
    // The admin screen gets its state but no song list, and the home state comes before the songs.
    EXPECT_EQ(order, (QStringList{"home:stateUpdate", "home:songsUpdated", "admin:stateUpdate"}));

    const QJsonObject home = homeState(tool, before);
    EXPECT_EQ(home.value("playerMode").toString(), "standby");
    EXPECT_EQ(home.value("currentTitle").toString(), "");
    EXPECT_TRUE(home.value("currentIsVideo").toBool());
    EXPECT_EQ(home.value("availableCredits").toInteger(), 1073741824);
    EXPECT_EQ(home.value("pulsesPerCoin").toInteger(), 99);
    // The karTempo call made before any screen was attached shows here: its push was lost, but its
    // effect was kept.
    EXPECT_EQ(home.value("karTempoPct").toInteger(), 105);
    const QJsonObject admin = tool.waitForPush("admin", "stateUpdate", 20000, before).value("payload").toObject();
    EXPECT_EQ(admin.value("rateCoinPulse").toInteger(), 250);
    EXPECT_EQ(admin.value("enabledProductionModes").toArray(), QJsonArray{"kar"});
    EXPECT_EQ(admin.value("appVersionName").toString(), "1.0.0");
    EXPECT_EQ(admin.value("appVersionCode").toInteger(), 1);
    EXPECT_EQ(admin.value("platform").toString(), "windows");
    EXPECT_EQ(admin.value("kioskStatus").toString(), "Unlocked");
    EXPECT_EQ(admin.value("localSongCount").toInteger(), 2);

    const QJsonArray songs = tool.waitForPush("home", "songsUpdated", 20000, before).value("payload").toArray();
    ASSERT_EQ(songs.size(), 2);
    EXPECT_EQ(songs.at(0).toObject().value("title").toString(), "Alpha");
    EXPECT_EQ(songs.at(0).toObject().value("mediaType").toString(), "mp4");
    EXPECT_EQ(songs.at(1).toObject().value("artist").toString(), "Two");

    // Insert in free play, then skip: ids 1 and 2 are used and never reused.
    const QJsonArray ids{songs.at(1).toObject().value("id"), songs.at(0).toObject().value("id")};
    int mark = int(tool.lines().size());
    tool.call("home", "insertSelected", QJsonObject{{"songIds", ids}});
    QJsonObject state = homeState(tool, mark);
    EXPECT_EQ(state.value("currentTitle").toString(), "Bravo");
    EXPECT_EQ(state.value("queue").toArray().at(1).toObject().value("id").toInteger(), 2);
    tool.call("home", "next");
    // Taken after "next", so that homeState returns the state following the second insert and not
    // the one that "next" may have pushed.
    mark = int(tool.lines().size());
    tool.call("home", "insertSelected", QJsonObject{{"songIds", QJsonArray{ids.at(0)}}});
    state = homeState(tool, mark);
    const QJsonArray queue = state.value("queue").toArray();
    ASSERT_EQ(queue.size(), 2);
    EXPECT_EQ(queue.at(0).toObject().value("id").toInteger(), 2);
    // Bravo was entry 1 and left the queue with "next". Queued again, it becomes entry 3 behind
    // Alpha's entry 2, although only two entries are waiting.
    EXPECT_EQ(queue.at(1).toObject().value("id").toInteger(), 3);
    EXPECT_EQ(tool.finish(), 0);
}

TEST(HeadlessState, AutoplayQueuesOneMatchingSongOnce)
{
    Sandbox box(QJsonObject{{"coinOperated", true}}, {"Alpha - One.kar", "Say HELLO - Two.mp3"});
    QProcessEnvironment env = box.env;
    // The lower-case "hello" has to match the title "Say HELLO", so case is ignored. The other
    // song does not contain the word and must stay out of the queue.
    env.insert("MELORUN_AUTOPLAY", "hello");
    HeadlessProcess tool;
    ASSERT_TRUE(tool.start({}, env));
    tool.attach("home");
    // Autoplay is tried once, at the first refresh: the first "ready" or the
    // end of the start-up scan. A "ready" before the scan has filled the
    // library finds nothing, so the songs are listed first.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return tool.call("admin", "listLocalSongs").value("result").toArray().size() == 2; }, 60000));
    tool.call("home", "ready");
    // A repeated attempt would queue the song a second time here, and the queue size below would
    // be 2.
    tool.call("home", "ready");
    // The last push is the one that counts, as it shows the queue after both "ready" calls.
    const QJsonObject state = tool.pushes("home", "stateUpdate").last().value("payload").toObject();
    EXPECT_EQ(state.value("queue").toArray().size(), 1);
    EXPECT_EQ(state.value("currentTitle").toString(), "Say HELLO");
    // The song is queued with coinOperated on and no credit present, so autoplay does not depend
    // on credits.
    EXPECT_EQ(state.value("availableCredits").toInteger(), 0);
    EXPECT_EQ(tool.finish(), 0);
}
