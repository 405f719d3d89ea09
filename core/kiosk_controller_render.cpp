// KAR rendering: the render chain, the render cache and the SoundFont choice.
#include "core/kiosk_controller.h"

#include "base/data_folders.h"
#include "base/errors.h"
#include "base/log.h"
#include "songs/growing_render.h"
#include "songs/kar_render.h"
#include "songs/render_cache.h"
#include "songs/sound_fonts.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPromise>

#include <algorithm>

namespace melorun {

namespace {

// Ends a job's turn on the chain however the job ends (result, error, or
// the coroutine being destroyed).
class RenderTurn {
public:
    RenderTurn() { m_promise.start(); }
    RenderTurn(const RenderTurn&) = delete;
    RenderTurn& operator=(const RenderTurn&) = delete;
    ~RenderTurn() { m_promise.finish(); }
    QFuture<void> future() { return m_promise.future(); }

private:
    QPromise<void> m_promise;
};

} // namespace

QCoro::Task<QString> KioskController::queueKarRender(KarParseResult parse, LocalSong song, QString soundFont,
                                                    std::shared_ptr<GrowingRender> growing,
                                                    std::function<qint64()> joinAtMs)
{
    // However the job ends (also when the kiosk goes away while it waits), a
    // player waiting for its audio hears that nothing more comes.
    struct EndGuard {
        std::shared_ptr<GrowingRender> growing;
        ~EndGuard()
        {
            if (growing)
                growing->fail();
        }
    } endGuard{growing};
    const QFuture<void> previous = m_renderChain;
    RenderTurn turn;
    m_renderChain = turn.future();
    QPointer<KioskController> self(this);
    co_await previous;
    if (!self)
        throw StateError(QStringLiteral("The kiosk is shutting down."));
    // A render stopped while it waited for its turn does not start at all.
    if (growing && growing->stopRequested())
        throw StateError(QStringLiteral("The render was stopped: the song is no longer playing."));
    co_return co_await renderKar(std::move(parse), std::move(song), std::move(soundFont), std::move(growing),
                                 std::move(joinAtMs));
}

QCoro::Task<QString> KioskController::renderKar(KarParseResult parse, LocalSong song, QString soundFont,
                                               std::shared_ptr<GrowingRender> growing,
                                               std::function<qint64()> joinAtMs)
{
    const QList<double> gains = instrumentGains();
    const double reverb = double(std::clamp<qint64>(getInt(QStringLiteral("mixReverb"), 0), 0, 100)) / 100.0;
    const qint64 keyShift = m_keyShift;
    const QString cacheFolder = privateCacheFolder(QStringLiteral("melorun_kar")) + QLatin1Char('/');
    const QString builtIn = builtInSoundFontPath();
    // Joining the song: rendered from where it is now, beside the cache
    // under a name no lookup takes for a finished render, removed after use.
    const qint64 startMs = growing && joinAtMs ? std::max<qint64>(joinAtMs(), 0) : 0;
    // A chosen font that cannot be loaded never silences a song: it plays
    // with the built-in sound, and the log names the font that failed.
    const bool canFallBack = soundFont != builtIn && QFileInfo(builtIn).isFile();
    QStringList fonts{soundFont};
    if (canFallBack)
        fonts << builtIn;
    for (qsizetype i = 0; i < fonts.size(); ++i) {
        const QString& font = fonts[i];
        const bool last = i + 1 == fonts.size();
        if (!last && isKnownUnloadableSoundFont(font)) {
            logFailure(QStringLiteral("SoundFont ") + font,
                       QStringLiteral("The SoundFont could not be loaded. Playing with the built-in sound."));
            continue;
        }
        const QString cachePath = cacheFolder + karRenderCacheName(song.path, song.size, reverb, gains, keyShift, font);
        const QFileInfo cached(cachePath);
        // A file no longer than a bare WAV header is not a finished render.
        if (cached.isFile() && cached.size() > 44) {
            markRenderPlayed(cachePath);
            if (growing)
                growing->finish(cachePath);
            co_return cachePath;
        }
        makeRoomForRender(cacheFolder);
        const QString wavPath =
            startMs > 0 ? cachePath + QStringLiteral(".join-") + QString::number(startMs) : cachePath;
        if (startMs > 0)
            growing->discardWhenDone();
        const qint32 code =
            co_await renderKarInBackground(gains, wavPath, parse, font, keyShift, reverb, growing, startMs);
        if (code == 0)
            co_return wavPath;
        if (code == kKarRenderStopped)
            throw StateError(QStringLiteral("The render was stopped: the song is no longer playing."));
        if (code != 1)
            throw StateError(QStringLiteral("Could not write the rendered song."));
        if (last)
            throw StateError(QStringLiteral("The SoundFont could not be loaded."));
        noteSoundFontLoadFailure(font);
        logFailure(QStringLiteral("SoundFont ") + font,
                   QStringLiteral("The SoundFont could not be loaded. Playing with the built-in sound."));
    }
    throw StateError(QStringLiteral("The SoundFont could not be loaded."));
}

// Before each new render the cache gives up its least recently played
// renders until it is within its bound again.
void KioskController::makeRoomForRender(const QString& cacheFolder)
{
    const qint64 limit =
        m_options.renderCacheLimitBytes >= 0 ? m_options.renderCacheLimitBytes : renderCacheLimit(cacheFolder);
    const QStringList removed = trimRenderCache(cacheFolder, limit);
    if (!removed.isEmpty())
        logLine(QStringLiteral("render cache: removed %1 render(s) played least recently, to stay within %2 bytes")
                    .arg(removed.size())
                    .arg(limit));
}

QList<double> KioskController::instrumentGains() const
{
    const QStringList parts = getString(QStringLiteral("mixInstruments")).split(QLatin1Char(','));
    QList<double> gains;
    for (qsizetype i = 0; i < 8; ++i) {
        bool ok = false;
        const qint64 percent = i < parts.size() ? parts[i].trimmed().toLongLong(&ok, 10) : 0;
        gains << double(std::clamp<qint64>(ok ? percent : 100, 0, 150)) / 100.0;
    }
    return gains;
}

std::optional<QString> KioskController::soundFontFile() const
{
    const QDir folder(soundFontsFolder());
    const QString chosen = getString(QStringLiteral("soundFont"));
    // Only a plain file name counts: a name with a folder part never leads
    // outside the SoundFont folder.
    if (!chosen.isEmpty() && QFileInfo(chosen).fileName() == chosen && chosen != QLatin1String("..") &&
        chosen != QLatin1String(".")) {
        const QFileInfo file(folder.filePath(chosen));
        if (file.isFile())
            return file.filePath();
    }
    // No choice, or the chosen file is gone: the font the kiosk ships with.
    // Fonts added to the folder never change what plays until one is chosen.
    const QString builtIn = builtInSoundFontPath();
    if (QFileInfo(builtIn).isFile())
        return builtIn;
    return std::nullopt;
}

} // namespace melorun
