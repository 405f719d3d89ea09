#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

#include "base/clock.h"
#include "base/errors.h"
#include "core/kiosk_controller.h"
#include "home/home_client.h"
#include "support/async.h"
#include "support/controller_probe.h"
#include "support/screen_fixture.h"

using namespace melorun;
using test::awaitTask;
using test::RecordingChannel;

namespace {

QVariantMap clockReport(qint64 player, qint64 pos, bool playing = true)
{
    return {{"player", player}, {"pos", pos}, {"playing", playing}, {"rate", 1.0}};
}

QVariantMap songMap(qint64 id, const QString& title)
{
    return {{"id", id}, {"title", title}, {"artist", "Band"}, {"songBookNumber", QString::number(350000 + id)}};
}

} // namespace

// The play clock follows one queue entry: a new entry resets it, a late
// report of the entry just left is dropped.
TEST(HomeClientClock, LateReportOfThePreviousEntryIsDropped)
{
    FakeClock fake;
    RecordingChannel channel(kHomeChannelName);
    HomeClient client(&channel, &fake);

    channel.push("karClock", clockReport(7, 5000));
    EXPECT_EQ(client.currentPlayerId(), 7);
    EXPECT_EQ(client.previousPlayerId(), 0);
    fake.advance(1000);
    EXPECT_EQ(client.clock().positionMs(), 6000);

    // Entry 8 starts near where 7's estimate stands: without the reset the
    // estimate would run on from 7's base; with it the clock takes 8's report.
    channel.push("karClock", clockReport(8, 6010));
    EXPECT_EQ(client.currentPlayerId(), 8);
    EXPECT_EQ(client.previousPlayerId(), 7);
    EXPECT_EQ(client.clock().basePosMs(), 6010);
    EXPECT_EQ(client.clock().baseTimeMs(), fake.monotonicMs());

    // The late report of 7 changes nothing.
    fake.advance(400);
    channel.push("karClock", clockReport(7, 90000, false));
    EXPECT_EQ(client.currentPlayerId(), 8);
    EXPECT_EQ(client.previousPlayerId(), 7);
    EXPECT_TRUE(client.clock().playing());
    EXPECT_EQ(client.clock().positionMs(), 6410);

    // Entry 9 resets again; a report without a player id counts as entry 0.
    channel.push("karClock", clockReport(9, 100));
    EXPECT_EQ(client.previousPlayerId(), 8);
    EXPECT_EQ(client.clock().positionMs(), 100);
    channel.push("karClock", QVariantMap{{"pos", qint64(0)}});
    EXPECT_EQ(client.currentPlayerId(), 0);
    EXPECT_FALSE(client.clock().playing());
    EXPECT_EQ(client.clock().rate(), 1.0);

    // A report of the wrong shape changes nothing, the player ids included.
    fake.advance(50);
    channel.push("karClock", clockReport(0, 300));
    for (const QVariant& bad : {QVariant(QVariantMap{{"player", qint64(12)}}),
                                QVariant(QVariantMap{{"player", qint64(12)}, {"pos", "300"}}),
                                QVariant(QVariantMap{{"player", qint64(12)}, {"pos", qint64(1)}, {"playing", qint64(1)}}),
                                QVariant(QVariantMap{{"player", "12"}, {"pos", qint64(1)}}), QVariant()}) {
        EXPECT_THROW(channel.push("karClock", bad), StateError);
        EXPECT_EQ(client.currentPlayerId(), 0);
        EXPECT_EQ(client.clock().basePosMs(), 300);
    }
}

