// Renders of the playing KAR song with the real synthesizer: a song skipped
// while its render is still being written stops the render, which leaves no
// file that a later start would take for a finished render; a key change late
// in a song renders from where the song is and keeps its place, and the new
// key's whole render still reaches the cache.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/data_folders.h"
#include "core/kiosk_controller.h"
#include "songs/growing_render.h"
#include "songs/kar_render.h"
#include "support/async.h"
#include "support/controller_probe.h"
#include "support/fake_media_player.h"

using namespace melorun;

namespace {

const QString kFixtures = QStringLiteral(MELORUN_FIXTURES_DIR);

LocalSong fixtureSong(qint64 id, const QString& fixture)
{
    LocalSong song;
    song.id = id;
    song.path = kFixtures + QLatin1Char('/') + fixture;
    song.fileName = QFileInfo(song.path).fileName();
    song.title = QFileInfo(song.path).completeBaseName();
    song.size = QFileInfo(song.path).size();
    return song;
}

// A controller with recording players over the real render chain, with the
// Handel chorus (about 3.5 minutes) and a short song in its library.
class RenderedPlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        setSynthLibraryPath(QStringLiteral(MELORUN_BIN_DIR "/data/libvaskel.so"));
        writeFileAtomically(KioskController::settingsFile(), R"({"keypadVoice":false})");
        QFile::copy(QStringLiteral(MELORUN_TEST_SOUNDFONT), soundFontsFolder() + "/TimGM6mb.sf2");
        ControllerOptions options;
        options.mediaOutput = false;
        c = std::make_unique<KioskController>(options);
        ControllerProbe::waitForStartupScan(*c);
        auto audioPlayer = std::make_unique<test::FakeMediaPlayer>("audio", log);
        audio = audioPlayer.get();
        ControllerProbe::usePlayers(*c, std::make_unique<test::FakeMediaPlayer>("video", log), std::move(audioPlayer));
        ControllerProbe::setLocalSongs(*c, {long_, short_});
    }
    void TearDown() override
    {
        c.reset();
        setSynthLibraryPath(QString());
    }

    QString cacheName(const LocalSong& song, qint64 key) const
    {
        return karRenderCacheName(song.path, song.size, 0.0, c->instrumentGains(), key, *c->soundFontFile());
    }
    QStringList opens() const { return audio->calls().filter(QRegularExpression("^open ")); }
    void home(const QString& command, const QVariantMap& args = {})
    {
        test::awaitTask(c->homeChannel()->invoke(command, args));
    }

    const LocalSong long_ = fixtureSong(1, "midi/haendel_hallelujah.mid");
    const LocalSong short_ = fixtureSong(2, "kar/twinkle.kar");
    const QDir cache{privateCacheFolder("melorun_kar")};
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    test::FakeMediaPlayer* audio = nullptr;
    std::unique_ptr<KioskController> c;
};

TEST_F(RenderedPlayback, ASongSkippedDuringItsRenderLeavesNoFinishedFileAndRendersInFullLater)
{
    KioskController& kiosk = *c;
    const QString longName = cacheName(long_, 0);

    test::awaitTask(kiosk.homeChannel()->invoke("insertSelected", QVariantMap{{"songIds", QVariantList{1, 2}}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opens().size() == 1; }, 60000));
    const QString firstUrl = opens().first().mid(5);
    ASSERT_TRUE(isGrowingRenderUrl(firstUrl)) << "the song opens while it is rendered";
    const std::shared_ptr<GrowingRender> first = GrowingRender::find(firstUrl);
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->ended());

    // Skipped while its render runs: the next song starts after it stopped.
    test::awaitTask(kiosk.homeChannel()->invoke("next", QVariantMap()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opens().size() == 2; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->ended(); }, 60000));
    EXPECT_FALSE(first->finishedPath());
    EXPECT_FALSE(cache.exists(longName));
    // Nothing half-written is left in the cache either.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cache.entryList({"*.part-*"}, QDir::Files).isEmpty(); }, 10000));

    // Queued again, the song renders in full into its cache file.
    test::awaitTask(kiosk.homeChannel()->invoke("next", QVariantMap()));
    test::awaitTask(kiosk.homeChannel()->invoke("insertSelected", QVariantMap{{"songIds", QVariantList{1}}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opens().size() == 3; }, 60000));
    const std::shared_ptr<GrowingRender> again = GrowingRender::find(opens().at(2).mid(5));
    ASSERT_TRUE(again);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->ended(); }, 60000));
    ASSERT_TRUE(again->finishedPath());
    EXPECT_TRUE(again->finishedPath()->endsWith(longName));
    QFile finished(cache.filePath(longName));
    ASSERT_TRUE(finished.open(QIODevice::ReadOnly));
    const QByteArray header = finished.read(44);
    quint32 dataBytes = 0;
    std::memcpy(&dataBytes, header.constData() + 40, 4);
    EXPECT_EQ(qint64(dataBytes), finished.size() - 44) << "a complete header";
    EXPECT_GT(finished.size(), 100 * kKarWavBytesPerSecond);
}

TEST_F(RenderedPlayback, AKeyChangeLateInTheSongIsRenderedFromThereAndKeepsThePlace)
{
    home("insertSelected", {{"songIds", QVariantList{1}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return opens().size() == 1; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.exists(cacheName(long_, 0)); }, 60000));

    audio->reportedState = {95000000, true}; // 1:35 into the song
    home("karKey", {{"delta", qint64(1)}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return opens().size() == 2; }, 60000));
    // The new key opens where the song is, from a render that began there.
    const QString opened = opens().at(1).mid(5);
    EXPECT_TRUE(opened.endsWith(" @95000000")) << opened.toStdString();
    const QString url = opened.section(" @", 0, 0);
    ASSERT_TRUE(isGrowingRenderUrl(url));
    {
        const std::shared_ptr<GrowingRender> joined = GrowingRender::find(url);
        ASSERT_TRUE(joined);
        ASSERT_TRUE(QTest::qWaitFor([&] { return joined->ended(); }, 60000));
        ASSERT_TRUE(joined->finishedPath());
        EXPECT_FALSE(joined->finishedPath()->endsWith(".wav")) << "not a file the cache takes for finished";
    }
    // The new key's whole render follows, for the next time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cache.exists(cacheName(long_, 1)); }, 60000));
    // Another key later on: the file that joined for the key before is let go.
    audio->reportedState = {120000000, true};
    home("karKey", {{"delta", qint64(1)}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return opens().size() == 3; }, 60000));
    EXPECT_TRUE(opens().at(2).endsWith(" @120000000"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return cache.entryList({"*.join-95*"}, QDir::Files).isEmpty(); }, 10000));
    // Once the song has moved on, the file that joined it is gone.
    home("next");
    EXPECT_TRUE(QTest::qWaitFor([&] { return cache.entryList({"*.join-*"}, QDir::Files).isEmpty(); }, 10000));
}

} // namespace
