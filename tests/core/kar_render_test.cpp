// The controller's KAR rendering: gains and reverb from the settings, the
// render cache, the render chain, the SoundFont choice and the library lookup.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include "base/data_folders.h"
#include "base/errors.h"
#include "core/kiosk_controller.h"
#include "songs/kar_render.h"
#include "songs/sound_fonts.h"

namespace melorun {
namespace {

// The path is a build definition, fixed when the test is compiled.
QString fixtureSoundFont()
{
    return QStringLiteral(MELORUN_TEST_SOUNDFONT);
}

QString builtLibrary()
{
    return QStringLiteral(MELORUN_BIN_DIR "/data/libvaskel.so");
}

// A short song: one piano note.
KarParseResult shortSong(int note = 60)
{
    KarParseResult parse;
    // Times are in milliseconds and pair up with the events by index. An event packs status, note
    // and velocity from the lowest byte up: note 60 at velocity 100 is 0x643C90, and its end at
    // 400 ms is 0x3C80.
    parse.times = {0, 400};
    parse.events = {0x90 | note << 8 | 100 << 16, 0x80 | note << 8};
    return parse;
}

// The path need not exist on disk, because the notes come from the parse result. Path and size
// matter here as parts of the cache name.
LocalSong song(const QString& path = QStringLiteral("/songs/000123 - Title - Artist.kar"), qint64 size = 4096)
{
    LocalSong s;
    s.id = 1;
    s.path = path;
    s.fileName = QFileInfo(path).fileName();
    s.size = size;
    return s;
}

// Shared by the waiting test and the running job; done is set after path or error has been filled
// in.
struct Outcome {
    bool done = false;
    QString path;
    QString error;
};

// Turns a job into an Outcome, so a thrown error becomes text that a test can compare. The
// coroutine owns the job and shares the outcome, so both outlast the caller. The order list is a
// plain pointer and must live until the job has ended.
QCoro::Task<void> capture(QCoro::Task<QString> job, std::shared_ptr<Outcome> outcome, QStringList* order, QString name)
{
    try {
        outcome->path = co_await std::move(job);
    } catch (...) {
        outcome->error = errorText(std::current_exception());
    }
    outcome->done = true;
    if (order)
        order->append(name);
}

// Gives each test a controller of its own over emptied folders. The library and font paths belong
// to the process and not to the controller, so they are set before it is made and cleared after it
// has gone.
class KarRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts from an empty cache and SoundFont folder.
        QDir(cacheFolder()).removeRecursively();
        // Fonts left by an earlier test could otherwise be found by the font choice.
        QDir(soundFontsFolder()).removeRecursively();
        setSynthLibraryPath(builtLibrary());
        // A kiosk without a SoundFont of its own, unless a test installs one.
        setBuiltInSoundFontPath(QDir::tempPath() + QStringLiteral("/no-such-folder/TimGM6mb.sf2"));
        controller = std::make_unique<KioskController>(ControllerOptions{false});
    }
    void TearDown() override
    {
        controller.reset();
        setSynthLibraryPath(QString());
        setBuiltInSoundFontPath(QString());
    }

    // Queues a render and returns without waiting. The task from capture is dropped here, but the
    // coroutine runs on and reports through the shared outcome.
    std::shared_ptr<Outcome> start(KarParseResult parse, LocalSong s, QString sf = fixtureSoundFont(),
                                   QStringList* order = nullptr, QString name = {})
    {
        auto outcome = std::make_shared<Outcome>();
        capture(controller->queueKarRender(std::move(parse), std::move(s), std::move(sf)), outcome, order, name);
        return outcome;
    }

    // Waits with the event loop running, which the render needs in order to report back. After 60
    // seconds the failure is recorded and the unfinished outcome is returned, with an empty path.
    Outcome run(KarParseResult parse, LocalSong s, QString sf = fixtureSoundFont())
    {
        auto outcome = start(std::move(parse), std::move(s), std::move(sf));
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 60000));
        return *outcome;
    }

    static QString cacheFolder() { return privateCacheFolder(QStringLiteral("melorun_kar")); }

    // Builds the path with the same naming function as the cache, so an equal path proves which
    // reverb, gains, key and font the controller used.
    QString expectedPath(const LocalSong& s, double reverb, QList<double> gains, qint64 key, const QString& sf)
    {
        return cacheFolder() + QLatin1Char('/') + karRenderCacheName(s.path, s.size, reverb, gains, key, sf);
    }

    std::unique_ptr<KioskController> controller;
};