// Lyrics, style, songs and remote commands: what each push assigns and
// which listeners hear of it.
TEST(HomeClientPushes, EachMessageAssignsItsObservable)
{
    FakeClock fake;
    RecordingChannel channel(kHomeChannelName);
    HomeClient client(&channel, &fake);
    QSignalSpy stateSpy(&client, &HomeClient::stateChanged);
    QSignalSpy styleSpy(&client, &HomeClient::styleChanged);
    QSignalSpy songSpy(&client, &HomeClient::karSongChanged);
    QSignalSpy songsSpy(&client, &HomeClient::songsChanged);

    // Before any push.
    EXPECT_EQ(client.karSong(), nullptr);
    EXPECT_TRUE(client.songs().isEmpty());
    EXPECT_TRUE(client.interactive());
    EXPECT_EQ(client.style(), KarStyle());

    // The same style again: the state is assigned, the style is not.
    channel.push("stateUpdate", QVariantMap{{"karStyle", QVariantMap{{"font", "riffic"}}}});
    EXPECT_EQ(stateSpy.count(), 1);
    EXPECT_EQ(styleSpy.count(), 0);
    channel.push("stateUpdate", QVariantMap{{"karStyle", QVariantMap{{"font", "montserrat"}}}});
    EXPECT_EQ(stateSpy.count(), 2);
    EXPECT_EQ(styleSpy.count(), 1);
    EXPECT_EQ(client.style().font, "montserrat");
    channel.push("stateUpdate", QVariantMap{{"karStyle", QVariantMap{{"font", "montserrat"}}}});
    EXPECT_EQ(styleSpy.count(), 1);

    // Lyrics: every "karSong" resets the clock and gives a new object.
    channel.push("karClock", clockReport(3, 4000));
    const QVariantMap lyrics{{"title", "Night Song"},
                             {"lines", QVariantList{QVariantMap{{"syllables", QVariantList{QVariantList{qint64(100), "Hel"},
                                                                                            QVariantList{qint64(300), "lo"}}}}}}};
    channel.push("karSong", lyrics);
    ASSERT_NE(client.karSong(), nullptr);
    EXPECT_EQ(client.karSong()->title, "Night Song");
    ASSERT_EQ(client.karSong()->lines.size(), 1);
    EXPECT_EQ(client.karSong()->lines[0].text, "Hello");
    EXPECT_EQ(client.clock().positionMs(), 0);
    const auto first = client.karSong();
    channel.push("karSong", lyrics);
    EXPECT_NE(client.karSong(), first);
    channel.push("karClock", clockReport(3, 4000));
    channel.push("karSong", QVariant());
    EXPECT_EQ(client.karSong(), nullptr);
    EXPECT_EQ(client.clock().positionMs(), 0);
    EXPECT_EQ(songSpy.count(), 3);
    EXPECT_THROW(channel.push("karSong", QVariantMap{{"lines", "x"}}), StateError);

    // Song list: read in order; a bad element fails the whole list.
    channel.push("songsUpdated", QVariantList{songMap(2, "B"), songMap(1, "A")});
    ASSERT_EQ(client.songs().size(), 2);
    EXPECT_EQ(client.songs()[0], (SongSummary{2, "B", "Band", "350002"}));
    EXPECT_EQ(client.songs()[1].songBookNumber, "350001");
    const quint64 revision = client.songsRevision();
    EXPECT_THROW(channel.push("songsUpdated", QVariantList{songMap(3, "C"), QVariantMap{{"title", "no id"}}}), StateError);
    EXPECT_EQ(client.songs().size(), 2);
    EXPECT_EQ(client.songsRevision(), revision);
    channel.push("songsUpdated", QVariantList{});
    EXPECT_TRUE(client.songs().isEmpty());
    EXPECT_EQ(songsSpy.count(), 2);

    // Remote commands reach every listener, in the order sent.
    QList<QString> heard;
    QObject::connect(&client, &HomeClient::remoteCommand, [&](const QVariantMap& m) { heard << "a:" + m.value("t").toString(); });
    QObject::connect(&client, &HomeClient::remoteCommand, [&](const QVariantMap& m) { heard << "b:" + m.value("t").toString(); });
    channel.push("remoteCommand", QVariantMap{{"t", "digit"}, {"d", qint64(5)}});
    channel.push("remoteCommand", QVariantMap{{"t", "add"}});
    EXPECT_EQ(heard, (QList<QString>{"a:digit", "b:digit", "a:add", "b:add"}));

    // Other names are ignored.
    channel.push("downloadProgress", QVariantMap{{"x", 1}});
    EXPECT_EQ(stateSpy.count(), 3);
}

