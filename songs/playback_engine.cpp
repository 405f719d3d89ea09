#include "songs/playback_engine.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <QWidget>
#include <algorithm>

#include "base/data_folders.h"
#include "base/detached.h"
#include "base/heap.h"
#include "songs/mpv_player.h"

namespace melorun {

namespace {

QCoro::Task<void> ignoringFailure(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

// Starts a player change nobody waits for and whose failure does not matter.
void startSilently(QCoro::Task<void>&& task)
{
    ignoringFailure(std::move(task));
}

} // namespace

PlaybackEngine::PlaybackEngine(std::unique_ptr<MediaPlayer> videoPlayer, std::unique_ptr<MediaPlayer> audioPlayer,
                               CompletionAction onComplete, QObject* parent)
    : QObject(parent),
      m_onComplete(std::move(onComplete)),
      m_videoPlayer(std::move(videoPlayer)),
      m_audioPlayer(std::move(audioPlayer))
{
    connect(m_videoPlayer.get(), &MediaPlayer::completed, this, &PlaybackEngine::onVideoCompleted);
    connect(m_audioPlayer.get(), &MediaPlayer::completed, this, &PlaybackEngine::onAudioCompleted);
    startSilently(m_audioPlayer->setPlayerProperty(QStringLiteral("audio-buffer"), QStringLiteral("1.0")));
}

std::unique_ptr<PlaybackEngine> PlaybackEngine::create(bool mediaOutput, CompletionAction onComplete)
{
    MpvPlayerOptions videoOptions;
    videoOptions.audioOutput = mediaOutput;
    videoOptions.video = mediaOutput ? MpvPlayerOptions::Video::Render : MpvPlayerOptions::Video::Discard;
    MpvPlayerOptions audioOptions;
    audioOptions.audioOutput = mediaOutput;
    audioOptions.video = MpvPlayerOptions::Video::Off;
    auto video = std::make_unique<MpvPlayer>(videoOptions);
    auto audio = std::make_unique<MpvPlayer>(audioOptions);
    return std::make_unique<PlaybackEngine>(std::move(video), std::move(audio), std::move(onComplete));
}

PlaybackEngine::~PlaybackEngine()
{
    // A video output nobody placed in a window goes with the engine.
    if (m_videoController && !m_videoController->parent())
        delete m_videoController.data();
    // Player operations still under way fail when their player goes, and the
    // work awaiting them unwinds. The video player goes first: work that moves
    // on from it to the audio player (rate, mixer) finds that one still there,
    // and fails in turn when the audio player goes.
    m_videoPlayer.reset();
    m_audioPlayer.reset();
}

QCoro::Task<void> PlaybackEngine::showVideos(std::optional<QString> background, std::optional<QString> songVideo,
                                             std::optional<qint64> songEntryId)
{
    MediaPlayer& player = *m_videoPlayer;
    if (!songVideo) {
        const QString key = QStringLiteral("bg:") + background.value_or(QString());
        if (key == m_videoKey)
            co_return;
        m_videoKey = key;
        m_songVideoActive = false;
        m_songVideoPath.clear();
        m_songEntryId.reset();
        const quint64 generation = ++m_videoGeneration;
        if (!background) {
            co_await player.stop();
            co_return;
        }
        // A newer request after any wait takes over: this one stops there.
        co_await player.setLooping(true);
        if (generation != m_videoGeneration)
            co_return;
        co_await player.setVolume(0);
        if (generation != m_videoGeneration)
            co_return;
        co_await ignoringFailure(player.setPlayerProperty(QStringLiteral("aid"), QStringLiteral("no")));
        if (generation != m_videoGeneration)
            co_return;
        co_await player.open(*background);
        co_return;
    }

    const QString key = QStringLiteral("song:") + *songVideo;
    if (key == m_videoKey && (!songEntryId || songEntryId == m_songEntryId))
        co_return;
    m_videoKey = key;
    m_songVideoActive = true;
    m_songVideoPath = *songVideo;
    m_songEntryId = songEntryId;
    const quint64 generation = ++m_videoGeneration;
    co_await player.setLooping(false);
    if (generation != m_videoGeneration)
        co_return;
    co_await player.setVolume(m_muted ? 0 : double(m_volume));
    if (generation != m_videoGeneration)
        co_return;
    co_await ignoringFailure(player.setPlayerProperty(QStringLiteral("aid"), QStringLiteral("auto")));
    if (generation != m_videoGeneration)
        co_return;
    co_await player.open(*songVideo);
}

QCoro::Task<void> PlaybackEngine::playAudio(QString path, std::optional<qint64> startUs)
{
    // Named first: GCC 12 loses the awaited value of a co_await written
    // straight into an if condition.
    const bool current = co_await takeAudioFor(path);
    if (current)
        co_await m_audioPlayer->open(path, startUs);
}

QCoro::Task<void> PlaybackEngine::continueAudioWith(QString path)
{
    const bool current = co_await takeAudioFor(path);
    if (current)
        co_await m_audioPlayer->continueWith(path);
}

// The audio player is about to play path: plain playback at the volume of
// the moment. False when a newer audio request came in meanwhile.
QCoro::Task<bool> PlaybackEngine::takeAudioFor(QString path)
{
    MediaPlayer& player = *m_audioPlayer;
    m_audioActive = true;
    m_audioPath = path;
    const quint64 generation = ++m_audioGeneration;
    co_await player.setLooping(false);
    if (generation != m_audioGeneration)
        co_return false;
    co_await player.setVolume(m_muted ? 0 : double(m_volume));
    co_return generation == m_audioGeneration;
}

QCoro::Task<void> PlaybackEngine::stopAudio()
{
    m_audioActive = false;
    ++m_audioGeneration;
    co_await m_audioPlayer->stop();
    // What the finished song's player and decoders held goes back to the
    // system (a render gives back its own memory when it ends).
    returnFreedMemory();
}

QCoro::Task<void> PlaybackEngine::setRate(double rate)
{
    MediaPlayer& video = *m_videoPlayer;
    MediaPlayer& audio = *m_audioPlayer;
    co_await video.setRate(rate);
    co_await audio.setRate(rate);
}

QCoro::Task<void> PlaybackEngine::restart()
{
    if (m_songVideoActive)
        co_await m_videoPlayer->seek(0);
    else if (m_audioActive)
        co_await m_audioPlayer->seek(0);
}

void PlaybackEngine::setVolume(qint64 volume, bool muted)
{
    m_volume = std::clamp<qint64>(volume, 0, 100);
    m_muted = muted;
    const double level = muted ? 0 : double(m_volume);
    detached(m_audioPlayer->setVolume(level), QStringLiteral("volume"));
    if (m_songVideoActive)
        detached(m_videoPlayer->setVolume(level), QStringLiteral("volume"));
}

void PlaybackEngine::applyMixer(qint64 bass, bool enabled, qint64 gain, qint64 mid, qint64 treble)
{
    startSilently(setFilter(mixerFilterText(bass, enabled, gain, mid, treble)));
}

QCoro::Task<void> PlaybackEngine::setFilter(QString filter)
{
    MediaPlayer& video = *m_videoPlayer;
    MediaPlayer& audio = *m_audioPlayer;
    co_await ignoringFailure(video.setPlayerProperty(QStringLiteral("af"), filter));
    co_await ignoringFailure(audio.setPlayerProperty(QStringLiteral("af"), filter));
}

std::optional<QString> PlaybackEngine::pickBackground(QString folder)
{
    if (m_backgroundPath && QFileInfo::exists(*m_backgroundPath))
        return m_backgroundPath;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return std::nullopt;
    QStringList videos;
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (isBackgroundVideoPath(file.filePath()))
            videos.append(file.filePath());
    }
    if (videos.isEmpty())
        m_backgroundPath.reset();
    else
        m_backgroundPath = videos.at(QRandomGenerator::global()->bounded(videos.size()));
    return m_backgroundPath;
}

void PlaybackEngine::forgetBackground()
{
    m_backgroundPath.reset();
    m_videoKey.clear();
}

QWidget* PlaybackEngine::videoController()
{
    if (!m_videoController) {
        QWidget* output = m_videoPlayer->createVideoOutput(nullptr);
        if (!output) {
            // A player without pictures: an empty video area.
            output = new QWidget;
            output->setAutoFillBackground(true);
            QPalette palette = output->palette();
            palette.setColor(QPalette::Window, Qt::black);
            output->setPalette(palette);
        }
        m_videoController = output;
    }
    return m_videoController;
}

void PlaybackEngine::onVideoCompleted(const QString& path)
{
    // Only the song video ends a song; a background loops, and the end of a
    // file the player was asked to leave does not count.
    if (!m_songVideoActive || path != m_songVideoPath)
        return;
    // The player is idle now. Forgetting the key lets the same video open
    // again when the next queue entry holds it too.
    m_songVideoActive = false;
    m_songVideoPath.clear();
    m_songEntryId.reset();
    m_videoKey.clear();
    if (m_onComplete)
        m_onComplete();
}

void PlaybackEngine::onAudioCompleted(const QString& path)
{
    if (!m_audioActive || path != m_audioPath)
        return;
    if (m_onComplete)
        m_onComplete();
}

QString mixerFilterText(qint64 bass, bool enabled, qint64 gain, qint64 mid, qint64 treble)
{
    if (!enabled)
        return {};
    QStringList filters;
    if (bass != 0)
        filters.append(QStringLiteral("equalizer=f=100:t=o:w=2:g=") + QString::number(bass));
    if (mid != 0)
        filters.append(QStringLiteral("equalizer=f=1000:t=o:w=2:g=") + QString::number(mid));
    if (treble != 0)
        filters.append(QStringLiteral("equalizer=f=8000:t=o:w=2:g=") + QString::number(treble));
    if (gain != 0)
        filters.append(QStringLiteral("volume=") + QString::number(gain) + QStringLiteral("dB"));
    if (filters.isEmpty())
        return {};
    return QStringLiteral("lavfi=[") + filters.join(QLatin1Char(',')) + QStringLiteral("]");
}

QString backgroundsFolder()
{
    return appDocumentsFolder(QStringLiteral("backgrounds"));
}

bool isBackgroundVideoPath(const QString& path)
{
    return path.toLower().endsWith(QStringLiteral(".mp4"));
}

} // namespace melorun
