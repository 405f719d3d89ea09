/*
 * Feeds key/value maps to HomeState::fromMap and to a HomeClient, and checks what comes out of
 * both. One table of cases drives the test: a row with a check must be read, and a row without one
 * must throw StateError. Each row is first read directly and then pushed through a recording
 * channel, so the reader and the client are held to the same result. The client starts every row
 * from the same pushed baseline, which keeps rows independent of one another.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

#include "base/errors.h"
#include "home/home_client.h"
#include "home/home_state.h"
#include "support/screen_fixture.h"

using namespace melorun;

namespace {

// The artist is derived from the title, so "Night Song" gives "Artist Night Song", the text the
// full map's check expects. Ids are qint64 because the reader tells value types apart.
QVariantMap songMap(qint64 id, const QString& title, const QString& number)
{
    return {{"id", id},           {"title", title},      {"artist", "Artist " + title}, {"songBookNumber", number},
            {"isVideo", false},   {"mediaType", "kar"},  {"isYoutube", false},          {"isNew", false}};
}

// Takes the map by value, so the insert changes a copy and the shared full map stays good for the
// next row. Inserting an existing key replaces its value, which leaves exactly one wrong value to
// blame for a failure.
QVariantMap with(QVariantMap map, const QString& key, const QVariant& value)
{
    map.insert(key, value);
    return map;
}

} // namespace

// Every key of the state map read by type, with its default for a missing
// key and for null; one value of a wrong type fails the whole map, and the
// client then keeps the state it had.
TEST(HomeStateReading, TypesDefaultsAndWholeMessageFailure)
{
    // Defaults, as the client holds them before the first push.
    const HomeState d = HomeState::fromMap(QVariantMap());
    EXPECT_FALSE(d.maintenanceMode);
    EXPECT_FALSE(d.appLocked);
    EXPECT_FALSE(d.hasPermission);
    EXPECT_EQ(d.playerMode, PlayerMode::standby);
    // The text form carries the "PlayerMode." prefix, while the maps name a mode by its bare word,
    // such as "song".
    EXPECT_EQ(playerModeText(d.playerMode), "PlayerMode.standby");
    // No score is kept apart from a score of 0, hence an optional rather than a number.
    EXPECT_FALSE(d.scoreValue.has_value());
    EXPECT_EQ(d.currentTitle, "");
    // One of the flags that default to true, along with coinOperated; a reader that fell back to
    // false for a missing key would fail here.
    EXPECT_TRUE(d.currentIsVideo);
    EXPECT_EQ(d.productionMode, "mp4");
    EXPECT_EQ(d.karStyle, KarStyle());
    EXPECT_EQ(d.karTempoPct, 100);
    EXPECT_EQ(d.karKey, 0);
    EXPECT_TRUE(d.queue.isEmpty());
    EXPECT_FALSE(d.isFullscreen);
    EXPECT_TRUE(d.coinOperated);
    EXPECT_EQ(d.availableCredits, 0);
    EXPECT_EQ(d.requiredSongCount, 1);
    EXPECT_FALSE(d.showInsertCoinDialog);
    EXPECT_FALSE(d.songbookOnly);
    EXPECT_EQ(d.pendingInsertTitle, "");
    EXPECT_EQ(d.pulseRemainder, 0);
    EXPECT_EQ(d.pulsesPerCoin, 1);
    EXPECT_EQ(d.espDebugText, "");

    // A full map as the controller sends it.
    const QVariantMap full{
        {"maintenanceMode", true},
        {"appLocked", false},
        {"songbookOnly", true},
        {"hasPermission", true},
        {"playerMode", "song"},
        {"scoreValue", QVariant()},
        {"currentTitle", "Night Song"},
        {"currentIsVideo", false},
        {"currentIsYoutube", false},
        {"productionMode", "kar"},
        {"kar", QVariantMap{{"current", "la la"}, {"sung", qint64(2)}, {"upcoming", "lo"}, {"error", ""}}},
        {"karStyle", QVariantMap{{"layout", qint64(0)}, {"font", "frontman"}}},
        {"karTempoPct", qint64(103)},
        {"karKey", qint64(-2)},
        {"queue", QVariantList{QVariantMap{{"id", qint64(7)}, {"song", songMap(11, "Night Song", "350001")}},
                               QVariantMap{{"id", 8.9}, {"song", songMap(12, "Day Song", "")}}}},
        {"isFullscreen", true},
        {"coinOperated", false},
        {"availableCredits", qint64(1073741824)},
        {"requiredSongCount", 2.9},
        {"showInsertCoinDialog", true},
        {"pendingInsertTitle", "Day Song"},
        {"pulseRemainder", -2.5},
        {"pulsesPerCoin", qint64(5)},
        {"espDebugText", "CONNECTED"},
        {"someLaterKey", "ignored"},
    };

    struct Case {
        const char* label;
        QVariantMap map;
        std::function<void(const HomeState&)> check;  // empty: the map must fail
    };
    // The failing rows start from the full map, which the first row proves readable, so each can
    // fail only through the key it replaces.
    const Case cases[] = {
        {"full map", full,
         [](const HomeState& s) {
             // That this check runs at all also shows that someLaterKey, which has no field, does
             // not fail the map.
             EXPECT_TRUE(s.maintenanceMode);
             EXPECT_TRUE(s.songbookOnly);
             EXPECT_TRUE(s.hasPermission);
             EXPECT_EQ(s.playerMode, PlayerMode::song);
             EXPECT_EQ(s.currentTitle, "Night Song");
             EXPECT_FALSE(s.currentIsVideo);
             EXPECT_EQ(s.productionMode, "kar");
             EXPECT_EQ(s.karStyle.layout, 0);
             EXPECT_EQ(s.karStyle.font, "frontman");
             EXPECT_EQ(s.karTempoPct, 103);
             EXPECT_EQ(s.karKey, -2);
             // ASSERT leaves only this lambda, and does so before the indexing below could run
             // past a short queue.
             ASSERT_EQ(s.queue.size(), 2);
             EXPECT_EQ(s.queue[0].id, 7);
             // The extra parentheses keep the macro from splitting its arguments at the commas
             // inside the braces.
             EXPECT_EQ(s.queue[0].song, (SongSummary{11, "Night Song", "Artist Night Song", "350001"}));
             EXPECT_EQ(s.queue[1].id, 8);  // a real number is truncated
             EXPECT_TRUE(s.isFullscreen);
             EXPECT_FALSE(s.coinOperated);
             EXPECT_EQ(s.availableCredits, 1073741824);
             // 2.9 is cut to 2; rounding would give 3.
             EXPECT_EQ(s.requiredSongCount, 2);
             EXPECT_TRUE(s.showInsertCoinDialog);
             EXPECT_EQ(s.pendingInsertTitle, "Day Song");
             EXPECT_EQ(s.pulseRemainder, -2);  // toward zero
             EXPECT_EQ(s.pulsesPerCoin, 5);
             EXPECT_EQ(s.espDebugText, "CONNECTED");
         }},
        // Null is the same as missing: the default, not false or zero.
        {"nulls take the defaults",
         {{"coinOperated", QVariant()}, {"currentIsVideo", QVariant()}, {"karTempoPct", QVariant()},
          {"productionMode", QVariant()}, {"queue", QVariant()}, {"karStyle", QVariant()}, {"kar", QVariant()}},
         [](const HomeState& s) {
             EXPECT_TRUE(s.coinOperated);
             EXPECT_TRUE(s.currentIsVideo);
             EXPECT_EQ(s.karTempoPct, 100);
             EXPECT_EQ(s.productionMode, "mp4");
             // A null queue reads as an empty list, whereas a value of another type in its place,
             // such as a map, fails.
             EXPECT_TRUE(s.queue.isEmpty());
         }},
        {"present false and zero are kept",
         {{"coinOperated", false}, {"currentIsVideo", false}, {"karTempoPct", qint64(0)}, {"requiredSongCount", 0.0}},
         [](const HomeState& s) {
             EXPECT_FALSE(s.coinOperated);
             EXPECT_FALSE(s.currentIsVideo);
             EXPECT_EQ(s.karTempoPct, 0);
             // 0.0 is present, so it becomes 0 and not the default of 1.
             EXPECT_EQ(s.requiredSongCount, 0);
         }},
        {"score mode with a value", {{"playerMode", "score"}, {"scoreValue", 97.6}},
         [](const HomeState& s) {
             EXPECT_EQ(s.playerMode, PlayerMode::score);
             // 97.6 is cut to 97, as with the other whole-number fields.
             EXPECT_EQ(s.scoreValue, std::optional<qint64>(97));
         }},
        {"unknown player mode is standby", {{"playerMode", "video"}},
         [](const HomeState& s) { EXPECT_EQ(s.playerMode, PlayerMode::standby); }},
        // Wrong types: Qt would happily convert every one of these.
        {"credits as text", with(full, "availableCredits", "5"), {}},
        {"flag as a number", with(full, "coinOperated", qint64(1)), {}},
        {"number as a flag", with(full, "karTempoPct", true), {}},
        {"flag as text", with(full, "hasPermission", "true"), {}},
        {"text as a number", with(full, "playerMode", qint64(1)), {}},
        {"score as text", with(full, "scoreValue", "90"), {}},
        {"unkept flag checked", with(full, "currentIsYoutube", qint64(0)), {}},
        {"lyric status checked", with(full, "kar", QVariantMap{{"sung", "3"}}), {}},
        {"lyric status not a map", with(full, "kar", "x"), {}},
        {"style not a map", with(full, "karStyle", "riffic"), {}},
        {"queue not a list", with(full, "queue", QVariantMap()), {}},
        {"queue entry not a map", with(full, "queue", QVariantList{qint64(7)}), {}},
        {"queue entry without id", with(full, "queue", QVariantList{QVariantMap{{"song", songMap(1, "A", "1")}}}), {}},
        {"queue entry without song", with(full, "queue", QVariantList{QVariantMap{{"id", qint64(1)}}}), {}},
        {"queue song with a text id",
         with(full, "queue", QVariantList{QVariantMap{{"id", qint64(1)}, {"song", with(songMap(1, "A", "1"), "id", "1")}}}),
         {}},
        {"queue song with a number title",
         with(full, "queue", QVariantList{QVariantMap{{"id", qint64(1)}, {"song", with(songMap(1, "A", "1"), "title", qint64(3))}}}),
         {}},
    };

    // Each map through the client: a good one replaces the state, a bad one
    // fails the push and leaves the state and its listeners alone.
    test::RecordingChannel channel(kHomeChannelName);
    HomeClient client(&channel);
    // Both values differ from the defaults (0 and false), so a failed push that reset the state
    // would not pass for one that kept it.
    const QVariantMap before{{"availableCredits", qint64(3)}, {"hasPermission", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        channel.push("stateUpdate", before);
        // A copy, so it still holds the baseline after the next push.
        const HomeState old = client.state();
        ASSERT_EQ(old.availableCredits, 3);
        // Created after the baseline push, so that push's own signal is not counted.
        QSignalSpy changed(&client, &HomeClient::stateChanged);
        // An empty std::function tests as false, which is how the rows ending in {} reach the
        // throwing branch.
        if (c.check) {
            c.check(HomeState::fromMap(c.map));
            channel.push("stateUpdate", c.map);
            // The fields were checked on the direct reading above, so comparing whole states is
            // enough here.
            EXPECT_EQ(client.state(), HomeState::fromMap(c.map));
            EXPECT_EQ(changed.count(), 1);
        } else {
            EXPECT_THROW(HomeState::fromMap(c.map), StateError);
            // The error passes out through push to the sender; the client does not swallow it.
            EXPECT_THROW(channel.push("stateUpdate", c.map), StateError);
            // Holds only if the whole map is read before the client's state is replaced.
            EXPECT_EQ(client.state(), old);
            EXPECT_EQ(changed.count(), 0);
        }
    }
    // A payload that is not a map at all fails the same way.
    EXPECT_THROW(channel.push("stateUpdate", QVariantList()), StateError);
    // Null is accepted for a key inside the map, but not as the whole payload.
    EXPECT_THROW(channel.push("stateUpdate", QVariant()), StateError);
    // Still 3 because the last row of the table is a failing one, which leaves the baseline in
    // place; a good row added at the end would change this number.
    EXPECT_EQ(client.state().availableCredits, 3);
}
