// A KAR song skipped while its render is still being written: the render
// stops, leaves no file that a later start would take for a finished render,
// and the same song queued again renders in full.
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

TEST(QueueHeadRenderStop, ASongSkippedDuringItsRenderLeavesNoFinishedFileAndRendersInFullLater)
{
    setSynthLibraryPath(QStringLiteral(MELORUN_BIN_DIR "/data/libvaskel.so"));
    writeFileAtomically(KioskController::settingsFile(), R"({"keypadVoice":false})");
    // The font must be in place before the controller's soundFontFile() is dereferenced for the
    // cache name below.
    QFile::copy(kFixtures + "/sf2/TimGM6mb.sf2", soundFontsFolder() + "/TimGM6mb.sf2");
    ControllerOptions options;
    options.mediaOutput = false;
    KioskController kiosk(options);
    ControllerProbe::waitForStartupScan(kiosk);
    auto log = std::make_shared<QStringList>();
    auto audioPlayer = std::make_unique<test::FakeMediaPlayer>("audio", log);
    // Taken before ownership moves to the controller, and usable only while the controller keeps
    // that player.
    test::FakeMediaPlayer* audio = audioPlayer.get();
    ControllerProbe::usePlayers(kiosk, std::make_unique<test::FakeMediaPlayer>("video", log), std::move(audioPlayer));
    // The first song must be long enough to be still rendering when it is skipped. The second
    // gives the queue something to move on to.
    const LocalSong long_ = fixtureSong(1, "midi/haendel_hallelujah.mid");
    const LocalSong short_ = fixtureSong(2, "kar/twinkle.kar");
    ControllerProbe::setLocalSongs(kiosk, {long_, short_});
    const QDir cache(privateCacheFolder("melorun_kar"));
    // The name depends on the song, the instrument gains, the key and the font. All of them stay
    // the same throughout, so both renders of the long song aim at this one file.
    const QString longName = karRenderCacheName(long_.path, long_.size, 0.0, kiosk.instrumentGains(), 0,
                                                *kiosk.soundFontFile());
    // Reads the recorded calls afresh each time, so its size is the number of opens so far.
    // Dropping the first five characters, "open ", leaves the address.
    const auto opens = [&] { return audio->calls().filter(QRegularExpression("^open ")); };

    test::awaitTask(kiosk.homeChannel()->invoke("insertSelected", QVariantMap{{"songIds", QVariantList{1, 2}}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opens().size() == 1; }, 60000));
    const QString firstUrl = opens().first().mid(5);
    ASSERT_TRUE(isGrowingRenderUrl(firstUrl)) << "the song opens while it is rendered";
    // Holding the shared pointer keeps the render object alive after the skip, so its end can
    // still be observed.
    const std::shared_ptr<GrowingRender> first = GrowingRender::find(firstUrl);
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->ended());

    // Skipped while its render runs: the next song starts after it stopped.
    test::awaitTask(kiosk.homeChannel()->invoke("next", QVariantMap()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opens().size() == 2; }, 60000));
    // An absent finished path proves nothing while the render is running, so its end is awaited
    // first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->ended(); }, 60000));
    EXPECT_FALSE(first->finishedPath());
    EXPECT_FALSE(cache.exists(longName));
    // Nothing half-written is left in the cache either.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cache.entryList({"*.part-*"}, QDir::Files).isEmpty(); }, 10000));

    // Queued again, the song renders in full into its cache file.
    test::awaitTask(kiosk.homeChannel()->invoke("next", QVariantMap()));
    // The "next" before this removed the short song and left the queue empty, so the long one
    // becomes the head and causes the third open.
    test::awaitTask(kiosk.homeChannel()->invoke("insertSelected", QVariantMap{{"songIds", QVariantList{1}}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opens().size() == 3; }, 60000));
    // A finished file left by the stopped render would be opened directly, and no growing render
    // would be found here.
    const std::shared_ptr<GrowingRender> again = GrowingRender::find(opens().at(2).mid(5));
    ASSERT_TRUE(again);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->ended(); }, 60000));
    ASSERT_TRUE(again->finishedPath());
    EXPECT_TRUE(again->finishedPath()->endsWith(longName));
    QFile finished(cache.filePath(longName));
    ASSERT_TRUE(finished.open(QIODevice::ReadOnly));
    // In a WAV file with a 44-byte header, the four bytes at offset 40 give the size of the audio
    // data. A file of 1,000,044 bytes must therefore say 1,000,000.
    const QByteArray header = finished.read(44);
    quint32 dataBytes = 0;
    std::memcpy(&dataBytes, header.constData() + 40, 4);
    EXPECT_EQ(qint64(dataBytes), finished.size() - 44) << "a complete header";
    // A header can agree with a file that was cut short, so the length is checked too: more than
    // 100 seconds of sound.
    EXPECT_GT(finished.size(), 100 * kKarWavBytesPerSecond);
    setSynthLibraryPath(QString());
}

} // namespace
