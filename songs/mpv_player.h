#pragma once

#include <QImage>
#include <QSize>
#include <QThread>
#include <atomic>
#include <coroutine>
#include <memory>
#include <unordered_map>

#include "songs/media_player.h"

struct mpv_handle;
struct mpv_render_context;
struct mpv_event;

namespace melorun {

struct MpvPlayerOptions {
    // false: no sound device at all (the headless tool and tests).
    bool audioOutput = true;
    enum class Video {
        Render,   // frames are rendered for a VideoOutput widget
        Discard,  // video is decoded at its pace but shown nowhere
        Off,      // video tracks are not played (an audio-only player)
    };
    Video video = Video::Discard;
};

// A MediaPlayer on libmpv. libmpv's events are drained on the UI thread: its
// wakeup callback only posts a queued call. Operations are sent to libmpv
// asynchronously and complete when libmpv answers, so the UI thread never
// waits for the player core.
//
// In Render mode the frames are rendered by libmpv's software renderer on a
// thread of the player's own, at the size its video output asks for
// (setFrameSize); the UI thread only takes the finished image. Without a size
// the frames are taken and dropped, so playback never waits for a view.
class MpvPlayer : public MediaPlayer {
    Q_OBJECT

public:
    // Throws StateError when libmpv cannot be started.
    explicit MpvPlayer(MpvPlayerOptions options = {}, QObject* parent = nullptr);
    ~MpvPlayer() override;

    QCoro::Task<void> open(QString path, std::optional<qint64> startUs = std::nullopt) override;
    // Opens the new file paused a little past the song's place, and lets it
    // play at the moment the song, by the player's clock, reaches that place;
    // the old file stops when libmpv starts opening the new one.
    QCoro::Task<void> continueWith(QString path) override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> seek(qint64 positionUs) override;
    QCoro::Task<void> setVolume(double volume) override;
    QCoro::Task<void> setRate(double rate) override;
    QCoro::Task<void> setLooping(bool loop) override;
    QCoro::Task<void> setPlayerProperty(QString name, QString value) override;
    MediaPlayerState state() const override;
    QWidget* createVideoOutput(QWidget* parent) override;

    // Reads a property as text (empty when it has no value); for checks and
    // diagnostics.
    QString propertyText(const QString& name) const;

    // ---- frames (Render mode) ----
    bool rendersFrames() const { return m_renderer != nullptr; }
    // The size in device pixels to render frames at; an empty size drops them.
    void setFrameSize(QSize size);
    QSize frameSize() const { return m_frameSize; }
    // The newest frame (black bars included); null while there is no picture.
    const QImage& frame() const { return m_frame; }

signals:
    void frameReady();

private:
    struct Pending;
    struct Awaiter;
    class FrameRenderer;

    static void onWakeup(void* self);
    static void onRenderUpdate(void* self);
    void drainEvents();
    void handleEvent(const mpv_event& event);
    void takeFrame();
    void clearFrame();

    std::shared_ptr<Pending> newRequest(quint64& id);
    void supersedeLoads();
    QCoro::Task<void> openFile(QString path, std::optional<qint64> startUs, bool paused);
    // Completes once playback has started again (after a load or a seek)
    // more than `seen` times in all, or when the file is replaced or stopped.
    QCoro::Task<void> restartedAfter(quint64 seen);
    PlayerClockReading clockReading() const;
    void wake(std::coroutine_handle<> waiter);
    void finish(std::unordered_map<quint64, std::shared_ptr<Pending>>& table, quint64 key, int error, qint64 value);
    QCoro::Task<qint64> await(std::shared_ptr<Pending> pending, QString what);
    QCoro::Task<void> setTyped(QString name, double number, QString text, bool isNumber);

    MpvPlayerOptions m_options;
    mpv_handle* m_mpv = nullptr;
    mpv_render_context* m_render = nullptr;
    FrameRenderer* m_renderer = nullptr;
    QThread* m_renderThread = nullptr;
    std::atomic<bool> m_drainQueued{false};
    std::atomic<bool> m_frameQueued{false};

    bool m_closed = false;   // being destroyed: every operation fails
    quint64 m_nextRequest = 1;
    std::unordered_map<quint64, std::shared_ptr<Pending>> m_requests;   // reply id -> waiter
    std::unordered_map<quint64, std::shared_ptr<Pending>> m_loads;      // playlist entry -> waiter
    std::unordered_map<quint64, int> m_loadOutcomes;                    // entries that ended before a wait
    std::unordered_map<quint64, std::shared_ptr<Pending>> m_restartWaits; // waiting for playback to restart
    quint64 m_nextRestartWait = 1;
    quint64 m_restarts = 0;          // playback restarts (after a load or a seek) so far
    quint64 m_restartsAtLoad = 0;    // m_restarts when the last file had loaded
    // How long a file takes from the command to open it to being ready to
    // play, as the last take-over of the song's place found it.
    qint64 m_takeOverLeadUs;
    quint64 m_startingEntry = 0;
    quint64 m_nextWake = 1;
    std::unordered_map<quint64, std::coroutine_handle<>> m_waking;   // answered, resumption queued

    quint64 m_openGeneration = 0;
    quint64 m_currentEntry = 0;   // the entry whose end counts as completion
    QString m_currentPath;

    QSize m_frameSize;
    QImage m_frame;
};

} // namespace melorun
