// The playback engine on real libmpv players without sound or picture devices,
// playing the fixture media files.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "base/detached.h"
#include "base/errors.h"
#include "songs/mpv_player.h"
#include "songs/playback_engine.h"

namespace melorun {
namespace {

const QString kMedia = QStringLiteral(MELORUN_FIXTURES_DIR "/media/");

QCoro::Task<QString> failureText(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        co_return errorText(std::current_exception());
    }
    co_return QString();
}

QString run(QCoro::Task<void>&& task)
{
    return QCoro::waitFor(failureText(std::move(task)));
}

// A mono 16-bit WAV file of a 440 Hz tone.
void writeWav(const QString& path, double seconds)
{
    const int rate = 22050;
    const quint32 samples = quint32(seconds * rate);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    for (quint32 i = 0; i < samples; ++i)
        out << qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
}

struct Engine {
    int completions = 0;
    std::function<void()> onComplete;
    std::unique_ptr<PlaybackEngine> engine = PlaybackEngine::create(false, [this] {
        ++completions;
        if (onComplete)
            onComplete();
    });
    MpvPlayer& video() { return static_cast<MpvPlayer&>(engine->videoPlayer()); }
    MpvPlayer& audio() { return static_cast<MpvPlayer&>(engine->audioPlayer()); }
};

TEST(PlaybackMpv, ABackgroundLoopsSilentlyAndNeverCompletes)
{
    Engine e;
    // Four times as fast: the 4 s background ends about once a second.
    ASSERT_EQ(run(e.engine->setRate(4.0)), QString());
    ASSERT_EQ(run(e.engine->showVideos(kMedia + QStringLiteral("background_loop.mp4"), std::nullopt)), QString());
    EXPECT_EQ(e.video().propertyText(QStringLiteral("loop-file")), QStringLiteral("inf"));
    EXPECT_EQ(e.video().propertyText(QStringLiteral("aid")), QStringLiteral("no"));
    EXPECT_EQ(e.video().propertyText(QStringLiteral("volume")).toDouble(), 0.0);

    QTest::qWait(2600);
    EXPECT_EQ(e.completions, 0);
    EXPECT_TRUE(e.video().state().playing);
    EXPECT_LT(e.video().state().positionUs, 4'000'000);
}

TEST(PlaybackMpv, ASongVideoCompletesExactlyOnce)
{
    Engine e;
    run(e.engine->setRate(3.0));
    ASSERT_EQ(run(e.engine->showVideos(kMedia + QStringLiteral("background_loop.mp4"),
                                       kMedia + QStringLiteral("song_video.mp4"))),
              QString());
    EXPECT_EQ(e.video().propertyText(QStringLiteral("loop-file")), QStringLiteral("no"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return e.video().state().playing; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return e.completions > 0; }, 15000));
    QTest::qWait(800);
    EXPECT_EQ(e.completions, 1);
    EXPECT_FALSE(e.engine->songVideoActive());
}

TEST(PlaybackMpv, TheSameSongVideoTwiceInARowPlaysTwice)
{
    Engine e;
    const QString background = kMedia + QStringLiteral("background_loop.mp4");
    const QString song = kMedia + QStringLiteral("song_video.mp4");
    // What the queue does on the first end: the next entry holds the same video.
    e.onComplete = [&] {
        if (e.completions == 1)
            detached(e.engine->showVideos(background, song), QStringLiteral("second entry"));
    };
    run(e.engine->setRate(3.0));
    run(e.engine->showVideos(background, song));
    EXPECT_TRUE(QTest::qWaitFor([&] { return e.completions == 2; }, 20000));
    QTest::qWait(500);
    EXPECT_EQ(e.completions, 2);
}

TEST(PlaybackMpv, AShortenedFileStillCompletes)
{
    Engine e;
    run(e.engine->showVideos(std::nullopt, kMedia + QStringLiteral("truncated_video.mp4")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return e.completions == 1; }, 15000));
}

TEST(PlaybackMpv, AWavPlaysReportsItsStateAndCompletes)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    // libmpv without a sound device ends a file early by about its audio
    // buffer (1 s here), so the tone is long enough to be seen playing.
    writeWav(wav, 3.0);
    Engine e;
    ASSERT_EQ(run(e.engine->playAudio(wav)), QString());

    ASSERT_TRUE(QTest::qWaitFor([&] { return e.audio().state().positionUs > 300'000; }, 5000));
    const MediaPlayerState playing = e.audio().state();
    EXPECT_TRUE(playing.playing);
    EXPECT_LT(playing.positionUs, 3'000'000);
    // Restart goes back to the start of the audio.
    ASSERT_EQ(run(e.engine->restart()), QString());
    EXPECT_LT(e.audio().state().positionUs, playing.positionUs);

    EXPECT_TRUE(QTest::qWaitFor([&] { return e.completions == 1; }, 10000));
    EXPECT_FALSE(e.audio().state().playing);

    // From a start position.
    ASSERT_EQ(run(e.engine->playAudio(wav, 1'500'000)), QString());
    EXPECT_GE(e.audio().state().positionUs, 1'400'000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return e.completions == 2; }, 10000));
}

