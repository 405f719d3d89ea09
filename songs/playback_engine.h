#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "songs/media_player.h"

class QWidget;

namespace melorun {

// The two media players of the kiosk: the video player shows the song video
// at the head of the queue or loops a silent background video; the audio
// player plays a rendered KAR song (WAV) or an MP3 while the background loops.
// The engine applies volume, mute, tempo and the mixer and runs the completion
// action when a song it plays reaches its end. It does not decide what plays:
// the queue-head logic of the controller calls it. UI thread only.
class PlaybackEngine : public QObject {
    Q_OBJECT

public:
    using CompletionAction = std::function<void()>;

    // The engine over the given players (the video player first).
    PlaybackEngine(std::unique_ptr<MediaPlayer> videoPlayer, std::unique_ptr<MediaPlayer> audioPlayer,
                   CompletionAction onComplete, QObject* parent = nullptr);
    // The engine over two libmpv players; without media output they make no
    // sound and show no picture. Throws StateError when libmpv cannot start.
    static std::unique_ptr<PlaybackEngine> create(bool mediaOutput, CompletionAction onComplete);
    ~PlaybackEngine() override;

    // Tells the video player what to show: the song video when given (played
    // once, with sound), else the background looping silently, else nothing.
    // Nothing happens when the same thing was asked for last, unless a
    // different queue entry id comes with the song video: then it starts again.
    QCoro::Task<void> showVideos(std::optional<QString> background, std::optional<QString> songVideo,
                                 std::optional<qint64> songEntryId = std::nullopt);
    // Plays a file on the audio player, from the start position when given.
    QCoro::Task<void> playAudio(QString path, std::optional<qint64> startUs = std::nullopt);
    // Replaces the playing song's audio with another rendering of the same
    // song (a new key), which takes over the song's place as the audio
    // player's clock tells it (MediaPlayer::continueWith).
    QCoro::Task<void> continueAudioWith(QString path);
    QCoro::Task<void> stopAudio();
    // Both players, video player first.
    QCoro::Task<void> setRate(double rate);
    // The playing song from its start.
    QCoro::Task<void> restart();
    // Volume clamped to 0..100; the background always stays silent.
    void setVolume(qint64 volume, bool muted);
    // The "af" filter of both players (video player first); failures ignored.
    void applyMixer(qint64 bass, bool enabled, qint64 gain, qint64 mid, qint64 treble);

    // A background video from the folder: the last choice while its file
    // exists, else one .mp4 file directly in the folder at random.
    std::optional<QString> pickBackground(QString folder);
    // The next pick chooses anew and the video player is told again.
    void forgetBackground();

    // The widget showing the video player's pictures, made on first use.
    QWidget* videoController();

    MediaPlayer& videoPlayer() { return *m_videoPlayer; }
    MediaPlayer& audioPlayer() { return *m_audioPlayer; }
    const QString& videoKey() const { return m_videoKey; }
    bool songVideoActive() const { return m_songVideoActive; }
    bool audioActive() const { return m_audioActive; }
    const std::optional<QString>& backgroundPath() const { return m_backgroundPath; }
    qint64 volume() const { return m_volume; }
    bool muted() const { return m_muted; }

private:
    QCoro::Task<bool> takeAudioFor(QString path);
    void onVideoCompleted(const QString& path);
    void onAudioCompleted(const QString& path);
    QCoro::Task<void> setFilter(QString filter);

    CompletionAction m_onComplete;
    std::unique_ptr<MediaPlayer> m_videoPlayer;
    std::unique_ptr<MediaPlayer> m_audioPlayer;
    QPointer<QWidget> m_videoController;
    QString m_videoKey;
    std::optional<qint64> m_songEntryId;
    QString m_songVideoPath;
    bool m_songVideoActive = false;
    bool m_audioActive = false;
    QString m_audioPath;
    quint64 m_videoGeneration = 0;   // bumped by every request that changes the video
    quint64 m_audioGeneration = 0;   // bumped by every playAudio, continueAudioWith and stopAudio
    std::optional<QString> m_backgroundPath;
    qint64 m_volume = 100;
    bool m_muted = false;
};

// The "af" text of the mixer: "lavfi=[…]" with an equalizer at 100 Hz (bass),
// 1000 Hz (mid) and 8000 Hz (treble) and a volume filter (gain), each only
// when not 0; the empty text when the mixer is off or every value is 0.
QString mixerFilterText(qint64 bass, bool enabled, qint64 gain, qint64 mid, qint64 treble);

// The folder "backgrounds" under the documents folder, created when missing.
QString backgroundsFolder();

// True for a path whose lower-cased form ends with ".mp4".
bool isBackgroundVideoPath(const QString& path);

} // namespace melorun
