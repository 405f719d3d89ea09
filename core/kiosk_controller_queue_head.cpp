// Queue-head playback: the players follow the head of the queue.
#include "core/kiosk_controller.h"

#include "base/clock.h"
#include "base/detached.h"
#include "base/errors.h"
#include "base/log.h"
#include "songs/growing_render.h"
#include "songs/kar_song_message.h"

#include <QCoro/QCoroFuture>

namespace melorun {

namespace {

const qint64 kKarClockIntervalMs = 400;
const qint64 kKeyChangeDelayMs = 500;
// A song's audio opens once this much of its render is written; the render
// runs many times faster than the song plays, so the player never catches up.
const qint64 kFirstAudioUs = 300000;
// After a key change the old audio plays on until the new render is this far
// past the place where the song is, so that the new file opens without waiting.
const qint64 kKeyChangeLeadUs = 500000;
// Past this place a key change renders the song from where it is, so that the
// new key is heard at once; its whole render for the cache follows. Before
// it, rendering from the start reaches the place about as soon.
const qint64 kKeyChangeJoinAfterMs = 8000;

// Runs a player or channel step that nobody waits for and whose failure
// changes nothing.
QCoro::Task<void> quietly(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

void cancelTimer(ClockTimer*& timer)
{
    if (!timer)
        return;
    timer->stop();
    timer->deleteLater();
    timer = nullptr;
}

} // namespace

QCoro::Task<void> KioskController::syncPlayerWithQueue()
{
    const QueueEntry* head = m_queue.isEmpty() ? nullptr : &m_queue.first();
    std::optional<QString> songVideo;
    std::optional<qint64> songEntryId;
    if (head && head->song.isVideo) {
        songVideo = head->song.path;
        songEntryId = head->id;
    }
    PlaybackEngine* engine = nullptr;
    try {
        engine = &playbackEngine();
    } catch (...) {
        // Without players there is nothing to follow; the start of an audio
        // entry reports the reason.
    }
    if (engine) {
        const std::optional<QString> background = engine->pickBackground(backgroundsFolder());
        quietly(engine->showVideos(background, songVideo, songEntryId));
        quietly(engine->setRate(double(m_tempoPercent) / 100.0));
    }
    if (head && !head->song.isVideo) {
        if (m_currentAudioEntryId == head->id)
            detached(prefetchKar(), QStringLiteral("Prefetch"));
        else
            detached(startAudioEntry(*head), QStringLiteral("Audio start"));
    } else if (m_currentAudioEntryId) {
        clearKarPlayback();
    }
    co_return;
}

QCoro::Task<void> KioskController::startAudioEntry(QueueEntry entry)
{
    // The previous entry's audio stops first, so its end cannot run "next"
    // while this one is prepared; its pending key change goes with it.
    if (m_playbackEngine && m_playbackEngine->audioActive())
        quietly(m_playbackEngine->stopAudio());
    cancelTimer(m_keyChangeTimer);
    cancelTimer(m_karClockTimer);
    // A render of a song that no longer plays would only hold up the renders
    // queued after it; it leaves no file behind.
    m_entryRenders.stopAll();
    m_keyCacheRenders.stopAll();
    m_keyRenderWaiting.reset();
    m_currentAudioEntryId = entry.id;
    m_currentKarParse.reset();
    m_currentAudioSong = entry.song;
    if (entry.song.isMp3)
        co_await startMp3Entry(std::move(entry));
    else
        co_await startKarEntry(std::move(entry));
}

// Opens the entry's audio at the current tempo, then starts the clock and the
// look-ahead; stops quietly when the entry stopped being current on the way.
QCoro::Task<void> KioskController::playEntryAudio(QString path, qint64 entryId)
{
    QPointer<KioskController> self(this);
    const auto current = [this, &self, entryId] { return self && m_currentAudioEntryId == entryId; };
    PlaybackEngine& engine = playbackEngine();
    co_await engine.playAudio(path);
    if (!current())
        co_return;
    co_await engine.audioPlayer().setRate(double(m_tempoPercent) / 100.0);
    if (!current())
        co_return;
    startKarClock();
    detached(prefetchKar(), QStringLiteral("Prefetch"));
}

QCoro::Task<void> KioskController::startKarEntry(QueueEntry entry)
{
    QPointer<KioskController> self(this);
    const qint64 id = entry.id;
    const auto current = [this, &self, id] { return self && m_currentAudioEntryId == id; };
    std::exception_ptr failure;
    try {
        KarParseResult parse = co_await parseKarInBackground(entry.song.path);
        if (!current())
            co_return;
        m_currentKarParse = parse;
        const std::optional<QString> soundFont = soundFontFile();
        if (!soundFont) {
            // The entry stays at the head without sound until it is skipped.
            co_await sendKarSong(buildKarSongMessage(entry.song, parse, kNoSoundFontText));
            co_return;
        }
        // The lyrics reach the screen before the audio starts.
        co_await sendKarSong(buildKarSongMessage(entry.song, parse));
        if (!current())
            co_return;
        // The audio opens as soon as the start of the render is written; the
        // player reads on while the rest is rendered.
        const std::shared_ptr<GrowingRender> growing = m_entryRenders.add();
        QCoro::Task<QString> render = queueKarRender(parse, entry.song, *soundFont, growing);
        co_await growing->whenAvailable(karWavOffset(kFirstAudioUs));
        if (!current())
            co_return;
        // A song that had to be rendered plays through its stream, even when
        // its render has ended by the time this runs again: which address
        // opens never depends on how soon the kiosk's thread gets here. A
        // render found in the cache plays from its file, and a failed one
        // throws its error here.
        QString wavPath = growing->streamUrl();
        if (!growing->wroteAudio() || growing->failed())
            wavPath = co_await std::move(render);
        if (!current())
            co_return;
        co_await playEntryAudio(wavPath, id);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    logFailure(QStringLiteral("KAR playback"), errorText(failure));
    if (current())
        co_await quietly(sendKarSong(buildKarSongMessage(entry.song, m_currentKarParse, kKarPlaybackFailedText)));
}

QCoro::Task<void> KioskController::startMp3Entry(QueueEntry entry)
{
    QPointer<KioskController> self(this);
    const qint64 id = entry.id;
    const auto current = [this, &self, id] { return self && m_currentAudioEntryId == id; };
    std::exception_ptr failure;
    try {
        co_await sendKarSong(buildKarSongMessage(entry.song, std::nullopt));
        if (!current())
            co_return;
        co_await playEntryAudio(entry.song.path, id);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    logFailure(QStringLiteral("MP3 playback"), errorText(failure));
    if (current())
        co_await quietly(sendKarSong(buildKarSongMessage(entry.song, std::nullopt, kMp3PlaybackFailedText)));
}

void KioskController::startKarClock()
{
    cancelTimer(m_karClockTimer);
    m_karClockTimer = currentClock().createTimer(this);
    connect(m_karClockTimer, &ClockTimer::timeout, this, &KioskController::sendKarClock);
    m_karClockTimer->start(kKarClockIntervalMs);
    sendKarClock();
}

void KioskController::sendKarClock()
{
    if (!m_currentAudioEntryId)
        return;
    MediaPlayerState state;
    try {
        state = playbackEngine().audioPlayer().state();
    } catch (...) {
        return;
    }
    const QVariantMap clock{
        {QStringLiteral("pos"), qint64(state.positionUs / 1000)},
        {QStringLiteral("playing"), state.playing},
        {QStringLiteral("player"), *m_currentAudioEntryId},
        {QStringLiteral("rate"), double(m_tempoPercent) / 100.0},
    };
    quietly(m_homeChannel->send(QStringLiteral("karClock"), clock));
}

QCoro::Task<void> KioskController::sendKarSong(QVariant message)
{
    co_await m_homeChannel->send(QStringLiteral("karSong"), message);
}

QCoro::Task<void> KioskController::prefetchKar()
{
    if (m_prefetchRunning)
        co_return;
    const std::optional<QString> soundFont = soundFontFile();
    if (!soundFont)
        co_return;
    m_prefetchRunning = true;
    QPointer<KioskController> self(this);
    // The two entries after the head, as they are now.
    const QList<QueueEntry> ahead = m_queue.mid(1, 2);
    std::exception_ptr failure;
    try {
        for (const QueueEntry& entry : ahead) {
            if (entry.song.isVideo || entry.song.isMp3)
                continue;
            KarParseResult parse = co_await parseKarInBackground(entry.song.path);
            if (!self)
                co_return;
            // Only the cache file matters: the entry's own start finds it there.
            // The render can be stopped should the kiosk go away meanwhile.
            const std::shared_ptr<GrowingRender> growing = m_prefetchRenders.add();
            co_await queueKarRender(std::move(parse), entry.song, *soundFont, growing);
            if (!self)
                co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        logFailure(QStringLiteral("Prefetch"), errorText(failure));
    // Every render of the run has ended by now.
    m_prefetchRenders.stopAll();
    m_prefetchRunning = false;
}

void KioskController::clearKarPlayback()
{
    m_entryRenders.stopAll();
    m_keyCacheRenders.stopAll();
    m_keyRenderWaiting.reset();
    m_currentAudioEntryId.reset();
    m_currentKarParse.reset();
    m_currentAudioSong.reset();
    cancelTimer(m_karClockTimer);
    cancelTimer(m_keyChangeTimer);
    if (m_playbackEngine)
        quietly(m_playbackEngine->stopAudio());
    quietly(sendKarSong(QVariant()));
}

void KioskController::scheduleKeyRerender()
{
    cancelTimer(m_keyChangeTimer);
    m_keyChangeTimer = currentClock().createTimer(this);
    m_keyChangeTimer->setSingleShot(true);
    connect(m_keyChangeTimer, &ClockTimer::timeout, this, [this] {
        cancelTimer(m_keyChangeTimer);
        detached(rerenderForKey(), QStringLiteral("Key change"));
    });
    m_keyChangeTimer->start(kKeyChangeDelayMs);
}

QCoro::Task<void> KioskController::rerenderForKey()
{
    if (!m_currentKarParse || !m_currentAudioSong || !m_currentAudioEntryId)
        co_return;
    const std::optional<QString> soundFont = soundFontFile();
    if (!soundFont)
        co_return;
    QPointer<KioskController> self(this);
    const qint64 id = *m_currentAudioEntryId;
    const quint64 serial = ++m_keyChangeSerial;
    const auto current = [this, &self, id] { return self && m_currentAudioEntryId == id; };
    // A newer key change has taken this one's place: it ends quietly.
    const auto latest = [this, &self, serial] { return self && m_keyChangeSerial == serial; };
    std::exception_ptr failure;
    try {
        PlaybackEngine& engine = playbackEngine();
        // A newer key makes the whole render of the one before pointless, and
        // the render of a key that has not been heard yet too.
        m_keyCacheRenders.stopAll();
        if (m_keyRenderWaiting) {
            m_keyRenderWaiting->requestStop();
            m_entryRenders.remove(m_keyRenderWaiting);
        }
        const std::shared_ptr<GrowingRender> growing = m_entryRenders.add();
        m_keyRenderWaiting = growing;
        // Asked when the job's turn comes, from the place the song is then.
        const auto joined = std::make_shared<bool>(false);
        const auto joinAtMs = [self, id, joined]() -> qint64 {
            if (!self || self->m_currentAudioEntryId != id || !self->m_playbackEngine)
                return 0;
            const qint64 ms = self->m_playbackEngine->audioPlayer().state().positionUs / 1000;
            *joined = ms > kKeyChangeJoinAfterMs;
            return *joined ? ms : 0;
        };
        const KarParseResult parse = *m_currentKarParse;
        const LocalSong song = *m_currentAudioSong;
        QCoro::Task<QString> render = queueKarRender(parse, song, *soundFont, growing, joinAtMs);
        // The old audio plays on while the new key is rendered, and is
        // replaced once the render has passed the place where the song is
        // by then: the song goes on from there in the new key.
        const auto needed = [&] {
            const double rate = double(m_tempoPercent) / 100.0;
            return karWavOffset(engine.audioPlayer().state().positionUs + qint64(double(kKeyChangeLeadUs) * rate));
        };
        while (!growing->ended() && growing->available() < needed()) {
            co_await growing->whenAvailable(needed());
            if (!current() || !latest())
                co_return;
        }
        QString wavPath = growing->streamUrl();
        if (growing->ended())
            wavPath = co_await std::move(render);
        if (!current() || !latest())
            co_return;
        m_keyRenderWaiting.reset();
        // The new file takes over where the song is by the time it plays.
        co_await engine.continueAudioWith(wavPath);
        if (!current())
            co_return;
        co_await engine.audioPlayer().setRate(double(m_tempoPercent) / 100.0);
        if (!current())
            co_return;
        // The lyrics follow the audio at once.
        sendKarClock();
        // The renders of the keys before have all ended (they ran before this
        // one on the chain); once nothing plays them, a file that joined the
        // song goes with them. A newer key's render, started meanwhile, stays.
        m_entryRenders.forgetOlderThan(growing);
        if (*joined && latest()) {
            // The new key's whole render for the cache, so that the song
            // starts at once when it is played again in this key. A newer key
            // or another song stops it.
            const std::shared_ptr<GrowingRender> whole = m_keyCacheRenders.add();
            try {
                co_await queueKarRender(parse, song, *soundFont, whole);
            } catch (...) {
                if (!whole->stopRequested())
                    throw;
            }
            if (self)
                m_keyCacheRenders.remove(whole);
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && current() && latest())
        logFailure(QStringLiteral("Key change"), errorText(failure));
}

void KioskController::restartCurrentSong()
{
    try {
        quietly(playbackEngine().restart());
    } catch (...) {
        // No players: nothing plays that could start again.
    }
}

} // namespace melorun