// Eight gains of 1.0, which is also what an empty setting gives.
const QList<double> kUnity = {1, 1, 1, 1, 1, 1, 1, 1};

TEST_F(KarRenderTest, InstrumentGainsFromTheSetting)
{
    struct Case {
        QString setting;
        QList<double> gains;
    };
    // Percent values are divided by 100 and kept between 0 and 1.5: 200 gives 1.5 and -20 gives 0.
    // Empty entries and anything but a plain whole number count as 1.0, so 12.5, 0x10 and 1e2 all
    // do. Spaces and a plus sign are accepted, and entries after the eighth are ignored.
    const QList<Case> cases = {
        {QString(), kUnity},
        {QStringLiteral("50,,abc,200"), {0.5, 1.0, 1.0, 1.5, 1.0, 1.0, 1.0, 1.0}},
        {QStringLiteral(" 75 , -20,+30,1,2,3,4,5,6,7"), {0.75, 0.0, 0.3, 0.01, 0.02, 0.03, 0.04, 0.05}},
        {QStringLiteral("12.5,0x10,1e2,150"), {1.0, 1.0, 1.0, 1.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        controller->settings().set(QStringLiteral("mixInstruments"), c.setting);
        QList<double> want = c.gains;
        // Fills up the short expected lists, as the setting itself is filled up.
        while (want.size() < 8)
            want << 1.0;
        EXPECT_EQ(controller->instrumentGains(), want);
    }
}

TEST_F(KarRenderTest, ReverbSettingIsClampedToAFraction)
{
    const LocalSong s = song();
    // The setting is a percentage: 37 becomes 0.37, while 150 and -5 stop at 1 and 0. The fraction
    // is part of the cache name, so the returned path reveals it.
    for (auto [setting, fraction] : {std::pair{150, 1.0}, {-5, 0.0}, {37, 0.37}}) {
        SCOPED_TRACE(setting);
        controller->settings().set(QStringLiteral("mixReverb"), qint64(setting));
        const Outcome out = run(shortSong(), s);
        EXPECT_EQ(out.error.toStdString(), "");
        EXPECT_EQ(out.path, expectedPath(s, fraction, kUnity, 0, fixtureSoundFont()));
        // A WAV header takes 44 bytes, so anything larger holds sound.
        EXPECT_GT(QFileInfo(out.path).size(), 44);
    }
}

TEST_F(KarRenderTest, SameSongTwiceRendersOnce)
{
    const Outcome first = run(shortSong(), song());
    ASSERT_EQ(first.error.toStdString(), "");
    EXPECT_EQ(QFileInfo(first.path).absolutePath(), QFileInfo(cacheFolder()).absoluteFilePath());
    // Mark the cached file: a second render would overwrite the mark.
    const QByteArray mark(100, 'x');
    {
        // The mark is 100 bytes, longer than a bare header, so the cache takes the file for a
        // finished render. The inner scope closes the file before the next run reads it.
        QFile f(first.path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(mark);
    }
    const Outcome second = run(shortSong(), song());
    EXPECT_EQ(second.path, first.path);
    QFile f(first.path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), mark);
}

TEST_F(KarRenderTest, EachOfTheSixValuesNamesItsOwnCacheFile)
{
    const QString base = karRenderCacheName(QStringLiteral("/s/a.kar"), 100, 0.2, kUnity, 0, QStringLiteral("/f/a.sf2"));
    // The same values must give the same name, or a stored render would not be found again.
    EXPECT_EQ(base, karRenderCacheName(QStringLiteral("/s/a.kar"), 100, 0.2, kUnity, 0, QStringLiteral("/f/a.sf2")));
    EXPECT_TRUE(base.endsWith(QLatin1String(".wav")));
    bool numeric = false;
    // Without its four-character ending the name must be a plain decimal number that fits an
    // unsigned int.
    base.chopped(4).toUInt(&numeric);
    EXPECT_TRUE(numeric) << base.toStdString();

    QList<double> louder = kUnity;
    // Changes the last gain by one percent, which shows that all eight entries count and that a
    // small step is not rounded away.
    louder[7] = 1.01;
    const QStringList variants = {
        karRenderCacheName(QStringLiteral("/s/b.kar"), 100, 0.2, kUnity, 0, QStringLiteral("/f/a.sf2")),
        karRenderCacheName(QStringLiteral("/s/a.kar"), 101, 0.2, kUnity, 0, QStringLiteral("/f/a.sf2")),
        karRenderCacheName(QStringLiteral("/s/a.kar"), 100, 0.3, kUnity, 0, QStringLiteral("/f/a.sf2")),
        karRenderCacheName(QStringLiteral("/s/a.kar"), 100, 0.2, louder, 0, QStringLiteral("/f/a.sf2")),
        karRenderCacheName(QStringLiteral("/s/a.kar"), 100, 0.2, kUnity, -1, QStringLiteral("/f/a.sf2")),
        karRenderCacheName(QStringLiteral("/s/a.kar"), 100, 0.2, kUnity, 0, QStringLiteral("/f/b.sf2")),
    };
    for (const QString& v : variants)
        EXPECT_NE(v, base);
    // Besides differing from the base, the six names must differ from one another.
    EXPECT_EQ(QSet<QString>(variants.begin(), variants.end()).size(), variants.size());
}

TEST_F(KarRenderTest, SettingsSongAndSoundFontChangesRenderANewFile)
{
    // A copy with the same content under another path: the font counts by its path.
    const QString copy = QDir(soundFontsFolder()).filePath(QStringLiteral("copy.sf2"));
    ASSERT_TRUE(QFile::copy(fixtureSoundFont(), copy));
    const Outcome base = run(shortSong(), song());
    ASSERT_EQ(base.error.toStdString(), "");

    QStringList paths = {base.path};
    // The changes add up from here on. Each later render keeps the settings made before it and
    // alters one more value.
    controller->settings().set(QStringLiteral("mixReverb"), qint64(20));
    paths << run(shortSong(), song()).path;
    controller->settings().set(QStringLiteral("mixInstruments"), QStringLiteral("100,100,100,100,100,100,100,99"));
    paths << run(shortSong(), song()).path;
    // One byte more than the default 4096 is enough for a new file, so a song replaced by one of
    // another size is not served from the old render.
    paths << run(shortSong(), song(song().path, 4097)).path;
    paths << run(shortSong(), song(), copy).path;
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), paths.size()) << paths.join(' ').toStdString();
    for (const QString& p : paths)
        EXPECT_GT(QFileInfo(p).size(), 44) << p.toStdString();
}

