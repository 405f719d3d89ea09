// The players follow the head of the queue: exact timing and ordering with
// recording players and a fake clock; the real parser, synthesizer and
// SoundFont do the work in between.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include "base/clock.h"
#include "base/atomic_file.h"
#include "base/data_folders.h"
#include "base/log.h"
#include "core/kiosk_controller.h"
#include "songs/growing_render.h"
#include "songs/sound_fonts.h"
#include "songs/kar_render.h"
#include "songs/kar_song_message.h"
#include "songs/keypad_voice.h"
#include "songs/mpv_player.h"
#include "support/async.h"
#include "support/controller_probe.h"
#include "support/fake_media_player.h"

using namespace melorun;
using test::awaitTask;
using test::FakeMediaPlayer;

namespace {

const QString kFixtures = QStringLiteral(MELORUN_FIXTURES_DIR);

// Holds every worker of the shared thread pool, where songs are parsed and
// rendered, until it goes: work handed to the pool meanwhile waits, so it
// cannot end before the test has done what must come first.
class HeldWorkers {
public:
    HeldWorkers()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        m_count = pool->maxThreadCount();
        for (int i = 0; i < m_count; ++i)
            pool->start([gate = m_gate] {
                gate->started.release();
                gate->release.acquire();
            });
        // Work already running (a render) ends on its own first.
        m_holding = m_gate->started.tryAcquire(m_count, 60000);
    }
    ~HeldWorkers() { m_gate->release.release(m_count); }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;
    bool holding() const { return m_holding; }

private:
    struct Gate {
        QSemaphore started;
        QSemaphore release;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    int m_count = 0;
    bool m_holding = false;
};

struct Push {
    QString name;
    QVariant payload;
};

QCoro::Task<void> recordPush(std::shared_ptr<QStringList> log, QList<Push>* pushes, QString name, QVariant payload)
{
    log->append(QStringLiteral("screen ") + name);
    pushes->append({name, payload});
    co_return;
}

// A controller whose players only record what they are asked, on a fake
// clock, with songs copied from the fixtures under names of our choosing.
class QueueHead : public ::testing::Test {
protected:
    void SetUp() override
    {
        setCurrentClock(&clock);
        setLogSink([this](const QString& line) { logLines.append(line); });
        setSynthLibraryPath(QStringLiteral(MELORUN_BIN_DIR "/data/libvaskel.so"));
        // The keypad voice stays quiet: its preparation would only add log lines.
        writeFileAtomically(KioskController::settingsFile(), R"({"keypadVoice":false})");
        QFile::copy(QStringLiteral(MELORUN_TEST_SOUNDFONT), soundFontsFolder() + "/TimGM6mb.sf2");
        ControllerOptions options;
        options.mediaOutput = false;
        c = std::make_unique<KioskController>(options);
        ControllerProbe::waitForStartupScan(*c);
        auto videoPlayer = std::make_unique<FakeMediaPlayer>("video", log);
        auto audioPlayer = std::make_unique<FakeMediaPlayer>("audio", log);
        video = videoPlayer.get();
        audio = audioPlayer.get();
        ControllerProbe::usePlayers(*c, std::move(videoPlayer), std::move(audioPlayer));
        c->homeChannel()->setWindowHandler([this](const QString& name, const QVariant& payload) {
            return recordPush(log, &pushes, name, payload);
        });
    }

    void TearDown() override
    {
        c.reset();
        setLogSink({});
        setCurrentClock(nullptr);
        setSynthLibraryPath(QString());
    }

    // Copies a fixture into the song folder under the given name and adds it to the library.
    qint64 addSong(const QString& fixture, const QString& fileName)
    {
        const QString path = songs.path() + QLatin1Char('/') + fileName;
        EXPECT_TRUE(QFile::copy(kFixtures + QLatin1Char('/') + fixture, path));
        LocalSong song;
        song.id = library.size() + 1;
        song.path = path;
        song.fileName = fileName;
        song.title = QFileInfo(fileName).completeBaseName();
        song.size = QFileInfo(path).size();
        song.isMp3 = fileName.endsWith(".mp3");
        song.isVideo = fileName.endsWith(".mp4");
        library.append(song);
        ControllerProbe::setLocalSongs(*c, library);
        return song.id;
    }

