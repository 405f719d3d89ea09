#pragma once

// The customer screen's model of the controller's "stateUpdate" message and
// of the song list. Reading is strict: a value of another type than its key's
// fails the whole map (StateError), so the screen keeps its previous state.

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

#include "songs/kar_style.h"

namespace melorun {

// What the player area of the customer screen shows.
enum class PlayerMode { song, score, standby };

// "PlayerMode.song", "PlayerMode.score" or "PlayerMode.standby".
QString playerModeText(PlayerMode mode);

// One library song as the customer screen lists it.
struct SongSummary {
    qint64 id = 0;  // the library song id
    QString title;
    QString artist;
    QString songBookNumber;

    // "id" is required; the texts are "" when absent; "isVideo", "isYoutube"
    // and "isNew" are checked as flags and not kept.
    static SongSummary fromMap(const QVariantMap& map);
    // A map read as above; anything else throws.
    static SongSummary fromMap(const QVariant& value);

    bool operator==(const SongSummary&) const = default;
};

// One entry of the queue (the controller's queue entry id, not the song id).
struct HomeQueueEntry {
    qint64 id = 0;
    SongSummary song;

    // "id" (number) and "song" (map) are both required.
    static HomeQueueEntry fromMap(const QVariant& value);

    bool operator==(const HomeQueueEntry&) const = default;
};

struct HomeState {
    bool maintenanceMode = false;
    bool appLocked = false;
    bool hasPermission = false;
    PlayerMode playerMode = PlayerMode::standby;
    std::optional<qint64> scoreValue;
    QString currentTitle;
    bool currentIsVideo = true;
    QString productionMode = QStringLiteral("mp4");
    KarStyle karStyle;
    qint64 karTempoPct = 100;
    qint64 karKey = 0;
    QList<HomeQueueEntry> queue;
    bool isFullscreen = false;
    bool coinOperated = true;
    qint64 availableCredits = 0;
    qint64 requiredSongCount = 1;
    bool showInsertCoinDialog = false;
    bool songbookOnly = false;
    QString pendingInsertTitle;
    qint64 pulseRemainder = 0;
    qint64 pulsesPerCoin = 1;
    QString espDebugText;

    // The state of a "stateUpdate" map. Absent keys and null values take the
    // defaults above; keys the screen does not know are ignored; a value of
    // another type throws StateError. Integers are numbers truncated toward
    // zero: the text "5" is not a number and true is not 1.
    static HomeState fromMap(const QVariantMap& map);
    // A map read as above; anything else (null included) throws.
    static HomeState fromMap(const QVariant& value);

    bool operator==(const HomeState&) const = default;
};

} // namespace melorun