TEST_F(KarRenderTest, HeaderOnlyCacheFileIsRenderedAgain)
{
    const LocalSong s = song();
    const QString path = expectedPath(s, 0.0, kUnity, 0, fixtureSoundFont());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Exactly the header's length and no sound, as a render broken off early could leave it.
        // Only a longer file may count as cached.
        f.write(QByteArray(44, '\0'));
    }
    const Outcome out = run(shortSong(), s);
    EXPECT_EQ(out.path, path);
    EXPECT_GT(QFileInfo(path).size(), 44);
}

TEST_F(KarRenderTest, FailuresGiveTheirMessages)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("text.sf2"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a SoundFont\n");
    }
    EXPECT_EQ(run(shortSong(), song(), text).error.toStdString(), "The SoundFont could not be loaded.");

    // A folder where the cache file should go: the file cannot be written.
    const LocalSong s = song(QStringLiteral("/songs/blocked.kar"));
    // mkpath creates a folder under the very name of the cache file, so opening it for writing
    // fails.
    ASSERT_TRUE(QDir().mkpath(expectedPath(s, 0.0, kUnity, 0, fixtureSoundFont())));
    EXPECT_EQ(run(shortSong(), s).error.toStdString(), "Could not write the rendered song.");

    setSynthLibraryPath(dir.filePath(QStringLiteral("libvaskel.so")));
    // A song not rendered before, so the answer cannot come from the cache without the library
    // being needed.
    const QString missing = run(shortSong(), song(QStringLiteral("/songs/other.kar"))).error;
    EXPECT_TRUE(missing.startsWith(QLatin1String("The synthesizer library could not be loaded"))) << missing.toStdString();
}