    void home(const QString& command, const QVariantMap& args = {}) { awaitTask(c->homeChannel()->invoke(command, args)); }
    void insert(QList<qint64> ids)
    {
        QVariantList list;
        for (qint64 id : ids)
            list << id;
        home("insertSelected", {{"songIds", list}});
    }

    QStringList audioOpens() const
    {
        return audio->calls().filter(QRegularExpression("^open "));
    }
    // Waits until the audio player has been asked to open n files in all.
    bool waitForOpens(int n) { return QTest::qWaitFor([&] { return audioOpens().size() >= n; }, 60000); }
    QString openedPath(int i) const { return audioOpens().at(i).mid(5).section(" @", 0, 0); }
    // The file that the i-th open plays: the opened file, or, for a render
    // opened while it was written, the cache file it became.
    QString renderedFile(int i) const
    {
        const QString opened = openedPath(i);
        if (!isGrowingRenderUrl(opened))
            return opened;
        const std::shared_ptr<GrowingRender> growing = GrowingRender::find(opened);
        if (!growing || !QTest::qWaitFor([&] { return growing->ended(); }, 60000))
            return QString();
        return growing->finishedPath().value_or(QString());
    }

    // The player and screen lines after a mark (an earlier size of the log).
    QStringList since(qsizetype mark) const { return log->mid(mark); }

    QList<QVariantMap> payloads(const QString& name) const
    {
        QList<QVariantMap> out;
        for (const Push& p : pushes)
            if (p.name == name)
                out.append(p.payload.toMap());
        return out;
    }
    int nullKarSongs() const
    {
        return int(std::count_if(pushes.begin(), pushes.end(),
                                 [](const Push& p) { return p.name == "karSong" && !p.payload.isValid(); }));
    }
    QStringList karSongTitles() const
    {
        QStringList titles;
        for (const QVariantMap& m : payloads("karSong"))
            titles << m.value("title").toString();
        return titles;
    }
    // The log lines of the queue-head playback's failures.
    QStringList playbackFailures() const
    {
        QStringList out;
        for (const QString& line : logLines)
            for (const char* context : {"KAR playback", "MP3 playback", "Prefetch", "Key change"})
                if (line.startsWith(QLatin1String(context) + QStringLiteral(" failed: ")))
                    out << line;
        return out;
    }
    static QStringList cachedRenders()
    {
        return QDir(privateCacheFolder("melorun_kar")).entryList({"*.wav"}, QDir::Files);
    }

