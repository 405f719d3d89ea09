/*
 * Drives the controller through its home channel and checks the queue, credits, tempo, key and the
 * state pushed to the screens. Most tests build a Kiosk, which starts a controller without media
 * output, replaces its library with three fixed songs and then records pushes from both channels.
 * A command goes in through home(), which waits for it to finish, so the controller's state and
 * the recorded pushes can be compared right after it.
 */
#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/data_folders.h"
#include "base/errors.h"
#include "base/values.h"
#include "core/kiosk_controller.h"
#include "support/async.h"
#include "support/controller_probe.h"
#include "support/recording_channel.h"

using namespace melorun;
using test::awaitTask;
using test::PushRecorder;

namespace {

// Song numbers are derived from the id, so id 11 gets 500011 in both number fields. When video and
// mp3 are both set, the file name follows video.
LocalSong song(qint64 id, const QString& title, bool video = false, bool mp3 = false)
{
    LocalSong s;
    s.id = id;
    s.title = title;
    s.artist = "Artist " + title;
    s.fileName = title + (video ? ".mp4" : mp3 ? ".mp3" : ".kar");
    s.path = "/songs/" + s.fileName;
    s.number = s.songBookNumber = QString::number(500000 + id);
    s.isVideo = video;
    s.isMp3 = mp3;
    return s;
}

// The recorder is declared after the controller, so it is destroyed first, while the channels it
// is attached to still exist.
struct Kiosk {
    std::unique_ptr<KioskController> c;
    PushRecorder rec;

    // The order matters. Settings must be on disk before the controller reads them, the start-up
    // scan must end before the songs are replaced or it could overwrite them, and the recorder
    // comes last so that pushes from the set-up are not counted.
    explicit Kiosk(const QByteArray& settings = QByteArray())
    {
        if (!settings.isEmpty())
            writeFileAtomically(appDataFolder() + "/settings.json", settings);
        ControllerOptions o;
        o.mediaOutput = false;
        c = std::make_unique<KioskController>(o);
        ControllerProbe::waitForStartupScan(*c);
        ControllerProbe::setLocalSongs(*c, {song(11, "Alpha"), song(22, "Bravo", true), song(33, "Charlie", false, true)});
        rec.attach(c->homeChannel(), "home");
        rec.attach(c->adminChannel(), "admin");
    }

    QVariant home(const QString& cmd, const QVariantMap& args = {}) { return awaitTask(c->homeChannel()->invoke(cmd, args)); }
    QVariantMap homeState() const { return c->homeStateMap(); }
    QList<qint64> queuedSongIds() const
    {
        QList<qint64> ids;
        for (const QueueEntry& e : c->queue())
            ids << e.song.id;
        return ids;
    }
};

// Builds the arguments of insertSelected. Duplicates and the order of the ids are passed on as
// given.
QVariantMap insert(QList<qint64> ids)
{
    QVariantList list;
    for (qint64 id : ids)
        list << id;
    return {{"songIds", list}};
}

} // namespace

TEST(HomeState, EmptyQueueAndFreePlayDefaults)
{
    Kiosk k;
    const QVariantMap h = k.homeState();
    EXPECT_EQ(h.value("playerMode").toString(), "standby");
    EXPECT_EQ(h.value("currentTitle").toString(), "");
    EXPECT_TRUE(h.value("currentIsVideo").toBool());
    EXPECT_TRUE(isNull(h.value("scoreValue")));
    EXPECT_TRUE(h.contains("scoreValue"));
    // Free play reports 2 to the power of 30 as its credits, although no coin was counted.
    EXPECT_EQ(h.value("availableCredits").toLongLong(), 1073741824);
    EXPECT_EQ(h.value("espDebugText").toString(), "NOT READY");
    // The exact size makes the test fail when a field is added or dropped, even one that is not
    // checked by name.
    EXPECT_EQ(h.size(), 23);
    EXPECT_FALSE(k.c->remoteStatus().value("playing").toBool());
    EXPECT_EQ(k.c->remoteStatus().keys(), (QStringList{"key", "keyEnabled", "muted", "playing", "tempo", "tempoEnabled", "vol"}));
}