// Each sender sends its one command with its arguments.
TEST(HomeClientSenders, CommandsAndArguments)
{
    RecordingChannel channel(kHomeChannelName);
    HomeClient client(&channel);
    struct Case {
        std::function<QCoro::Task<QVariant>()> send;
        QString command;
        QVariant args;
    };
    const Case cases[] = {
        {[&] { return client.ready(); }, "ready", QVariant()},
        {[&] { return client.insertSelected({11, 12}); }, "insertSelected",
         QVariantMap{{"songIds", QVariantList{qint64(11), qint64(12)}}}},
        {[&] { return client.cancelInsertCoin(); }, "cancelInsertCoin", QVariant()},
        {[&] { return client.next(); }, "next", QVariant()},
        {[&] { return client.removeQueueEntry(7); }, "removeQueueEntry", QVariantMap{{"entryId", qint64(7)}}},
        {[&] { return client.karTempo(-1); }, "karTempo", QVariantMap{{"delta", qint64(-1)}}},
        {[&] { return client.karKey(1); }, "karKey", QVariantMap{{"delta", qint64(1)}}},
        {[&] { return client.setFullscreen(true); }, "setFullscreen", QVariantMap{{"value", true}}},
        {[&] { return client.openAdmin(); }, "openAdmin", QVariant()},
        {[&] { return client.playDigit(4); }, "playDigit", QVariantMap{{"digit", qint64(4)}}},
        {[&] { return client.requestPermission(); }, "requestPermission", QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        channel.clear();
        awaitTask(c.send());
        ASSERT_EQ(channel.names(), QStringList{c.command});
        EXPECT_EQ(channel.commands[0].args, c.args);
        // Integers travel as 64-bit numbers.
        const QVariantMap args = channel.commands[0].map();
        for (const QVariant& v : args) {
            if (v.typeId() != QMetaType::Bool && v.typeId() != QMetaType::QVariantList) {
                EXPECT_EQ(v.typeId(), QMetaType::LongLong);
            }
        }
    }

    // The one sender whose reply matters: null gives an empty map, a
    // command error reaches the caller.
    EXPECT_EQ(awaitTask(client.searchYoutube("queen")), QVariantMap());
    EXPECT_EQ(channel.lastArgs("searchYoutube"), QVariant(QVariantMap{{"query", "queen"}}));
    channel.fail("searchYoutube", CommandError("NOT_AVAILABLE", "Not available."));
    try {
        awaitTask(client.searchYoutube("queen"));
        ADD_FAILURE() << "the search did not fail";
    } catch (const CommandError& e) {
        EXPECT_EQ(e.code, "NOT_AVAILABLE");
    }
}

// Against the real controller: "ready" brings a state and a song list the
// client reads without complaint, and an insert comes back in the queue.
TEST(HomeClientWithController, ReadsWhatTheControllerSends)
{
    ControllerOptions options;
    options.mediaOutput = false;
    KioskController controller(options);
    ControllerProbe::waitForStartupScan(controller);
    LocalSong song;
    song.id = 11;
    song.title = "Night Song";
    song.artist = "Band";
    song.fileName = "350001 - Night Song - Band.kar";
    song.path = "/songs/" + song.fileName;
    song.number = song.songBookNumber = "350001";
    ControllerProbe::setLocalSongs(controller, {song});
    HomeClient client(controller.homeChannel());

    awaitTask(client.ready());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.songs().size() == 1; }, 5000));
    EXPECT_TRUE(client.state().hasPermission);
    EXPECT_EQ(client.state().productionMode, "kar");
    EXPECT_EQ(client.songs()[0], (SongSummary{11, "Night Song", "Band", "350001"}));

    awaitTask(client.insertSelected({11}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.state().queue.size() == 1; }, 5000));
    EXPECT_EQ(client.state().queue[0].song.id, 11);
    EXPECT_EQ(client.state().playerMode, PlayerMode::song);
    EXPECT_EQ(client.state().currentTitle, "Night Song");
}
