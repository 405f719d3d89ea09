// The playback engine's logic over two recording players.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "base/errors.h"
#include "songs/playback_engine.h"
#include "support/fake_media_player.h"

namespace melorun {
namespace {

using test::FakeMediaPlayer;

// The error text of a task that is run to its end; empty when it succeeded.
QCoro::Task<QString> failureText(QCoro::Task<void> task)
{
    try {
        // The task is taken by value, so it lives in this coroutine's frame until it is done. It
        // is moved into the await because a task cannot be copied.
        co_await std::move(task);
    } catch (...) {
        // The text has to be made inside the handler: std::current_exception() gives a null
        // pointer once the handler is left.
        co_return errorText(std::current_exception());
    }
    co_return QString();
}

// Blocks until the task has finished, with events still being processed meanwhile. A failure comes
// back as text instead of being thrown, so a caller that drops the result also drops the failure.
QString run(QCoro::Task<void>&& task)
{
    return QCoro::waitFor(failureText(std::move(task)));
}

// An engine over two fake players that write into one shared log. The log therefore shows the
// order of calls across both players, each line starting with the player's name, while a player's
// own calls() gives its lines without that name.
struct Rig {
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    // Borrowed pointers: the engine owns both players, so these are valid only as long as the
    // engine lives.
    FakeMediaPlayer* video = nullptr;
    FakeMediaPlayer* audio = nullptr;
    int completions = 0;
    // Declared last and so destroyed first, while the counter its callback writes to and the log
    // still exist.
    std::unique_ptr<PlaybackEngine> engine;