    FakeClock clock;
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    FakeMediaPlayer* video = nullptr;
    FakeMediaPlayer* audio = nullptr;
    std::unique_ptr<KioskController> c;
    QList<Push> pushes;
    QStringList logLines;
    QTemporaryDir songs;
    QList<LocalSong> library;
};

TEST_F(QueueHead, LyricsComeFirstThenTheClockEvery400msAtTheTempo)
{
    const qint64 id = addSong("kar/MIDIOkFormat1-lyrics.mid", "Hello Song - Lyric Singer.mid");
    audio->reportedState = {1234567, true};
    insert({id});
    // The lyrics go out in the same turn that starts the render. The kiosk's
    // thread is then held up (as a loaded machine may) until the short song's
    // render has ended: the render still opens as the stream it was made
    // for, as it would have a moment earlier.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->contains("screen karSong"); }, 60000));
    QDeadlineTimer held(60000);
    while (cachedRenders().isEmpty() && !held.hasExpired())
        QThread::msleep(5);
    ASSERT_FALSE(cachedRenders().isEmpty());
    QThread::msleep(50); // the render reports its end just after the file is in place
    ASSERT_TRUE(waitForOpens(1));
    const qint64 entryId = c->queue().first().id;

    // The lyrics reach the screen before the audio player opens the render.
    const qsizetype lyricsAt = log->indexOf("screen karSong");
    const qsizetype openAt = log->indexOf(QRegularExpression("audio open .*"));
    ASSERT_GE(lyricsAt, 0);
    EXPECT_LT(lyricsAt, openAt);
    const QVariantMap lyrics = payloads("karSong").first();
    EXPECT_EQ(lyrics.value("error").toString(), "");
    EXPECT_EQ(lyrics.value("title").toString(), "Hello Song");
    EXPECT_EQ(lyrics.value("artist").toString(), "Lyric Singer");
    const QVariantList lines = lyrics.value("lines").toList();
    ASSERT_EQ(lines.size(), 2);
    QStringList firstLine;
    for (const QVariant& pair : lines.first().toMap().value("syllables").toList()) {
        EXPECT_EQ(pair.toList().first().metaType().id(), QMetaType::LongLong);
        firstLine << pair.toList().at(1).toString();
    }
    EXPECT_EQ(firstLine, (QStringList{"He", "llo"}));
    // Not found in the cache: the audio opens through the render's stream,
    // which becomes the cache file.
    EXPECT_TRUE(isGrowingRenderUrl(openedPath(0)));
    EXPECT_TRUE(renderedFile(0).startsWith(privateCacheFolder("melorun_kar")));
    const QStringList calls = audio->calls();
    EXPECT_EQ(calls.value(calls.indexOf(QRegularExpression("open .*")) + 1), "rate 1");

    // One clock at once, then one every 400 ms, never in between.
    ASSERT_TRUE(QTest::qWaitFor([&] { return payloads("karClock").size() == 1; }, 5000));
    const QVariantMap first = payloads("karClock").first();
    EXPECT_EQ(first, (QVariantMap{{"pos", qint64(1234)}, {"playing", true}, {"player", entryId}, {"rate", 1.0}}));
    clock.advance(399);
    EXPECT_EQ(payloads("karClock").size(), 1);
    clock.advance(1);
    EXPECT_EQ(payloads("karClock").size(), 2);

    // Tempo 110: both players at once, the clock at its next report.
    const qsizetype mark = log->size();
    home("karTempo", {{"delta", qint64(2)}});
    EXPECT_TRUE(since(mark).contains("video rate 1.1"));
    EXPECT_TRUE(since(mark).contains("audio rate 1.1"));
    EXPECT_EQ(payloads("karClock").last().value("rate").toDouble(), 1.0);
    clock.advance(400);
    EXPECT_EQ(payloads("karClock").size(), 3);
    EXPECT_EQ(payloads("karClock").last().value("rate").toDouble(), 1.1);

    // The phone remote's restart seeks the song to its start.
    c->restartCurrentSong();
    EXPECT_EQ(audio->calls().last(), "seek 0");
}

TEST_F(QueueHead, SongEndAdvancesTheQueueAndAVideoHeadClearsTheLyrics)
{
    const qint64 kar = addSong("kar/MIDIOkFormat1-lyrics.mid", "Hello Song.mid");
    const qint64 clip = addSong("media/song_video.mp4", "Clip - Band.mp4");
    insert({kar, clip});
    ASSERT_TRUE(waitForOpens(1));
    const qint64 videoEntry = c->queue().at(1).id;
    const qsizetype mark = log->size();

    audio->finish(openedPath(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->queue().size() == 1; }, 5000));
    EXPECT_EQ(c->queue().first().id, videoEntry);
    EXPECT_FALSE(c->currentAudioEntryId().has_value());
    EXPECT_TRUE(since(mark).contains("audio stop"));
    EXPECT_TRUE(since(mark).contains("video open " + library.at(1).path));
    EXPECT_TRUE(since(mark).contains("screen karSong"));
    EXPECT_EQ(nullKarSongs(), 1);

    // No clock for an entry that is gone.
    const qsizetype clocks = payloads("karClock").size();
    clock.advance(2000);
    EXPECT_EQ(payloads("karClock").size(), clocks);
}

