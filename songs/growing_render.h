// A KAR render whose WAV file can be played while it is being written. The
// synthesizer library writes the song in time order under a partial name and
// reports each stretch it has written; the audio player reads the same bytes
// through a stream address of its own (streamUrl), waiting where the render
// has not arrived yet. When the render completes, the file is renamed to its
// cache name and the stream ends where the audio ends, so what the player
// plays is exactly the finished file.
#pragma once

#include <QFile>
#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

struct mpv_handle;

namespace melorun {

// Bytes of a rendered song's WAV header; the audio follows it.
constexpr qint64 kKarWavHeaderBytes = 44;
// Bytes of one second of rendered audio (44.1 kHz, 16-bit stereo).
constexpr qint64 kKarWavBytesPerSecond = 44100 * 4;

// The byte offset in a rendered song's WAV file of a play position.
qint64 karWavOffset(qint64 positionUs);

class GrowingRender : public std::enable_shared_from_this<GrowingRender> {
public:
    // Always held by a shared pointer: the player's stream keeps it alive.
    static std::shared_ptr<GrowingRender> create();
    ~GrowingRender();
    GrowingRender(const GrowingRender&) = delete;
    GrowingRender& operator=(const GrowingRender&) = delete;

    // The address an audio player opens to play the render as it is written.
    QString streamUrl() const { return m_url; }
    // The render that a stream address stands for, while it exists.
    static std::shared_ptr<GrowingRender> find(const QString& url);

    // ---- the render (the worker's thread) ----
    // More audio was written to the partial file; false when the render must stop.
    bool progress(const QString& partialPath, qint64 bytes);
    // The render completed; the finished file is `path`.
    void finish(const QString& path);
    // The render ended without a file (failed or stopped); nothing more will come.
    void fail();

    // ---- the controller (UI thread) ----
    // The finished file is only for this playback: it is removed once nothing
    // reads it any more.
    void discardWhenDone() { m_discard = true; }
    // Asks a running or waiting render to stop; it then leaves no file behind.
    void requestStop() { m_stop = true; }
    bool stopRequested() const { return m_stop; }
    // Completes once `bytes` of the file can be read, or the render has ended.
    QFuture<void> whenAvailable(qint64 bytes);
    qint64 available() const;
    bool ended() const;
    // True once the render has written audio of its own; a render found in
    // the cache (finished at once) or one that failed first never has.
    bool wroteAudio() const;
    // True when the render ended without a file.
    bool failed() const;
    // The finished file, once the render has completed.
    std::optional<QString> finishedPath() const;

    // ---- the player (its stream thread) ----
    // Reads up to `size` bytes at `offset`, waiting for the render to write
    // them. 0 at the end of the audio; -1 when the render failed or the read
    // was cancelled.
    qint64 read(qint64 offset, char* data, qint64 size, const std::atomic<bool>& cancelled);
    // The whole file's length once known, else -1.
    qint64 finishedSize() const;
    // Wakes readers waiting in read() so that they look at their cancel flag.
    void wakeReaders();

private:
    GrowingRender();
    void settle(); // completes the waits that are met; m_mutex held

    QString m_url;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_discard{false};
    mutable QMutex m_mutex;
    QWaitCondition m_grown;
    QFile m_partial;             // the partial file, opened at the first report
    qint64 m_available = 0;
    bool m_ended = false;
    bool m_failed = false;
    bool m_wroteAudio = false;
    std::optional<QString> m_finishedPath;
    struct Wait {
        qint64 bytes;
        std::unique_ptr<QPromise<void>> promise;
    };
    std::vector<Wait> m_waits;
};

// The renders that one owner started and may stop: all of them are asked to
// stop when the owner clears the list or goes away, so that no render (nor
// anything waiting for it) outlives its reason to run.
class GrowingRenders {
public:
    GrowingRenders() = default;
    GrowingRenders(const GrowingRenders&) = delete;
    GrowingRenders& operator=(const GrowingRenders&) = delete;
    ~GrowingRenders() { stopAll(); }

    // A new render, kept in the list.
    std::shared_ptr<GrowingRender> add();
    // Forgets a render that has ended or is no longer wanted (without stopping it).
    void remove(const std::shared_ptr<GrowingRender>& render);
    // Asks every render in the list to stop and forgets them.
    void stopAll();
    // Forgets the renders added before `render` (without stopping them);
    // those added after it stay.
    void forgetOlderThan(const std::shared_ptr<GrowingRender>& render);

private:
    std::vector<std::shared_ptr<GrowingRender>> m_renders;
};

// True when `path` is a GrowingRender::streamUrl() address.
bool isGrowingRenderUrl(const QString& path);

// Lets an mpv player open GrowingRender::streamUrl() addresses.
void registerGrowingRenderProtocol(mpv_handle* mpv);

} // namespace melorun