TEST(PlaybackMpv, ReplacingOrStoppingAFileIsNoCompletion)
{
    QTemporaryDir dir;
    const QString longWav = dir.filePath(QStringLiteral("long.wav"));
    const QString shortWav = dir.filePath(QStringLiteral("short.wav"));
    writeWav(longWav, 4.0);
    writeWav(shortWav, 1.2);
    Engine e;
    run(e.engine->playAudio(longWav));
    QTest::qWait(300);
    run(e.engine->playAudio(shortWav));
    EXPECT_TRUE(QTest::qWaitFor([&] { return e.completions == 1; }, 10000));

    run(e.engine->playAudio(longWav));
    QTest::qWait(300);
    ASSERT_EQ(run(e.engine->stopAudio()), QString());
    QTest::qWait(300);
    EXPECT_FALSE(e.audio().state().playing);
    EXPECT_EQ(e.completions, 1);
}

TEST(PlaybackMpv, AnotherRenderingTakesOverWhereTheSongIsAndPlaysOn)
{
    QTemporaryDir dir;
    const QString oldKey = dir.filePath(QStringLiteral("old.wav"));
    const QString newKey = dir.filePath(QStringLiteral("new.wav"));
    const QString next = dir.filePath(QStringLiteral("next.wav"));
    writeWav(oldKey, 8.0);
    writeWav(newKey, 8.0);
    writeWav(next, 1.5);
    Engine e;
    ASSERT_EQ(run(e.engine->setRate(1.25)), QString());
    ASSERT_EQ(run(e.engine->playAudio(oldKey)), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.audio().state().positionUs > 1'000'000; }, 10000));
    const qint64 before = e.audio().state().positionUs;

    // It completes with the new file playing, never before the place the
    // song had reached when it was asked.
    ASSERT_EQ(run(e.engine->continueAudioWith(newKey)), QString());
    EXPECT_EQ(e.audio().propertyText(QStringLiteral("path")), newKey);
    const MediaPlayerState after = e.audio().state();
    EXPECT_TRUE(after.playing);
    EXPECT_GE(after.positionUs, before);
    EXPECT_EQ(e.audio().propertyText(QStringLiteral("speed")).toDouble(), 1.25);
    // Not a completion; the next song plays, not paused, to its end.
    EXPECT_EQ(e.completions, 0);
    ASSERT_EQ(run(e.engine->playAudio(next)), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return e.completions == 1; }, 10000));

    // A stop while the new file opens ends the wait quietly, and nothing plays.
    ASSERT_EQ(run(e.engine->playAudio(oldKey)), QString());
    QCoro::Task<QString> taking = failureText(e.engine->continueAudioWith(newKey));
    ASSERT_EQ(run(e.engine->stopAudio()), QString());
    EXPECT_EQ(QCoro::waitFor(std::move(taking)), QString());
    QTest::qWait(300);
    EXPECT_FALSE(e.audio().state().playing);
    EXPECT_EQ(e.completions, 1);
}

TEST(PlaybackMpv, PlayerRefusalsReachTheCaller)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("not audio.mp3"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not an MP3 file\n");
    f.close();
    Engine e;
    EXPECT_TRUE(run(e.engine->playAudio(text)).contains(text));
    EXPECT_FALSE(run(e.engine->playAudio(dir.filePath(QStringLiteral("missing.wav")))).isEmpty());
    // Nothing loaded: there is nothing to seek in.
    EXPECT_FALSE(run(e.audio().seek(0)).isEmpty());
}

TEST(PlaybackMpv, TheMixerFilterIsOneLibmpvAccepts)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    writeWav(wav, 2.0);
    Engine e;
    run(e.engine->playAudio(wav));
    e.engine->applyMixer(3, true, 4, 0, -2);
    // libmpv read the text as one filter graph with all three filters.
    const QString graph = QStringLiteral("equalizer=f=100:t=o:w=2:g=3,equalizer=f=8000:t=o:w=2:g=-2,volume=4dB");
    EXPECT_TRUE(QTest::qWaitFor([&] { return e.audio().propertyText(QStringLiteral("af")).contains(graph); }, 3000))
        << e.audio().propertyText(QStringLiteral("af")).toStdString();
    EXPECT_TRUE(e.video().propertyText(QStringLiteral("af")).contains(graph));
    // Text libmpv cannot read is refused, so the acceptance above means something.
    EXPECT_FALSE(run(e.audio().setPlayerProperty(QStringLiteral("af"), QStringLiteral("lavfi=[volume=4dB,"))).isEmpty());
    // The song plays on through the filter to its end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return e.completions == 1; }, 10000));

    e.engine->applyMixer(3, false, 4, 0, -2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return e.audio().propertyText(QStringLiteral("af")).isEmpty(); }, 3000));
    EXPECT_EQ(e.audio().propertyText(QStringLiteral("audio-buffer")).toDouble(), 1.0);
}

} // namespace
} // namespace melorun