TEST_F(KarRenderTest, JobsFinishInCallOrderAndAFailureDoesNotStopTheChain)
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.sf2"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a SoundFont\n");
    }
    // The last job's file is cached already: on its own it would be done at once.
    const Outcome cached = run(shortSong(62), song(QStringLiteral("/songs/cached.kar")));
    ASSERT_EQ(cached.error.toStdString(), "");

    KarParseResult longSong;
    // 400 notes, one every 50 ms and 45 ms long, with pitches from 48 to 71. The last one ends at
    // 399 * 50 + 45 = 19995 ms, which makes this the long job of the three.
    for (int i = 0; i < 400; ++i) {
        longSong.times << i * 50 << i * 50 + 45;
        longSong.events << (0x90 | (48 + i % 24) << 8 | 90 << 16) << (0x80 | (48 + i % 24) << 8);
    }
    QStringList order;
    // All three are started without waiting in between, so the second and third are queued while
    // the first is still at work.
    auto first = start(longSong, song(QStringLiteral("/songs/long.kar")), fixtureSoundFont(), &order, "long");
    auto second = start(shortSong(), song(QStringLiteral("/songs/fails.kar")), broken, &order, "fails");
    auto third = start(shortSong(62), song(QStringLiteral("/songs/cached.kar")), fixtureSoundFont(), &order, "cached");
    // Its file is there already, yet the job waits for its turn; a shortcut around the queue would
    // show here.
    EXPECT_FALSE(third->done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->done && second->done && third->done; }, 120000));
    // The failed job takes its place in the order and the one behind it still runs.
    EXPECT_EQ(order.join(',').toStdString(), "long,fails,cached");
    EXPECT_EQ(first->error.toStdString(), "");
    EXPECT_EQ(second->error.toStdString(), "The SoundFont could not be loaded.");
    EXPECT_EQ(third->error.toStdString(), "");
    EXPECT_EQ(third->path, cached.path);
}

TEST_F(KarRenderTest, ParsedKarFileRendersToItsLength)
{
    const QString path = QStringLiteral(MELORUN_FIXTURES_DIR "/kar/twinkle.kar");
    const KarParseResult parse = parseKarFile(path);
    ASSERT_FALSE(parse.times.isEmpty());
    const Outcome out = run(parse, song(path, QFileInfo(path).size()));
    ASSERT_EQ(out.error.toStdString(), "");
    // The sound is 44100 frames a second of 4 bytes each, which is 176400 bytes a second after the
    // header.
    const double seconds = double(QFileInfo(out.path).size() - 44) / (44100.0 * 4);
    const double last = parse.times.last() / 1000.0;
    // The render goes on past the last event so that notes can fade, by at least one second and at
    // most five. With a last event at 10 s the file would hold between 11 and 15 s, or 1940444 to
    // 2646044 bytes.
    EXPECT_GE(seconds, last + 1.0);
    EXPECT_LE(seconds, last + 5.0);
}

TEST_F(KarRenderTest, SongWithoutEventsRenders)
{
    // With no events there is no last time to read, and the result must still be a file with sound
    // data after its header.
    const Outcome out = run(KarParseResult{}, song());
    EXPECT_EQ(out.error.toStdString(), "");
    EXPECT_GT(QFileInfo(out.path).size(), 44);
}