    Rig()
    {
        auto v = std::make_unique<FakeMediaPlayer>(QStringLiteral("video"), log);
        auto a = std::make_unique<FakeMediaPlayer>(QStringLiteral("audio"), log);
        // The pointers are taken before the moves below, which leave v and a empty.
        video = v.get();
        audio = a.get();
        // The callback holds this Rig's address, so a Rig has to stay where it was made; moved
        // elsewhere, completions would be counted in the old object.
        engine = std::make_unique<PlaybackEngine>(std::move(v), std::move(a), [this] { ++completions; });
        log->clear();   // what set-up did is checked on its own
    }
};

TEST(PlaybackEngine, SetUpGivesTheAudioPlayerASecondOfBuffer)
{
    auto log = std::make_shared<QStringList>();
    auto audio = std::make_unique<FakeMediaPlayer>(QStringLiteral("audio"), log);
    // An entry in failing makes calls of that kind fail. The call is still logged, which is why
    // the refused property shows up in the log below. It is set before the engine is built,
    // because the property is sent during construction.
    audio->failing.insert(QStringLiteral("prop"));   // a refusal changes nothing
    PlaybackEngine engine(std::make_unique<FakeMediaPlayer>(QStringLiteral("video"), log), std::move(audio), [] {});
    EXPECT_EQ(*log, QStringList{QStringLiteral("audio prop audio-buffer=1.0")});
    // An empty key means that no video request has been made yet. This differs from "bg:", the key
    // after a request with neither background nor song.
    EXPECT_EQ(engine.videoKey(), QString());
    EXPECT_EQ(engine.volume(), 100);
    EXPECT_FALSE(engine.muted());
}

TEST(PlaybackEngine, MixerFilterText)
{
    // The fields stand in the order of the arguments of mixerFilterText: bass, enabled, gain, mid,
    // treble.
    struct Case {
        qint64 bass;
        bool enabled;
        qint64 gain, mid, treble;
        const char* text;
    };
    // The bands come out as bass at 100 Hz, mid at 1000 Hz and treble at 8000 Hz, with the gain
    // last, and a zero setting is left out. In the first case bass 3, mid 0, treble -2 and gain 4
    // give the 100 Hz part, the 8000 Hz part and volume=4dB, with nothing at 1000 Hz. All zeros,
    // or a disabled mixer, give an empty text instead of an empty lavfi=[].
    const Case cases[] = {
        {3, true, 4, 0, -2, "lavfi=[equalizer=f=100:t=o:w=2:g=3,equalizer=f=8000:t=o:w=2:g=-2,volume=4dB]"},
        {-12, true, -6, 12, 1,
         "lavfi=[equalizer=f=100:t=o:w=2:g=-12,equalizer=f=1000:t=o:w=2:g=12,equalizer=f=8000:t=o:w=2:g=1,"
         "volume=-6dB]"},
        {0, true, 0, 5, 0, "lavfi=[equalizer=f=1000:t=o:w=2:g=5]"},
        {0, true, 0, 0, 0, ""},
        {3, false, 4, 1, -2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mixerFilterText(c.bass, c.enabled, c.gain, c.mid, c.treble), QString::fromLatin1(c.text));
    }
}

TEST(PlaybackEngine, ApplyMixerSetsTheFilterOnTheVideoPlayerThenTheAudioPlayer)
{
    Rig rig;
    rig.engine->applyMixer(3, true, 4, 0, -2);
    const QString text = QStringLiteral(
        "lavfi=[equalizer=f=100:t=o:w=2:g=3,equalizer=f=8000:t=o:w=2:g=-2,volume=4dB]");
    EXPECT_EQ(*rig.log, (QStringList{QStringLiteral("video prop af=") + text, QStringLiteral("audio prop af=") + text}));

    rig.log->clear();
    // A flat mixer and a disabled one both still send an empty af to each player; without that,
    // the filter set above would stay in force.
    rig.engine->applyMixer(0, true, 0, 0, 0);
    rig.engine->applyMixer(3, false, 4, 0, -2);
    EXPECT_EQ(*rig.log, (QStringList{QStringLiteral("video prop af="), QStringLiteral("audio prop af="),
                                     QStringLiteral("video prop af="), QStringLiteral("audio prop af=")}));

    // A player refusing the filter does not keep it from the other.
    rig.log->clear();
    rig.video->failing.insert(QStringLiteral("prop"));
    rig.engine->applyMixer(1, true, 0, 0, 0);
    EXPECT_EQ(rig.audio->calls(), QStringList{QStringLiteral("prop af=lavfi=[equalizer=f=100:t=o:w=2:g=1]")});
}

TEST(PlaybackEngine, ShowVideosDrivesTheVideoPlayerStepByStep)
{
    Rig rig;
    // With no video shown yet, the 80 is kept by the engine and used when the song video opens
    // further down.
    rig.engine->setVolume(80, false);
    rig.log->clear();

    // A background loops silently without an audio track; a refused "aid" is ignored.
    rig.video->failing.insert(QStringLiteral("prop"));
    EXPECT_EQ(run(rig.engine->showVideos(QStringLiteral("/bg/a.mp4"), std::nullopt)), QString());
    // Loop mode, volume and audio track are set before the open, so the file starts with them in
    // place. "prop" keeps failing for the rest of this test, so the song video below also has to
    // open despite a refused aid.
    EXPECT_EQ(rig.video->calls(), (QStringList{QStringLiteral("loop on"), QStringLiteral("volume 0"),
                                               QStringLiteral("prop aid=no"), QStringLiteral("open /bg/a.mp4")}));
    EXPECT_EQ(rig.engine->videoKey(), QStringLiteral("bg:/bg/a.mp4"));
    EXPECT_FALSE(rig.engine->songVideoActive());

    // A song video plays once, with sound at the media volume.
    rig.log->clear();
    // Both paths are given and the song wins: the background is not opened, and the key changes
    // its prefix from "bg:" to "song:".
    EXPECT_EQ(run(rig.engine->showVideos(QStringLiteral("/bg/a.mp4"), QStringLiteral("/songs/s.mp4"))), QString());
    EXPECT_EQ(rig.video->calls(), (QStringList{QStringLiteral("loop off"), QStringLiteral("volume 80"),
                                               QStringLiteral("prop aid=auto"), QStringLiteral("open /songs/s.mp4")}));
    EXPECT_EQ(rig.engine->videoKey(), QStringLiteral("song:/songs/s.mp4"));
    EXPECT_TRUE(rig.engine->songVideoActive());

    // Muted, the song video opens silent.
    rig.engine->setVolume(80, true);
    // Cleared after setVolume, because a change of volume during a song video is sent to the video
    // player at once and would otherwise come first in the list.
    rig.log->clear();
    run(rig.engine->showVideos(std::nullopt, QStringLiteral("/songs/t.mp4")));
    EXPECT_EQ(rig.video->calls().mid(0, 2), (QStringList{QStringLiteral("loop off"), QStringLiteral("volume 0")}));

    // Without a background the player stops.
    rig.log->clear();
    run(rig.engine->showVideos(std::nullopt, std::nullopt));
    EXPECT_EQ(rig.video->calls(), QStringList{QStringLiteral("stop")});
    EXPECT_EQ(rig.engine->videoKey(), QStringLiteral("bg:"));
    EXPECT_TRUE(rig.audio->calls().isEmpty());

    // An open the player refuses reaches the caller.
    rig.video->failing.insert(QStringLiteral("open"));
    // Unlike a refused property, a refused open makes the whole task fail.
    EXPECT_FALSE(run(rig.engine->showVideos(QStringLiteral("/bg/b.mp4"), std::nullopt)).isEmpty());
}

TEST(PlaybackEngine, TheSameVideoIsOpenedOnce)
{
    Rig rig;
    const QString song = QStringLiteral("/songs/s.mp4");
    run(rig.engine->showVideos(std::nullopt, song));
    run(rig.engine->showVideos(std::nullopt, song));
    EXPECT_EQ(rig.video->calls().count(QStringLiteral("open /songs/s.mp4")), 1);

    // The key is taken before the first wait: a second request while the
    // first is still opening does nothing either.
    Rig held;
    // With hold set, a player call stays pending until release(), which lets the test start a
    // second request in the middle of the first.
    held.video->hold = true;
    auto first = held.engine->showVideos(QStringLiteral("/bg/a.mp4"), std::nullopt);
    auto second = held.engine->showVideos(QStringLiteral("/bg/a.mp4"), std::nullopt);
    // The first request waits in its first call. Had the second one got past the key check, there
    // would be another "loop on" here.
    EXPECT_EQ(held.video->calls(), QStringList{QStringLiteral("loop on")});
    // Four releases cover the four calls of a background: loop, volume, aid and open.
    for (int i = 0; i < 4; ++i)
        held.video->release();
    EXPECT_EQ(held.video->calls().count(QStringLiteral("open /bg/a.mp4")), 1);
}

TEST(PlaybackEngine, ABackgroundOpensAgainOnlyWhenTheChoiceChangesOrIsForgotten)
{
    Rig rig;
    // The log is not cleared in this test, so the list grows over all steps: a, then b, then b
    // again after forgetting, three opens in the end.
    const auto opens = [&rig] { return rig.video->calls().filter(QStringLiteral("open ")); };
    run(rig.engine->showVideos(QStringLiteral("/bg/a.mp4"), std::nullopt));
    run(rig.engine->showVideos(QStringLiteral("/bg/a.mp4"), std::nullopt));
    EXPECT_EQ(opens(), QStringList{QStringLiteral("open /bg/a.mp4")});

    run(rig.engine->showVideos(QStringLiteral("/bg/b.mp4"), std::nullopt));
    run(rig.engine->showVideos(QStringLiteral("/bg/b.mp4"), std::nullopt));
    EXPECT_EQ(opens(), (QStringList{QStringLiteral("open /bg/a.mp4"), QStringLiteral("open /bg/b.mp4")}));

    rig.engine->forgetBackground();
    // Forgetting also clears the key. If "bg:/bg/b.mp4" were kept, the next request for the same
    // file would be taken as already shown.
    EXPECT_EQ(rig.engine->videoKey(), QString());
    run(rig.engine->showVideos(QStringLiteral("/bg/b.mp4"), std::nullopt));
    EXPECT_EQ(opens().size(), 3);
}

TEST(PlaybackEngine, MuteAndVolume)
{
    struct Case {
        const char* name;
        bool songVideo;
        qint64 volume;
        bool muted;
        // The volume the engine reports afterwards: limited to 0..100, so 150 becomes 100 and -5
        // becomes 0, but untouched by muting. Muted at 80, the players get 0 while the engine
        // still reports 80, so unmuting can bring it back.
        qint64 stored;
        QStringList video;   // volume lines the video player gets
        QStringList audio;
    };
    // For a background the video list is empty: its player was silenced when it opened, and a
    // volume sent now would make the background audible.
    const Case cases[] = {
        {"song video, muted", true, 80, true, 80, {"volume 0"}, {"volume 0"}},
        {"song video, unmuted", true, 80, false, 80, {"volume 80"}, {"volume 80"}},
        {"background, muted", false, 80, true, 80, {}, {"volume 0"}},
        {"background, loud", false, 70, false, 70, {}, {"volume 70"}},
        {"above range", false, 150, false, 100, {}, {"volume 100"}},
        {"below range", true, -5, false, 0, {"volume 0"}, {"volume 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.songVideo)
            run(rig.engine->showVideos(QStringLiteral("/bg/a.mp4"), QStringLiteral("/songs/s.mp4")));
        else
            run(rig.engine->showVideos(QStringLiteral("/bg/a.mp4"), std::nullopt));
        rig.log->clear();
        rig.engine->setVolume(c.volume, c.muted);
        EXPECT_EQ(rig.engine->volume(), c.stored);
        EXPECT_EQ(rig.engine->muted(), c.muted);
        EXPECT_EQ(rig.video->calls(), c.video);
        EXPECT_EQ(rig.audio->calls(), c.audio);
    }
}

TEST(PlaybackEngine, AudioPlaysOnceAtTheMediaVolumeAndStops)
{
    Rig rig;
    rig.engine->setVolume(60, false);
    rig.log->clear();
    EXPECT_EQ(run(rig.engine->playAudio(QStringLiteral("/cache/a.wav"))), QString());
    EXPECT_TRUE(rig.engine->audioActive());
    // The second argument travels inside the open call as "@1500000", so no separate seek appears.
    // Loop mode and volume are sent again for the new file.
    run(rig.engine->playAudio(QStringLiteral("/cache/b.wav"), 1500000));
    EXPECT_EQ(rig.audio->calls(),
              (QStringList{QStringLiteral("loop off"), QStringLiteral("volume 60"), QStringLiteral("open /cache/a.wav"),
                           QStringLiteral("loop off"), QStringLiteral("volume 60"),
                           QStringLiteral("open /cache/b.wav @1500000")}));

    rig.log->clear();
    run(rig.engine->stopAudio());
    EXPECT_FALSE(rig.engine->audioActive());
    EXPECT_EQ(rig.audio->calls(), QStringList{QStringLiteral("stop")});
    EXPECT_TRUE(rig.video->calls().isEmpty());

    rig.audio->failing.insert(QStringLiteral("open"));
    // The player's own message reaches the caller unchanged.
    EXPECT_EQ(run(rig.engine->playAudio(QStringLiteral("/cache/c.mp3"))),
              QStringLiteral("audio player refused open /cache/c.mp3"));
}

TEST(PlaybackEngine, RateAndRestart)
{
    Rig rig;
    // The rate goes to both players even while nothing plays.
    run(rig.engine->setRate(1.1));
    EXPECT_EQ(*rig.log, (QStringList{QStringLiteral("video rate 1.1"), QStringLiteral("audio rate 1.1")}));

    // Restart seeks whatever plays the song: nothing, the audio, the song video.
    rig.log->clear();
    run(rig.engine->restart());
    EXPECT_TRUE(rig.log->isEmpty());
    run(rig.engine->playAudio(QStringLiteral("/cache/a.wav")));
    run(rig.engine->showVideos(QStringLiteral("/bg/a.mp4"), std::nullopt));
    rig.log->clear();
    run(rig.engine->restart());
    // The background on the video player is left running, since it is not what plays the song.
    EXPECT_EQ(*rig.log, QStringList{QStringLiteral("audio seek 0")});
    // stopAudio has not been called since the audio started, so this also shows that a song video
    // comes before the audio: the video player alone gets the seek.
    run(rig.engine->showVideos(std::nullopt, QStringLiteral("/songs/s.mp4")));
    rig.log->clear();
    run(rig.engine->restart());
    EXPECT_EQ(*rig.log, QStringList{QStringLiteral("video seek 0")});
}

TEST(PlaybackEngine, OnlyTheEndOfThePlayingSongRunsTheCompletion)
{
    Rig rig;
    const QString bg = QStringLiteral("/bg/a.mp4");
    const QString song = QStringLiteral("/songs/s.mp4");
    run(rig.engine->showVideos(bg, std::nullopt));
    // finish() reports the end of the named file. The engine has to compare that name with what it
    // is playing, because a report may arrive after the file was replaced.
    rig.video->finish(bg);   // a background never ends a song
    EXPECT_EQ(rig.completions, 0);

    run(rig.engine->showVideos(bg, song));
    rig.video->finish(bg);   // the background it replaced ended meanwhile
    EXPECT_EQ(rig.completions, 0);
    rig.video->finish(song);
    EXPECT_EQ(rig.completions, 1);
    rig.video->finish(song);   // a second report of the same end
    EXPECT_EQ(rig.completions, 1);

    run(rig.engine->playAudio(QStringLiteral("/cache/a.wav")));
    run(rig.engine->playAudio(QStringLiteral("/cache/b.wav")));
    rig.audio->finish(QStringLiteral("/cache/a.wav"));   // the file it replaced
    EXPECT_EQ(rig.completions, 1);
    rig.audio->finish(QStringLiteral("/cache/b.wav"));
    EXPECT_EQ(rig.completions, 2);
    run(rig.engine->stopAudio());
    // After a stop, a late report for the same file must not count as another finished song.
    rig.audio->finish(QStringLiteral("/cache/b.wav"));
    EXPECT_EQ(rig.completions, 2);
}

TEST(PlaybackEngine, TheSameSongVideoTwiceInARowPlaysTwice)
{
    Rig rig;
    const QString song = QStringLiteral("/songs/s.mp4");
    const auto opens = [&rig, &song] { return rig.video->calls().count(QStringLiteral("open ") + song); };

    // The first entry's video ends; the second entry shows the same file.
    run(rig.engine->showVideos(std::nullopt, song));
    // The end has to release the key as well; otherwise the next request for the same file would
    // be skipped as already shown and the second entry would never play.
    rig.video->finish(song);
    run(rig.engine->showVideos(std::nullopt, song));
    EXPECT_EQ(opens(), 2);
    EXPECT_TRUE(rig.engine->songVideoActive());
    rig.video->finish(song);
    EXPECT_EQ(rig.completions, 2);

    // The first entry skipped while its video plays: the entry id tells the
    // second entry apart, and the same entry asked again does nothing.
    run(rig.engine->showVideos(std::nullopt, song, 7));
    run(rig.engine->showVideos(std::nullopt, song, 7));
    run(rig.engine->showVideos(std::nullopt, song, 8));
    // Two opens from above, one for entry 7, none for its repeat and one for entry 8 make four.
    EXPECT_EQ(opens(), 4);
}

TEST(PlaybackEngine, ANewerRequestTakesOverFromOneStillWaiting)
{
    Rig rig;
    rig.video->hold = true;
    rig.audio->hold = true;
    // Each of these four requests stops in its first player call. The second request on each
    // player thus begins while the first is still held there.
    auto song = rig.engine->showVideos(std::nullopt, QStringLiteral("/songs/s.mp4"));
    auto nothing = rig.engine->showVideos(std::nullopt, std::nullopt);
    auto audio = rig.engine->playAudio(QStringLiteral("/cache/a.wav"));
    auto stop = rig.engine->stopAudio();
    // More rounds than the pending calls need, so an overtaken request would have the chance to go
    // on. It would then log its volume and open calls, which the lists below rule out.
    for (int i = 0; i < 4; ++i) {
        rig.video->release();
        rig.audio->release();
    }
    EXPECT_EQ(rig.video->calls(), (QStringList{QStringLiteral("loop off"), QStringLiteral("stop")}));
    EXPECT_EQ(rig.audio->calls(), (QStringList{QStringLiteral("loop off"), QStringLiteral("stop")}));
    EXPECT_EQ(rig.engine->videoKey(), QStringLiteral("bg:"));
    EXPECT_FALSE(rig.engine->audioActive());
}

TEST(PlaybackEngine, AnotherRenderingTakesOverTheSongsPlaceByThePlayersClock)
{
    // The song read at 10 s at the moment 1000000 us; a file opened paused
    // at 10.150 s of the song.
    struct Case {
        const char* name;
        double rate;
        qint64 nowUs;          // when the file is ready
        bool seekOn;
        qint64 waitUs;         // when it waits
        qint64 seekToUs;       // when it seeks on
    };
    const Case cases[] = {
        {"ready early: waits until the song gets there", 1.0, 1100000, false, 50000, 0},
        {"ready just in time: plays at once", 1.0, 1148000, false, 2000, 0},
        {"at a faster tempo the song gets there sooner", 1.25, 1100000, false, 20000, 0},
        {"at a slower tempo later", 0.8, 1100000, false, 87500, 0},
        {"ready too late: seeks on, ahead of the song", 1.0, 1200000, true, 0, 10280000},
        {"a song that does not move keeps its place", 0.0, 1300000, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlayerClockReading song{10000000, 1000000, c.rate};
        // A song that stands still would never reach a later place, so its file is opened exactly
        // where the song is.
        const qint64 openedAt = c.rate > 0 ? 10150000 : 10000000;
        const TakeOver step = takeOverPlace(song, openedAt, c.nowUs, 1000, 80000);
        EXPECT_EQ(step.seekOn, c.seekOn);
        // Just the field that belongs to the chosen step is compared; the other column of the
        // table is a filler zero.
        if (c.seekOn)
            EXPECT_EQ(step.seekToUs, c.seekToUs);
        else
            EXPECT_EQ(step.waitUs, c.waitUs);
    }
}

TEST(PlaybackEngine, PickBackground)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    // B.MP4 has to be found despite its capitals, while the unfinished ".part" file and the text
    // file must not be.
    for (const char* name : {"a.mp4", "B.MP4", "notes.txt", "clip.mp4.part"}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A folder whose name ends like a video must not be picked either.
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("sub.mp4")));
    const QSet<QString> videos{folder + QStringLiteral("/a.mp4"), folder + QStringLiteral("/B.MP4")};

    Rig rig;
    const auto first = rig.engine->pickBackground(folder);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(videos.contains(*first));
    EXPECT_EQ(rig.engine->pickBackground(folder), first);   // kept while the file exists

    // Both videos come up when the choice is forgotten again and again.
    QSet<QString> seen;
    // The limit ends the loop even if the same file came up every time; the comparison after it
    // would then fail.
    for (int i = 0; i < 200 && seen.size() < 2; ++i) {
        rig.engine->forgetBackground();
        seen.insert(*rig.engine->pickBackground(folder));
    }
    EXPECT_EQ(seen, videos);

    // The chosen file deleted: another one is chosen.
    const QString chosen = *rig.engine->pickBackground(folder);
    // The stored choice is checked against the disk at the next pick, so a deleted file is
    // replaced without a call to forgetBackground.
    QFile::remove(chosen);
    const auto next = rig.engine->pickBackground(folder);
    ASSERT_TRUE(next.has_value());
    EXPECT_NE(*next, chosen);
    EXPECT_TRUE(videos.contains(*next));

    // A missing folder gives none and leaves the stored choice alone.
    QFile::remove(*next);
    EXPECT_EQ(rig.engine->pickBackground(folder + QStringLiteral("/missing")), std::nullopt);
    // The stored path stays even though its file is gone by now: a folder that cannot be found
    // does not count as an empty one.
    EXPECT_EQ(rig.engine->backgroundPath(), next);
    // A folder without videos gives none and stores it.
    EXPECT_EQ(rig.engine->pickBackground(folder), std::nullopt);
    EXPECT_EQ(rig.engine->backgroundPath(), std::nullopt);
}

TEST(PlaybackEngine, BackgroundFolderAndVideoPaths)
{
    const QString folder = backgroundsFolder();
    // Only the end of the path is checked, as the part before it depends on the machine and the
    // user.
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/Melorun/backgrounds"))) << folder.toStdString();
    EXPECT_TRUE(QDir(folder).exists());

    // The text of the path alone decides, and none of these files has to exist. The ending must be
    // ".mp4" in any case of letters, so "/bg/mp4" fails for want of the dot.
    const std::pair<const char*, bool> cases[] = {
        {"C:\\Videos\\Loop.MP4", true}, {"/bg/a.mp4", true}, {"/bg/a.Mp4", true},
        {"/bg/a.mp4.txt", false},       {"/bg/mp4", false},  {"", false},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(isBackgroundVideoPath(QString::fromLatin1(path)), expected) << path;
}

TEST(PlaybackEngine, VideoControllerIsMadeOnce)
{
    Rig rig;
    QWidget* output = rig.engine->videoController();
    ASSERT_NE(output, nullptr);
    // A second call gives the same widget, so a caller that has already placed it in a window does
    // not end up with another one.
    EXPECT_EQ(rig.engine->videoController(), output);
}

} // namespace
} // namespace melorun