TEST_F(QueueHead, SkippingAKarWhileItIsParsedShowsNothingOfIt)
{
    const qint64 a = addSong("kar/MIDIOkFormat1-lyrics.mid", "First - One.mid");
    const qint64 b = addSong("kar/test-karaoke-kar.mid", "Skipped - Two.mid");
    const qint64 cc = addSong("kar/MIDIOkFormat1-lyrics.mid", "Third - Three.mid");
    insert({a, b, cc});
    ASSERT_TRUE(waitForOpens(1));
    const qint64 skippedEntry = c->queue().at(1).id;

    // The second "next" comes before the parse of the skipped entry can end:
    // the parse waits for a worker until both have been given.
    std::optional<QCoro::Task<QVariant>> first, second;
    {
        HeldWorkers held;
        ASSERT_TRUE(held.holding());
        first = c->homeChannel()->invoke("next", QVariantMap());
        second = c->homeChannel()->invoke("next", QVariantMap());
    }
    awaitTask(std::move(*first));
    awaitTask(std::move(*second));
    ASSERT_TRUE(waitForOpens(2));
    test::spin(300);

    EXPECT_EQ(karSongTitles(), (QStringList{"First", "Third"}));
    EXPECT_EQ(audioOpens().size(), 2);
    EXPECT_TRUE(renderedFile(1).endsWith(karRenderCacheName(library.at(2).path, library.at(2).size, 0.0,
                                                              c->instrumentGains(), 0, *c->soundFontFile())));
    for (const QVariantMap& report : payloads("karClock"))
        EXPECT_NE(report.value("player").toLongLong(), skippedEntry);
    EXPECT_EQ(playbackFailures(), QStringList());
}

TEST_F(QueueHead, KeyPressesRenderOnce500msAfterTheLastAndTheSongGoesOnWhereItIs)
{
    const qint64 id = addSong("kar/MIDIOkFormat1-lyrics.mid", "Hello Song.mid");
    insert({id});
    ASSERT_TRUE(waitForOpens(1));
    ASSERT_TRUE(QTest::qWaitFor([] { return cachedRenders().size() == 1; }, 60000));

    audio->reportedState = {5000000, true};
    for (int press = 0; press < 3; ++press) {
        if (press > 0)
            clock.advance(200);
        home("karKey", {{"delta", qint64(1)}});
    }
    clock.advance(499);
    test::spin(300);
    EXPECT_EQ(audioOpens().size(), 1);

    audio->reportedState = {7250000, true};
    clock.advance(1);
    audio->reportedState = {9000000, true};   // the song moves on during the render
    ASSERT_TRUE(waitForOpens(2));
    test::spin(300);
    EXPECT_EQ(audioOpens().size(), 2);
    // The new key opens where the song is when it opens, not where it was
    // when the render began: the song does not jump back.
    EXPECT_TRUE(audioOpens().at(1).endsWith(" @9000000"));
    const LocalSong& song = library.first();
    EXPECT_TRUE(renderedFile(1).endsWith(karRenderCacheName(song.path, song.size, 0.0, c->instrumentGains(), 3,
                                                              *c->soundFontFile())));
    // Keys +1 and +2 were never rendered.
    EXPECT_EQ(cachedRenders().size(), 2);
    EXPECT_EQ(audio->calls().last(), "rate 1");
}

TEST_F(QueueHead, AKeyChangeStopsTheRenderOfAKeyNotYetHeard)
{
    const qint64 id = addSong("kar/MIDIOkFormat1-lyrics.mid", "Hello Song.mid");
    insert({id});
    ASSERT_TRUE(waitForOpens(1));
    ASSERT_TRUE(QTest::qWaitFor([] { return cachedRenders().size() == 1; }, 60000));
    audio->reportedState = {5000000, true};

    // Two changes 500 ms apart each: the first key's render is still waiting
    // for a worker when the second begins. Only the second key is rendered
    // and opened.
    {
        HeldWorkers held;
        ASSERT_TRUE(held.holding());
        home("karKey", {{"delta", qint64(1)}});
        clock.advance(500);
        home("karKey", {{"delta", qint64(1)}});
        clock.advance(500);
        test::spin(100);
    }
    ASSERT_TRUE(waitForOpens(2));
    test::spin(500);
    EXPECT_EQ(audioOpens().size(), 2);
    const LocalSong& song = library.first();
    EXPECT_TRUE(renderedFile(1).endsWith(karRenderCacheName(song.path, song.size, 0.0, c->instrumentGains(), 2,
                                                              *c->soundFontFile())));
    EXPECT_EQ(cachedRenders().size(), 2);
    EXPECT_EQ(playbackFailures(), QStringList());
}