// The same stored settings are shown differently. A pulse rate of 250 is limited to 99 on the home
// screen but stays 250 for the admin, who edits the stored value; the null songs per coin becomes
// 1 on the home screen and 2 in the admin state.
TEST(HomeState, ClampsAndCallerDefaultsDifferBetweenScreens)
{
    Kiosk k(R"({"rateCoinPulse":250,"coinOperated":true,"rateSongsPerCoin":null,"maintenanceMode":true})");
    ControllerProbe::setCredits(*k.c, 3);
    const QVariantMap h = k.homeState();
    const QVariantMap a = k.c->adminStateMap();
    EXPECT_EQ(h.value("pulsesPerCoin").toLongLong(), 99);
    EXPECT_EQ(a.value("rateCoinPulse").toLongLong(), 250);
    EXPECT_EQ(h.value("availableCredits").toLongLong(), 3);
    EXPECT_EQ(h.value("requiredSongCount").toLongLong(), 1);
    EXPECT_EQ(a.value("rateSongsPerCoin").toLongLong(), 2);
    EXPECT_EQ(a.value("kioskStatus").toString(), "Maintenance");
    EXPECT_EQ(a.value("enabledProductionModes").toList(), QVariantList{"kar"});
    EXPECT_EQ(a.value("appVersionName").toString(), "1.0.0");
    EXPECT_EQ(a.value("appVersionCode").toLongLong(), 1);
    EXPECT_EQ(a.value("platform").toString(), "windows");
    EXPECT_EQ(a.value("localSongCount").toLongLong(), 3);
    EXPECT_EQ(a.size(), 51); // with "dataProblems" and "builtInSoundFont"
}

TEST(Broadcast, ReadyRefreshesHomeStateSongsThenAdminState)
{
    Kiosk k;
    k.home("ready");
    // The order of pushes is part of the check: the home screen gets its state before the song
    // list, and the admin state follows.
    EXPECT_EQ(k.rec.names(), (QStringList{"home:stateUpdate", "home:songsUpdated", "admin:stateUpdate"}));
    const QVariantList songs = k.rec.last("home", "songsUpdated").toList();
    ASSERT_EQ(songs.size(), 3);
    const QVariantMap bravo = songs.at(1).toMap();
    EXPECT_EQ(bravo.value("id").toLongLong(), 22);
    EXPECT_EQ(bravo.value("mediaType").toString(), "mp4");
    EXPECT_EQ(songs.at(2).toMap().value("mediaType").toString(), "mp3");
    EXPECT_EQ(songs.at(0).toMap().value("mediaType").toString(), "kar");

    k.rec.clear();
    // Moving to the next song leaves the library as it was, so the song list is not sent again.
    k.home("next");
    EXPECT_EQ(k.rec.names(), (QStringList{"home:stateUpdate", "admin:stateUpdate"}));
}

TEST(Queue, InsertInFreePlayAndEntryIdsAreNeverReused)
{
    Kiosk k;
    // The same song may be queued twice; each place in the queue gets its own entry id.
    k.home("insertSelected", insert({22, 11, 22}));
    EXPECT_EQ(k.queuedSongIds(), (QList<qint64>{22, 11, 22}));
    QList<qint64> entryIds;
    for (const QueueEntry& e : k.c->queue())
        entryIds << e.id;
    EXPECT_EQ(entryIds, (QList<qint64>{1, 2, 3}));
    const QVariantMap h = k.homeState();
    EXPECT_EQ(h.value("playerMode").toString(), "song");
    EXPECT_EQ(h.value("currentTitle").toString(), "Bravo");
    EXPECT_TRUE(h.value("currentIsVideo").toBool());

    // Entries 1, 2 and 3 exist. Removing 2 and moving past 1 leaves 3, and the new song gets 4,
    // not a freed id. A screen that still holds an old entry id can therefore not hit another song
    // with it.
    k.home("removeQueueEntry", {{"entryId", qint64(2)}});
    k.home("next");
    k.home("insertSelected", insert({33}));
    ASSERT_EQ(k.c->queue().size(), 2);
    EXPECT_EQ(k.c->queue().at(0).id, 3);
    EXPECT_EQ(k.c->queue().at(1).id, 4);
    EXPECT_EQ(k.homeState().value("queue").toList().at(1).toMap().value("song").toMap().value("title").toString(), "Charlie");
}

