/*
 * Converts the controller's untyped maps into HomeState and its nested queue entries and songs.
 * The overloads that take a QVariant first insist on a map and pass it on to the field-by-field
 * reading, where each key goes through a typed helper. Results are built in a local value, so an
 * error thrown at any depth leaves the caller with no partly filled state.
 */
#include "home/home_state.h"

#include "base/errors.h"
#include "base/values.h"

namespace melorun {

namespace {

QString key(const char* name) { return QLatin1String(name); }

// A number that must be there, truncated to a whole number.
qint64 requiredInt(const QVariantMap& map, const QString& name)
{
    const QVariant v = map.value(name);
    // QVariantMap::value gives an invalid variant for an absent key, so absence needs no separate
    // lookup.
    if (isNull(v))
        throw StateError(QStringLiteral("Missing \"%1\".").arg(name));
    if (!isNumber(v))
        throw StateError(QStringLiteral("Invalid \"%1\": expected a number.").arg(name));
    const std::optional<qint64> n = numberToInt(v);
    if (!n)
        throw StateError(QStringLiteral("Invalid \"%1\": not a finite number.").arg(name));
    return *n;
}

QVariantMap requiredMap(const QVariant& value, const QString& what)
{
    if (!isMap(value))
        throw StateError(QStringLiteral("Invalid %1: expected a map.").arg(what));
    return value.toMap();
}

// A number or none; another type throws.
std::optional<qint64> optionalInt(const QVariantMap& map, const QString& name)
{
    const QVariant v = map.value(name);
    if (isNull(v))
        return std::nullopt;
    if (!isNumber(v))
        throw StateError(QStringLiteral("Invalid argument \"%1\": expected a number.").arg(name));
    // Where requiredInt throws for a number that numberToInt cannot convert, this passes the empty
    // result on, so such a value reads as none.
    return numberToInt(v);
}

// Unknown or empty text means standby and does not throw. The comparison is case-sensitive, so
// "Song" also gives standby.
PlayerMode playerModeOf(const QString& text)
{
    if (text == QLatin1String("song"))
        return PlayerMode::song;
    if (text == QLatin1String("score"))
        return PlayerMode::score;
    return PlayerMode::standby;
}

} // namespace

QString playerModeText(PlayerMode mode)
{
    switch (mode) {
    case PlayerMode::song:
        return QStringLiteral("PlayerMode.song");
    case PlayerMode::score:
        return QStringLiteral("PlayerMode.score");
    case PlayerMode::standby:
        // Standby shares the return after the switch. With no default label, compilers can warn
        // when a new mode is added but not handled.
        break;
    }
    return QStringLiteral("PlayerMode.standby");
}

SongSummary SongSummary::fromMap(const QVariantMap& map)
{
    SongSummary s;
    s.id = requiredInt(map, key("id"));
    s.title = argString(map, key("title"));
    s.artist = argString(map, key("artist"));
    s.songBookNumber = argString(map, key("songBookNumber"));
    // These calls are made only for their type check, and their results are dropped on purpose.
    // Removing them would let a song with a wrongly typed flag through.
    argBool(map, key("isVideo"));
    argBool(map, key("isYoutube"));
    argBool(map, key("isNew"));
    return s;
}

SongSummary SongSummary::fromMap(const QVariant& value)
{
    // requiredMap returns a QVariantMap, which selects the other overload; passing the QVariant
    // itself would recurse without end.
    return fromMap(requiredMap(value, QStringLiteral("song")));
}

HomeQueueEntry HomeQueueEntry::fromMap(const QVariant& value)
{
    const QVariantMap map = requiredMap(value, QStringLiteral("queue entry"));
    HomeQueueEntry e;
    e.id = requiredInt(map, key("id"));
    const QVariant song = map.value(key("song"));
    // Tested before the conversion so that an absent song is reported as missing and not as a
    // value of the wrong type.
    if (isNull(song))
        throw StateError(QStringLiteral("Missing \"song\"."));
    e.song = SongSummary::fromMap(song);
    return e;
}

HomeState HomeState::fromMap(const QVariantMap& m)
{
    HomeState s;
    // Each field's current value is passed as the fallback, so the defaults live only in the
    // struct's initialisers. An absent "karTempoPct", for example, leaves 100. A new field should
    // follow the same pattern to keep one source for its default.
    s.maintenanceMode = argBool(m, key("maintenanceMode"), s.maintenanceMode);
    s.appLocked = argBool(m, key("appLocked"), s.appLocked);
    s.hasPermission = argBool(m, key("hasPermission"), s.hasPermission);
    s.playerMode = playerModeOf(argString(m, key("playerMode")));
    // Stays empty when absent, which keeps "no score" distinct from a score of 0.
    s.scoreValue = optionalInt(m, key("scoreValue"));
    s.currentTitle = argString(m, key("currentTitle"));
    s.currentIsVideo = argBool(m, key("currentIsVideo"), s.currentIsVideo);
    argBool(m, key("currentIsYoutube"));
    s.productionMode = argString(m, key("productionMode"), s.productionMode);

    // The lyric status of the head entry: checked, not kept.
    const QVariantMap kar = argMap(m, key("kar"));
    argString(kar, key("current"));
    argInt(kar, key("sung"));
    argString(kar, key("upcoming"));
    argString(kar, key("error"));

    s.karStyle = KarStyle::fromMap(m.value(key("karStyle")));
    s.karTempoPct = argInt(m, key("karTempoPct"), s.karTempoPct);
    s.karKey = argInt(m, key("karKey"), s.karKey);
    const QVariantList queue = argList(m, key("queue"));
    s.queue.reserve(queue.size());
    // Entries keep the order of the message. One bad entry fails the whole state; it is not
    // skipped.
    for (const QVariant& e : queue)
        s.queue.append(HomeQueueEntry::fromMap(e));
    s.isFullscreen = argBool(m, key("isFullscreen"), s.isFullscreen);
    s.coinOperated = argBool(m, key("coinOperated"), s.coinOperated);
    s.availableCredits = argInt(m, key("availableCredits"), s.availableCredits);
    s.requiredSongCount = argInt(m, key("requiredSongCount"), s.requiredSongCount);
    s.showInsertCoinDialog = argBool(m, key("showInsertCoinDialog"), s.showInsertCoinDialog);
    s.songbookOnly = argBool(m, key("songbookOnly"), s.songbookOnly);
    s.pendingInsertTitle = argString(m, key("pendingInsertTitle"));
    s.pulseRemainder = argInt(m, key("pulseRemainder"), s.pulseRemainder);
    // No range is enforced here, so 0 or a negative number can be stored. InsertCoinFigures::of
    // raises such a value to 1 before dividing by it.
    s.pulsesPerCoin = argInt(m, key("pulsesPerCoin"), s.pulsesPerCoin);
    s.espDebugText = argString(m, key("espDebugText"));
    return s;
}

HomeState HomeState::fromMap(const QVariant& value)
{
    return fromMap(requiredMap(value, QStringLiteral("state")));
}

} // namespace melorun