TEST_F(KarRenderTest, SoundFontChoice)
{
    const QDir folder(soundFontsFolder());
    EXPECT_EQ(folder.absolutePath(), QDir(appDocumentsFolder(QStringLiteral("soundfonts"))).absolutePath());
    // SetUp points the built-in font at a folder that does not exist, so with nothing chosen there
    // is no font at all.
    EXPECT_EQ(controller->soundFontFile(), std::nullopt);

    // Empty files are enough, because the choice looks at whether a file is there and not at its
    // content.
    auto touch = [&](const QString& name) {
        QFile f(folder.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    touch(QStringLiteral("Bravo.sf2"));
    touch(QStringLiteral("alpha.SF2"));
    touch(QStringLiteral("aaa.txt"));
    // A folder with a font's name, to show that only a regular file can be chosen.
    ASSERT_TRUE(folder.mkpath(QStringLiteral("0sub.sf2")));
    touch(QStringLiteral("0sub.sf2/inner.sf2"));
    // This file really exists one level up, so the built-in result for "../outside.sf2" shows that
    // the path was refused and not merely missing.
    QFile outside(QFileInfo(folder.absolutePath()).absolutePath() + QStringLiteral("/outside.sf2"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));

    struct Case {
        QString setting;
        QString chosen;
    };
    // Without a choice, or when the chosen file is not there, the kiosk's
    // own font plays: fonts in the folder never change that by their names.
    EXPECT_EQ(controller->soundFontFile(), std::nullopt);
    // From here on a built-in font exists, and each setting that names no usable file falls back
    // to it.
    setBuiltInSoundFontPath(fixtureSoundFont());
    const QString builtIn = QStringLiteral("built-in");
    const QList<Case> cases = {
        {QString(), builtIn},
        {QStringLiteral("missing.sf2"), builtIn},
        {QStringLiteral("Bravo.sf2"), QStringLiteral("Bravo.sf2")},
        {QStringLiteral("aaa.txt"), QStringLiteral("aaa.txt")},
        {QStringLiteral("../outside.sf2"), builtIn},
        {QStringLiteral("0sub.sf2"), builtIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        controller->settings().set(QStringLiteral("soundFont"), c.setting);
        const std::optional<QString> file = controller->soundFontFile();
        ASSERT_TRUE(file.has_value());
        // aaa.txt is accepted as well: a stored choice is not checked for its ending, which is
        // what isSoundFontPath tests.
        EXPECT_EQ(*file, c.chosen == builtIn ? fixtureSoundFont() : folder.filePath(c.chosen));
    }

    // The ending is compared without regard to case and must be the last part of the name.
    EXPECT_TRUE(isSoundFontPath(QStringLiteral("/x/Font.SF2")));
    EXPECT_FALSE(isSoundFontPath(QStringLiteral("/x/font.sf2.bak")));
}

TEST_F(KarRenderTest, LibraryIsFoundOnlyBesideTheBinary)
{
    // This test program has no library beside it: with no path set, the
    // lookup fails rather than take a library planted in the working folder.
    QTemporaryDir planted;
    // Puts a loadable library under the right name in what becomes the working folder, so a lookup
    // there would succeed.
    ASSERT_TRUE(QFile::copy(builtLibrary(), planted.filePath(QStringLiteral("libvaskel.so"))));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(planted.path()));
    // Clears the path from SetUp; while one is set, it is returned without a search, as the last
    // check shows.
    setSynthLibraryPath(QString());
    QString error;
    try {
        synthLibraryPath();
    } catch (...) {
        error = errorText(std::current_exception());
    }
    // Goes back before the checks, since the planted folder is deleted at the end of the test and
    // later tests need a valid working folder.
    QDir::setCurrent(previous);
    EXPECT_TRUE(error.contains(QLatin1String("was not found"))) << error.toStdString();
    // It looked in this program's own folder (and its "data" sub-folder).
    EXPECT_TRUE(error.endsWith(QCoreApplication::applicationDirPath() + QLatin1Char('.'))) << error.toStdString();

    setSynthLibraryPath(builtLibrary());
    EXPECT_EQ(synthLibraryPath(), builtLibrary());
}

// The cache keeps to its bound: at the next render the renders played least
// recently go until it is within it again. A render taken from the cache
// counts as played then.
TEST_F(KarRenderTest, ACacheOverItsBoundDropsItsLeastRecentlyPlayedRenderAtTheNextRender)
{
    ControllerOptions options{false};
    options.renderCacheLimitBytes = 1000;
    // Replaces the controller from SetUp, because the bound is handed over when a controller is
    // made.
    controller = std::make_unique<KioskController>(options);
    const LocalSong played = song(QStringLiteral("/songs/000001 - Played - Artist.kar"));
    const QString playedPath = expectedPath(played, 0.0, kUnity, 0, fixtureSoundFont());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Together 500 + 300 + 300 = 1100 bytes against a bound of 1000. The song to be played starts
    // as the oldest, so it would be the first to go if taking it from the cache did not renew its
    // time.
    const struct {
        QString path;
        qint64 bytes;
        qint64 hoursAgo;
    } files[] = {
        {playedPath, 500, 3},
        {cacheFolder() + QStringLiteral("/111.wav"), 300, 2},
        {cacheFolder() + QStringLiteral("/222.wav"), 300, 1},
    };
    for (const auto& f : files) {
        QFile file(f.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(f.bytes, 'x'));
        // The modification time stands for when a render was last played, so setting it back gives
        // each file its age.
        ASSERT_TRUE(file.setFileTime(now.addSecs(-3600 * f.hoursAgo), QFileDevice::FileModificationTime));
    }
    // 1,100 bytes are over the bound, but a song found in the cache renders nothing and removes nothing.
    const Outcome hit = run(shortSong(), played);
    ASSERT_EQ(hit.error.toStdString(), "");
    EXPECT_EQ(hit.path, playedPath);
    EXPECT_EQ(QDir(cacheFolder()).entryList(QDir::Files).size(), 3);

    // The next render: the oldest file is 111.wav now, the one played just now stays.
    const Outcome next = run(shortSong(), song(QStringLiteral("/songs/000002 - Next - Artist.kar")));
    ASSERT_EQ(next.error.toStdString(), "");
    EXPECT_FALSE(QFileInfo::exists(files[1].path));
    EXPECT_TRUE(QFileInfo::exists(files[0].path));
    EXPECT_TRUE(QFileInfo::exists(files[2].path));
    EXPECT_TRUE(QFileInfo(next.path).size() > 44);
}

} // namespace
} // namespace melorun