TEST_F(QueueHead, ANewEntryStopsTheOldAudioFirstAndDropsItsKeyChange)
{
    const qint64 a = addSong("kar/MIDIOkFormat1-lyrics.mid", "First.mid");
    const qint64 b = addSong("kar/test-karaoke-kar.mid", "Second.mid");
    insert({a, b});
    ASSERT_TRUE(waitForOpens(1));
    const QString firstRender = openedPath(0);
    home("karKey", {{"delta", qint64(1)}});
    const qsizetype mark = log->size();

    home("next");
    // The old audio stops before the next entry has even been read.
    EXPECT_TRUE(since(mark).contains("audio stop"));
    // The old file ending while the new one is prepared does not skip it.
    audio->finish(firstRender);
    ASSERT_TRUE(waitForOpens(2));
    ASSERT_EQ(c->queue().size(), 1);
    EXPECT_EQ(karSongTitles(), (QStringList{"First", "Second"}));

    clock.advance(1000);
    test::spin(300);
    EXPECT_EQ(audioOpens().size(), 2);
}

TEST_F(QueueHead, FailuresAreLoggedAndShownAndTheEntryStays)
{
    struct Case {
        QString fixture, fileName, failing, logLine, error;
    };
    const QList<Case> cases = {
        {"midi/test-not-a-midi-file.mid", "Broken - Nobody.kar", "", "KAR playback failed: Not a MIDI file.",
         kKarPlaybackFailedText},
        {"kar/MIDIOkFormat1-lyrics.mid", "Mute - Nobody.mid", "open", "KAR playback failed: audio player refused open ",
         kKarPlaybackFailedText},
        {"media/song_tagged.mp3", "Tone - Nobody.mp3", "open", "MP3 playback failed: audio player refused open ",
         kMp3PlaybackFailedText},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.fileName.toStdString());
        pushes.clear();
        logLines.clear();
        audio->failing = {t.failing};
        insert({addSong(t.fixture, t.fileName)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return payloads("karSong").size() == (t.failing.isEmpty() ? 1 : 2); }, 60000));
        const QVariantMap shown = payloads("karSong").last();
        EXPECT_EQ(shown.value("error").toString(), t.error);
        EXPECT_EQ(shown.value("title").toString(), QFileInfo(t.fileName).completeBaseName().section(" - ", 0, 0));
        EXPECT_EQ(shown.value("artist").toString(), "Nobody");
        ASSERT_EQ(playbackFailures().size(), 1);
        EXPECT_TRUE(playbackFailures().first().startsWith(t.logLine)) << playbackFailures().first().toStdString();
        EXPECT_EQ(c->queue().size(), 1);
        EXPECT_EQ(payloads("karClock").size(), 0);
        home("next");
    }
}

TEST_F(QueueHead, WithoutASoundFontTheLyricsShowTheHintAndNothingRenders)
{
    // Neither a font in the folder nor the kiosk's own.
    setBuiltInSoundFontPath(QDir::tempPath() + "/no-such-folder/TimGM6mb.sf2");
    const auto restore = qScopeGuard([] { setBuiltInSoundFontPath(QString()); });
    QDir(soundFontsFolder()).removeRecursively();
    const qint64 a = addSong("kar/MIDIOkFormat1-lyrics.mid", "Hello Song.mid");
    const qint64 b = addSong("kar/test-karaoke-kar.mid", "Mary.mid");
    insert({a, b});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !payloads("karSong").isEmpty(); }, 10000));
    const QVariantMap shown = payloads("karSong").first();
    EXPECT_EQ(shown.value("error").toString(), kNoSoundFontText);
    EXPECT_EQ(shown.value("lines").toList().size(), 2);

    // A SoundFont added now does not start the entry; later syncs only look ahead.
    QFile::copy(QStringLiteral(MELORUN_TEST_SOUNDFONT), soundFontsFolder() + "/TimGM6mb.sf2");
    home("karTempo", {{"delta", qint64(1)}});
    test::spin(500);
    EXPECT_EQ(payloads("karSong").size(), 1);
    EXPECT_TRUE(audioOpens().isEmpty());
    EXPECT_EQ(playbackFailures(), QStringList());
}