// An insert is paid in full or not at all, at one credit a song here. In the first case 999 is
// unknown and costs nothing, so 3 credits less 2 songs leave 1. With 2 credits for 3 songs nothing
// is queued and the credits stay.
TEST(Queue, CreditsPayOnlyForSongsInTheLibrary)
{
    struct Case {
        const char* name;
        QByteArray settings;
        qint64 credits;
        QList<qint64> ids;
        qint64 creditsAfter;
        QList<qint64> queued;
        bool prompt;
        QString pendingTitle;
    };
    // The pending titles come out as Alpha, Bravo, Charlie although the ids were sent as 33, 11,
    // 22: they follow the library's order, not the selection's.
    const Case cases[] = {
        {"covered", R"({"coinOperated":true})", 3, {11, 22, 999}, 1, {11, 22}, false, ""},
        {"short, prompt on", R"({"coinOperated":true,"showInsertCoin":true})", 2, {33, 11, 22}, 2, {}, true, "Alpha, Bravo, Charlie"},
        {"short, prompt off", R"({"coinOperated":true})", 2, {33, 11, 22}, 2, {}, false, ""},
        {"all unknown", R"({"coinOperated":true,"showInsertCoin":true})", 0, {998, 999}, 0, {}, false, ""},
        {"free play", R"({"coinOperated":false})", 0, {11, 11}, 0, {11, 11}, false, ""},
    };
    for (const Case& c : cases) {
        Kiosk k(c.settings);
        ControllerProbe::setCredits(*k.c, c.credits);
        k.home("insertSelected", insert(c.ids));
        EXPECT_EQ(k.c->credits(), c.creditsAfter) << c.name;
        EXPECT_EQ(k.queuedSongIds(), c.queued) << c.name;
        EXPECT_EQ(k.c->insertCoinPromptShown(), c.prompt) << c.name;
        EXPECT_EQ(k.c->pendingInsertTitle(), c.pendingTitle) << c.name;
        EXPECT_EQ(k.rec.count("home", "stateUpdate"), 1) << c.name; // a broadcast goes out in every case
    }
}

// One credit cannot pay for 11 and 22, so they wait. Song 33 is covered and goes into the queue,
// but that neither clears the waiting songs nor closes the prompt.
TEST(Queue, PromptStaysForACoveredInsertAndCancelDropsThePending)
{
    Kiosk k(R"({"coinOperated":true,"showInsertCoin":true})");
    ControllerProbe::setCredits(*k.c, 1);
    k.home("insertSelected", insert({11, 22}));
    EXPECT_TRUE(k.c->insertCoinPromptShown());
    k.home("insertSelected", insert({33}));
    EXPECT_EQ(k.queuedSongIds(), QList<qint64>{33});
    EXPECT_EQ(k.c->pendingSongIds(), (QList<qint64>{11, 22}));
    EXPECT_TRUE(k.c->insertCoinPromptShown());
    k.home("cancelInsertCoin");
    EXPECT_FALSE(k.c->insertCoinPromptShown());
    EXPECT_TRUE(k.c->pendingSongIds().isEmpty());
    // Cancelling clears the waiting ids but leaves the title text as it was.
    EXPECT_EQ(k.c->pendingInsertTitle(), "Alpha, Bravo");
}

// A missing list and an empty one both end without a push. An id sent as text is an error instead,
// and the queue stays empty.
TEST(Queue, EmptySelectionDoesNothingAtAll)
{
    Kiosk k;
    k.home("insertSelected", {});
    k.home("insertSelected", {{"songIds", QVariantList{}}});
    EXPECT_TRUE(k.rec.pushes.isEmpty());
    EXPECT_THROW(k.home("insertSelected", {{"songIds", QVariantList{"11"}}}), StateError);
    EXPECT_TRUE(k.c->queue().isEmpty());
}

