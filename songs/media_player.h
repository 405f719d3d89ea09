#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

class QWidget;

namespace melorun {

// What a player reports at a moment: the position in the current file and
// whether it is playing (a file is loaded, not paused, not waiting for data).
struct MediaPlayerState {
    qint64 positionUs = 0;
    bool playing = false;
};

// The song's place as a player's own clock tells it: the position read at a
// moment (microseconds on the monotonic clock) and the rate at which it moves
// on from there.
struct PlayerClockReading {
    qint64 positionUs = 0;
    qint64 atUs = 0;
    double rate = 1.0;

    // Where the song is at `nowUs`, had it played on.
    qint64 positionAt(qint64 nowUs) const;
};

// What a file opened paused at `openedAtUs` of the song's timeline does to
// take over the song's place at `nowUs`: wait `waitUs` and then play, so that
// it sounds from the very place the song has reached by then; or, when the
// song is already past that place or less than `minLeadUs` before it, first
// seek on to `seekToUs`, `leadUs` past where the song is now. A song that
// stands still (rate 0) is taken over at once, from its own place.
struct TakeOver {
    bool seekOn = false;
    qint64 waitUs = 0;
    qint64 seekToUs = 0;
};
TakeOver takeOverPlace(const PlayerClockReading& song, qint64 openedAtUs, qint64 nowUs, qint64 minLeadUs,
                       qint64 leadUs);

// One media player as the playback engine uses it. Every operation runs on the
// UI thread; a task completes when the player has carried the operation out
// and fails with the player's reason otherwise. Positions are microseconds.
class MediaPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~MediaPlayer() override = default;

    // Replaces the current file with the given one and plays it at once, from
    // the start position when given. Completes when the file is open; fails
    // when it cannot be played. A newer open or a stop before the file is open
    // ends the wait without error.
    virtual QCoro::Task<void> open(QString path, std::optional<qint64> startUs = std::nullopt) = 0;
    // Replaces the current file with another of the same timeline (the same
    // song rendered anew), so that the song keeps its place: the new file
    // sounds from where the current one has got to by the moment the new one
    // plays, by this player's clock at its rate. Completes when the new file
    // plays; fails when it cannot be played; a newer open or a stop ends the
    // wait without error. This base form opens the new file at the position
    // the player reports when it is called.
    virtual QCoro::Task<void> continueWith(QString path);
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<void> seek(qint64 positionUs) = 0;
    // 0 (silent) to 100 (full).
    virtual QCoro::Task<void> setVolume(double volume) = 0;
    // 1.0 is normal speed.
    virtual QCoro::Task<void> setRate(double rate) = 0;
    // Loop the file over and over, or play it once. Applies to the current
    // file and the ones opened after.
    virtual QCoro::Task<void> setLooping(bool loop) = 0;
    // Sets a player property by name to a text value.
    virtual QCoro::Task<void> setPlayerProperty(QString name, QString value) = 0;

    virtual MediaPlayerState state() const = 0;

    // A new widget showing this player's pictures, or nullptr when the player
    // shows none.
    virtual QWidget* createVideoOutput(QWidget* parent) { return nullptr; }

signals:
    // The file opened last played to its end (never for a file that was
    // stopped, replaced or looped, nor for one that failed). Carries the path
    // as it was given to open().
    void completed(const QString& path);
};

} // namespace melorun