TEST_F(QueueHead, VolumeAndMixerSettingsReachThePlayers)
{
    c->settings().set("mediaVolume", qint64(40));
    c->settings().set("mixEnabled", true);
    c->settings().set("mixBass", qint64(3));
    c->settings().set("mixGain", qint64(-2));
    const qsizetype mark = log->size();
    c->applyMediaSettings();
    EXPECT_EQ(since(mark), (QStringList{"audio volume 40", "video prop af=lavfi=[equalizer=f=100:t=o:w=2:g=3,volume=-2dB]",
                                        "audio prop af=lavfi=[equalizer=f=100:t=o:w=2:g=3,volume=-2dB]"}));
}

TEST(KarSongMessage, TitleAndArtistFromTheFileNameElseFromTheSong)
{
    struct Case {
        QString fileName, libraryTitle;
        QStringList titles;
        QString title, artist;
    };
    const QString forty(40, QChar('a'));
    const QList<Case> cases = {
        {"500731 - My Song - Some Artist.kar", "x", {"T", "Other"}, "My Song", "Some Artist"},
        {"My Song.kar", "x", {"T", "  Singer  "}, "My Song", "Singer"},
        {"My Song.kar", "x", {"T", forty}, "My Song", forty},
        {"My Song.kar", "x", {"T", forty + "b"}, "My Song", ""},
        {"My Song.kar", "x", {"T", "   "}, "My Song", ""},
        {"My Song.kar", "x", {"Only"}, "My Song", ""},
        {"500731 -.kar", "Library Title", {}, "Library Title", ""},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.fileName.toStdString());
        LocalSong song;
        song.fileName = t.fileName;
        song.title = t.libraryTitle;
        KarParseResult parse;
        parse.titles = t.titles;
        parse.lines = {{{0, "He"}, {250, "llo "}}, {{900, "world"}}};
        const QVariantMap m = buildKarSongMessage(song, parse);
        EXPECT_EQ(m.value("title").toString(), t.title);
        EXPECT_EQ(m.value("artist").toString(), t.artist);
    }

    LocalSong song;
    song.fileName = "Song.mp3";
    KarParseResult parse;
    parse.titles = {"T", "Singer"};
    parse.lines = {{{0, "He"}, {250, "llo "}}, {{900, "world"}}};
    const QVariantList pairs{QVariantList{qint64(0), "He"}, QVariantList{qint64(250), "llo "}};
    EXPECT_EQ(buildKarSongMessage(song, parse).value("lines").toList(),
              (QVariantList{QVariantMap{{"syllables", pairs}},
                            QVariantMap{{"syllables", QVariantList{QVariantList{qint64(900), "world"}}}}}));
    // Without a parse: no lines and no artist from titles.
    EXPECT_EQ(buildKarSongMessage(song, std::nullopt, kMp3PlaybackFailedText),
              (QVariantMap{{"error", kMp3PlaybackFailedText}, {"title", "Song"}, {"artist", ""}, {"lines", QVariantList()}}));
}

TEST(KeypadVoiceWhilePlaying, DigitsSoundOnlyWhileTheQueueIsEmpty)
{
    ControllerOptions options;
    options.mediaOutput = false;
    KioskController c(options);
    ControllerProbe::waitForStartupScan(c);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.keypadVoice().ready(); }, 60000));
    LocalSong video;
    video.id = 1;
    video.path = kFixtures + "/media/song_video.mp4";
    video.fileName = "song_video.mp4";
    video.isVideo = true;
    ControllerProbe::setLocalSongs(c, {video});

    awaitTask(c.homeChannel()->invoke("insertSelected", QVariantMap{{"songIds", QVariantList{qint64(1)}}}));
    awaitTask(c.homeChannel()->invoke("playDigit", QVariantMap{{"digit", qint64(5)}}));
    EXPECT_EQ(ControllerProbe::clipPlayer(c), nullptr);

    awaitTask(c.homeChannel()->invoke("next", QVariantMap()));
    awaitTask(c.homeChannel()->invoke("playDigit", QVariantMap{{"digit", qint64(5)}}));
    auto* clip = qobject_cast<MpvPlayer*>(ControllerProbe::clipPlayer(c));
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clip->propertyText("path").endsWith("_5.wav"); }, 5000));
}

} // namespace