// A tempo step is 5 percent within 70 to 130, a key step is 1 within -6 to 6, and a delta of 0
// resets. From 120, three steps would reach 135 and stop at 130. The huge and the smallest 64-bit
// deltas check that the sum does not overflow before it is limited; 2.9 counts as 2.
TEST(TempoAndKey, StepsClampAndResetOnNext)
{
    struct Case { const char* cmd; qint64 from; QVariant delta; qint64 to; };
    const Case cases[] = {
        {"karTempo", 120, qint64(3), 130}, {"karTempo", 70, qint64(-1), 70}, {"karTempo", 85, qint64(0), 100},
        {"karTempo", 100, QVariant(), 100}, {"karTempo", 100, qint64(1), 105}, {"karTempo", 100, 1e300, 130},
        {"karTempo", 100, qint64(std::numeric_limits<qint64>::min()), 70},
        {"karKey", 4, qint64(5), 6}, {"karKey", 3, qint64(0), 0}, {"karKey", -5, qint64(-4), -6},
        {"karKey", 0, 2.9, 2},
    };
    for (const Case& c : cases) {
        Kiosk k;
        const bool tempo = QString(c.cmd) == "karTempo";
        tempo ? ControllerProbe::setTempo(*k.c, c.from) : ControllerProbe::setKey(*k.c, c.from);
        QVariantMap args;
        // An invalid delta stands for a command sent without that argument, which must leave the
        // value alone.
        if (c.delta.isValid())
            args.insert("delta", c.delta);
        k.home(c.cmd, args);
        EXPECT_EQ(tempo ? k.c->tempoPercent() : k.c->keyShift(), c.to) << c.cmd << " from " << c.from;
    }
    Kiosk k;
    k.home("karTempo", {{"delta", qint64(2)}});
    k.home("karKey", {{"delta", qint64(-2)}});
    k.home("next");
    EXPECT_EQ(k.c->tempoPercent(), 100);
    EXPECT_EQ(k.c->keyShift(), 0);
    // Two steps and one next give three broadcasts, one for each command.
    EXPECT_EQ(k.rec.count("home", "stateUpdate"), 3);
}

TEST(HomeCommands, OpenAdminRaisesTheGateWithoutBroadcast)
{
    Kiosk k;
    int changes = 0;
    // Adding the flag counts only changes to true.
    QObject::connect(k.c.get(), &KioskController::adminRequestedChanged, [&](bool v) { changes += v; });
    k.home("openAdmin");
    k.home("requestPermission", {{"x", 1}});
    k.home("setFullscreen", {{"value", true}});
    EXPECT_TRUE(k.c->adminRequested());
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(k.homeState().value("isFullscreen").toBool());
    // Three commands were sent but only one pair of pushes came out, so opening the admin screen
    // adds none.
    EXPECT_EQ(k.rec.names(), (QStringList{"home:stateUpdate", "admin:stateUpdate"}));
}

TEST(Autoplay, QueuesTheFirstMatchOnceWithoutCredits)
{
    // Real files: the refresh at the end of the start-up scan is the first one.
    const QString folder = appDocumentsFolder("songs");
    for (const char* name : {"Alpha - One.kar", "Say HELLO - Two.mp3", "hello again.kar"})
        writeFileAtomically(folder + "/" + name, QByteArray(200, 'x'));
    // The variable has to be set before the controller is built and stay set until the scan is
    // over.
    qputenv("MELORUN_AUTOPLAY", "hello");
    writeFileAtomically(appDataFolder() + "/settings.json", R"({"coinOperated":true})");
    ControllerOptions o;
    o.mediaOutput = false;
    KioskController c(o);
    ControllerProbe::waitForStartupScan(c);
    qunsetenv("MELORUN_AUTOPLAY");
    // Gives work that is still waiting in the event loop time to run before the queue is checked.
    test::spin(50);
    ASSERT_EQ(c.queue().size(), 1);
    // Two names contain the word when case is ignored. In lower case "hello again" sorts before
    // "say hello", so it comes first.
    EXPECT_EQ(c.queue().first().song.fileName, "hello again.kar"); // library order: by lower-cased name
    // Each ready refreshes the songs again, and the match must not be queued a second time.
    awaitTask(c.homeChannel()->invoke("ready"));
    awaitTask(c.homeChannel()->invoke("ready"));
    EXPECT_EQ(c.queue().size(), 1);
    EXPECT_EQ(c.credits(), 0);
    EXPECT_TRUE(ControllerProbe::autoplayDone(c));

    // An empty variable asks for nothing: no song is queued and autoplay is not marked as done.
    qputenv("MELORUN_AUTOPLAY", "");
    Kiosk none;
    none.home("ready");
    qunsetenv("MELORUN_AUTOPLAY");
    EXPECT_TRUE(none.c->queue().isEmpty());
    EXPECT_FALSE(ControllerProbe::autoplayDone(*none.c));
}
