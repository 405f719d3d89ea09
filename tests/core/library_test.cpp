/*
 * Builds small folder trees on disk, runs a controller over them and checks what its library scan
 * makes of them: which files become songs, in what order, under which numbers, and what happens to
 * the queue and the progress pushes. Settings must be on disk before a controller starts; the
 * start helper then waits for the start-up scan, and later changes to the tree show up only after
 * a rescan. Rescans are coroutines that leave their result in a shared record while the test keeps
 * the Qt event loop turning. A restart is played by destroying one controller and starting another
 * over the same settings and numbers files.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <unistd.h>

#include "base/clock.h"
#include "base/errors.h"
#include "core/kiosk_controller.h"
#include "platform/file_ops.h"
#include "platform/services.h"
#include "songs/song_numbers.h"
#include "support/fake_file_dialogs.h"
#include "support/files.h"

using melorun::test::writeFile;

namespace melorun {
namespace {

// Settings and data files are in place before the controller starts, as at a real start.
void setLibraryFolders(const QStringList& folders)
{
    SettingsStore settings;
    settings.set(QStringLiteral("libraryFolders"), QVariant(folders));
    settings.storeTo(KioskController::settingsFile());
}

// The controller comes back with its start-up scan finished, so a test can read the songs straight
// away. When the scan takes longer than 20 seconds the test is marked as failed, but the
// controller is still returned and the test body goes on.
std::unique_ptr<KioskController> startController()
{
    auto controller = std::make_unique<KioskController>(ControllerOptions{.mediaOutput = false});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->scanRunning(); }, 20000));
    return controller;
}

struct Pushes {
    QList<QPair<QString, QVariant>> messages;
};

QCoro::Task<void> handedOver() { co_return; }

// A screen that takes a moment to take each push, so a scan is sure to be
// under way when the test looks.
QCoro::Task<void> handedOverSlowly() { co_await sleepFor(20); }

// The "downloadProgress" pushes to the operator screen (state updates left out).
std::shared_ptr<Pushes> recordAdminPushes(KioskController& controller, bool slowly = false)
{
    // The handler holds its own share of the list, so the pushes stay valid whichever of the
    // test's pointer and the controller goes first.
    auto pushes = std::make_shared<Pushes>();
    controller.adminChannel()->setWindowHandler([pushes, slowly](const QString& name, const QVariant& payload) {
        if (name == QStringLiteral("downloadProgress"))
            pushes->messages.append({name, payload});
        return slowly ? handedOverSlowly() : handedOver();
    });
    return pushes;
}

// The result of a rescan, or the text of its failure.
struct ScanOutcome {
    bool done = false;
    qint64 count = -1;
    QString error;
};

// Both parameters are taken by value on purpose: a coroutine copies them into its frame, while a
// reference could dangle once the caller has returned. The controller is a bare pointer and must
// outlive the scan.
QCoro::Task<void> runRescan(KioskController* controller, std::shared_ptr<ScanOutcome> outcome)
{
    // The task is thrown away by the caller, so an exception that left this coroutine would reach
    // nobody. It becomes text here, and the count then stays at -1.
    try {
        outcome->count = co_await controller->refreshLocalSongs();
    } catch (...) {
        outcome->error = errorText(std::current_exception());
    }
    // Set last on both paths, because the waiting side reads the count and the error as soon as it
    // sees this flag.
    outcome->done = true;
}

std::shared_ptr<ScanOutcome> startRescan(KioskController& controller)
{
    auto outcome = std::make_shared<ScanOutcome>();
    // A QCoro task starts running at the call and carries on when its handle is dropped. It runs
    // up to its first real suspension before this line ends, so the outcome may already be
    // complete on return.
    runRescan(&controller, outcome);
    return outcome;
}

ScanOutcome rescan(KioskController& controller)
{
    auto outcome = startRescan(controller);
    // After a timeout the copy returned below still has a count of -1 unless the scan has set it,
    // so a comparison with an expected count fails as well.
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 20000));
    return *outcome;
}

QStringList fileNames(const QList<LocalSong>& songs)
{
    QStringList names;
    for (const LocalSong& song : songs)
        names.append(song.fileName);
    return names;
}

QStringList numbers(const QList<LocalSong>& songs)
{
    QStringList list;
    for (const LocalSong& song : songs)
        list.append(song.number);
    return list;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Library, ScanListsSongFilesInOrderAndKeepsTheirNumbers)
{
    QTemporaryDir tree;
    const QString root = tree.path() + "/songs";
    writeFile(root + "/b.kar");
    writeFile(root + "/A.MP4", "video");
    writeFile(root + "/deep/er/c.Midi");
    writeFile(root + "/deep/.hidden.mp3");
    writeFile(root + "/305118 - My Song - Some Artist.kar");
    writeFile(root + "/notes.txt");
    writeFile(root + "/README");
    writeFile(root + "/deep/kar");
    writeFile(tree.path() + "/outside/elsewhere.kar");
    // Neither link may add a song: the first would list b.kar twice, the second would bring in
    // elsewhere.kar from outside the library folder. Both are absent from the list expected below.
    ASSERT_TRUE(QFile::link(root + "/b.kar", root + "/link.kar"));
    ASSERT_TRUE(QFile::link(tree.path() + "/outside", root + "/linked folder"));
    setLibraryFolders({root});

    auto controller = startController();
    const QList<LocalSong> songs = controller->localSongs();
    // The order is by file name and not by folder, so .hidden.mp3 from "deep" comes first and
    // c.Midi from "deep/er" last. Extensions match in any letter case; notes.txt, README and the
    // file named just "kar" are left out.
    EXPECT_EQ(fileNames(songs), (QStringList{".hidden.mp3", "305118 - My Song - Some Artist.kar", "A.MP4", "b.kar", "c.Midi"}));
    // 305118 is taken from the file name. The four files without a number get 900000 to 900003 in
    // list order, and the numbered song between them uses up none of these.
    EXPECT_EQ(numbers(songs), (QStringList{"900000", "305118", "900001", "900002", "900003"}));
    for (const LocalSong& song : songs)
        EXPECT_EQ(song.songBookNumber, songBookNumberFor(song.number));

    const LocalSong& video = songs[2];
    EXPECT_EQ(video.path, root + "/A.MP4");
    EXPECT_TRUE(video.isVideo);
    EXPECT_FALSE(video.isMp3);
    EXPECT_EQ(video.size, 5);
    EXPECT_EQ(video.title, "A");
    EXPECT_TRUE(songs[0].isMp3);
    EXPECT_EQ(songs[0].title, ".hidden");
    EXPECT_EQ(songs[1].title, "My Song");
    EXPECT_EQ(songs[1].artist, "Some Artist");
    EXPECT_FALSE(songs[4].isVideo || songs[4].isMp3);

    // Every song's number, by its path as the file system tells paths apart.
    const QString numbersFile = KioskController::localNumbersFile();
    const QByteArray r = root.toUtf8();
    // The text is compared byte for byte, so the order of entries matters: the format mark, then
    // the number found in a file name, then the handed-out numbers in rising order.
    const QByteArray expected = "{\"#format\":2,\"" + r + "/305118 - My Song - Some Artist.kar\":305118,\"" + r +
                                "/deep/.hidden.mp3\":900000,\"" + r + "/A.MP4\":900001,\"" + r + "/b.kar\":900002,\"" + r +
                                "/deep/er/c.Midi\":900003}";
    EXPECT_EQ(readAll(numbersFile), expected);

    // A second scan changes nothing and leaves the file alone.
    const QDateTime old = QDateTime::currentDateTimeUtc().addYears(-3);
    {
        QFile file(numbersFile);
        // ReadWrite opens the file without emptying it, and setFileTime needs it open. With the
        // time set three years back, any rewrite by the next scan would show as a newer one.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(rescan(*controller).count, 5);
    EXPECT_EQ(controller->localSongs(), songs);
    EXPECT_EQ(QFileInfo(numbersFile).lastModified().toUTC(), old);

    // A new file without a number that sorts first changes no existing number.
    writeFile(root + "/!first.kar");
    EXPECT_EQ(rescan(*controller).count, 6);
    EXPECT_EQ(fileNames(controller->localSongs()).first(), "!first.kar");
    // The new song is first in the list but gets 900004, one above the highest number handed out
    // so far. Numbering by position would have given it 900000 and moved the others up.
    EXPECT_EQ(numbers(controller->localSongs()), (QStringList{"900004", "900000", "305118", "900001", "900002", "900003"}));
    // Chopping the closing brace lets the new entry be added at the end: existing entries keep
    // their place in the file, although the song sorts first.
    EXPECT_EQ(readAll(numbersFile), expected.chopped(1) + ",\"" + r + "/!first.kar\":900004}");

    // A controller started later reads the same numbers back.
    controller.reset();
    // Fresh numbering would start with 900000 for !first.kar, so seeing 900004 at the front shows
    // that the numbers came from the file.
    auto restarted = startController();
    EXPECT_EQ(numbers(restarted->localSongs()), (QStringList{"900004", "900000", "305118", "900001", "900002", "900003"}));
}

// Linux tells "Zed Song - Band.kar" from "zed song - band.kar": two files,
// two songs that customers can choose, each with a number of its own.
TEST(Library, FilesNamedAlikeButForLetterCaseAreTwoSongs)
{
    // Where letter case is ignored, the second write would replace the first file and leave one
    // song.
    if (kFileNamesIgnoreCase)
        GTEST_SKIP() << "one file on this file system";
    QTemporaryDir tree;
    writeFile(tree.path() + "/Zed Song - Band.kar", "MThd upper");
    writeFile(tree.path() + "/zed song - band.kar", "MThd lower");
    setLibraryFolders({tree.path()});
    auto controller = startController();
    const QList<LocalSong> songs = controller->localSongs();
    ASSERT_EQ(fileNames(songs), (QStringList{"Zed Song - Band.kar", "zed song - band.kar"}));
    EXPECT_NE(songs[0].id, songs[1].id);
    EXPECT_EQ(numbers(songs), (QStringList{"900000", "900001"}));
    EXPECT_EQ(controller->localNumbers(), (QHash<QString, qint64>{{songs[0].path, 900000}, {songs[1].path, 900001}}));
    // Queued by the id of the second file; the path checked below would be the upper-case one if
    // the two songs were mixed up on the way.
    controller->enqueueSongs({songs[1].id});
    ASSERT_EQ(controller->queue().size(), 1);
    EXPECT_EQ(controller->queue().first().song.path, tree.path() + "/zed song - band.kar");

    // Both keep their numbers at the next start.
    controller.reset();
    EXPECT_EQ(numbers(startController()->localSongs()), (QStringList{"900000", "900001"}));
}

TEST(Library, FoldersAreReadInOrderWithProgress)
{
    QTemporaryDir tree;
    const QString songs = tree.path() + "/songs";
    const QString sub = songs + "/sub";
    const QString songs2 = tree.path() + "/songs2";
    const QString missing = tree.path() + "/missing";
    writeFile(songs + "/z.kar");
    writeFile(sub + "/a.kar");
    writeFile(songs2 + "/m.kar");
    // "sub" lies inside "songs" and is listed before it, so a.kar is met twice. The missing folder
    // must be passed over without failing the scan.
    const QStringList folders{sub, songs, missing, songs2};
    setLibraryFolders(folders);

    auto controller = startController();
    // Attached after the start-up scan, so the messages recorded come from the rescan alone.
    auto pushes = recordAdminPushes(*controller);
    EXPECT_EQ(rescan(*controller).count, 3);

    // One progress message per folder, then the null that clears it. They
    // count song files: those read so far, of the library's earlier size.
    ASSERT_EQ(pushes->messages.size(), 5);
    // Each value is the count before its folder is read. "sub" gives 1, then "songs" gives 2 more
    // because a.kar is read again, which makes 3; the missing folder adds nothing. These are files
    // read and not distinct songs.
    const QList<qint64> filesRead{0, 1, 3, 3};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(pushes->messages[j].first, "downloadProgress");
        const QVariantMap progress = pushes->messages[j].second.toMap();
        EXPECT_EQ(progress.value("title"), "Reading song folders");
        EXPECT_EQ(progress.value("current").toLongLong(), filesRead[j]);
        EXPECT_EQ(progress.value("total").toLongLong(), 3);
        EXPECT_EQ(progress.value("currentTitle"), folders[j]);
    }
    EXPECT_EQ(pushes->messages[4].first, "downloadProgress");
    EXPECT_FALSE(pushes->messages[4].second.isValid());

    // The file under both "sub" and "songs" counts once, under the earlier folder.
    EXPECT_EQ(fileNames(controller->localSongs()), (QStringList{"a.kar", "z.kar", "m.kar"}));
    EXPECT_EQ(controller->localSongs()[0].path, sub + "/a.kar");

    const QVariantList info = controller->libraryFolderInfo();
    ASSERT_EQ(info.size(), 4);
    // The counts are per folder, so a.kar counts under both "sub" and "songs". They add up to 4
    // although the library holds 3 songs.
    const QList<std::tuple<QString, bool, qint64>> expected{{sub, true, 1}, {songs, true, 2}, {missing, false, 0}, {songs2, true, 1}};
    for (int i = 0; i < 4; ++i) {
        const QVariantMap row = info[i].toMap();
        EXPECT_EQ(row.value("path"), std::get<0>(expected[i]));
        EXPECT_EQ(row.value("exists"), std::get<1>(expected[i]));
        EXPECT_EQ(row.value("count").toLongLong(), std::get<2>(expected[i])) << i;
    }
    EXPECT_EQ(controller->downloadFolder(), sub);
}

TEST(Library, DefaultFolderWhenNoneIsConfigured)
{
    auto controller = startController();
    const QStringList folders = controller->libraryFolders();
    ASSERT_EQ(folders.size(), 1);
    EXPECT_TRUE(folders.first().endsWith("/Melorun/songs"));
    EXPECT_TRUE(QFileInfo(folders.first()).isDir());
    EXPECT_EQ(controller->downloadFolder(), folders.first());

    // This changes the settings of the running controller, with no rescan. Entries that are not
    // text are turned into text and not dropped: the number 5 becomes "5" and the null becomes
    // "null".
    controller->settings().set("libraryFolders", QVariantList{qint64(5), QVariant(), "/nowhere"});
    EXPECT_EQ(controller->libraryFolders(), (QStringList{"5", "null", "/nowhere"}));
    // With no usable folder among the three, downloads go to the default folder, even though it is
    // not in the configured list.
    EXPECT_EQ(controller->downloadFolder(), folders.first());
}

TEST(Library, RescansAskedForDuringAScanMakeOneMorePass)
{
    QTemporaryDir tree;
    writeFile(tree.path() + "/a.kar");
    writeFile(tree.path() + "/b.kar");
    setLibraryFolders({tree.path()});
    auto controller = startController();
    auto pushes = recordAdminPushes(*controller, true);

    writeFile(tree.path() + "/c.kar");
    // The slow push handler holds this scan at a progress message, so it is still running when the
    // next two requests arrive.
    auto first = startRescan(*controller);
    ASSERT_TRUE(controller->scanRunning());
    auto second = startRescan(*controller);
    auto third = startRescan(*controller);
    // Both complete at once with the count of the library as it was.
    EXPECT_TRUE(second->done && third->done);
    EXPECT_EQ(second->count, 2);
    EXPECT_EQ(third->count, 2);

    ASSERT_TRUE(QTest::qWaitFor([&] { return first->done; }, 20000));
    // The first caller waits for the extra pass too, so its count includes c.kar.
    EXPECT_EQ(first->count, 3);
    int passes = 0;
    int clears = 0;
    for (const auto& [name, payload] : pushes->messages) {
        if (payload.isValid())
            ++passes;
        else
            ++clears;
    }
    // There is one folder, so one progress message means one pass: the first scan, plus a single
    // pass that serves both later requests. The clearing null comes once, after the last pass.
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(clears, 1);
    EXPECT_FALSE(controller->scanRunning());
}

TEST(Library, QueueLosesSongsWhoseFileIsGone)
{
    QTemporaryDir tree;
    writeFile(tree.path() + "/keep.kar");
    writeFile(tree.path() + "/gone.kar");
    setLibraryFolders({tree.path()});
    auto controller = startController();
    const QList<LocalSong> songs = controller->localSongs();
    ASSERT_EQ(fileNames(songs), (QStringList{"gone.kar", "keep.kar"}));
    // The same song may be queued more than once. Both entries of gone.kar must go later, leaving
    // one of the three.
    controller->enqueueSongs({songs[0].id, songs[1].id, songs[0].id});
    ASSERT_EQ(controller->queue().size(), 3);

    // Moved: the file comes back as a new song, its queue entries go.
    ASSERT_TRUE(QDir().mkpath(tree.path() + "/moved"));
    ASSERT_TRUE(QFile::rename(tree.path() + "/gone.kar", tree.path() + "/moved/gone.kar"));
    EXPECT_EQ(rescan(*controller).count, 2);
    ASSERT_EQ(controller->queue().size(), 1);
    EXPECT_EQ(controller->queue().first().song.fileName, "keep.kar");
    // gone.kar still sorts before keep.kar, so the first song is the moved file. Its new path
    // gives it a new id, which is why the old queue entries do not follow it.
    EXPECT_NE(controller->localSongs().first().id, songs[0].id);
}

TEST(Library, FailedRescanKeepsTheLastLibrary)
{
    QTemporaryDir tree;
    writeFile(tree.path() + "/a.kar");
    setLibraryFolders({tree.path()});
    auto controller = startController();
    ASSERT_EQ(controller->localSongs().size(), 1);
    auto pushes = recordAdminPushes(*controller);

    // A name longer than any file system allows: the system cannot tell whether it exists.
    const QString unusable = tree.path() + "/" + QString(300, u'x');
    writeFile(tree.path() + "/b.kar");
    // The good folder comes first, so b.kar is there to be found before the scan fails. The
    // library must still hold one song afterwards: a failed scan may not leave a partial result.
    controller->settings().set("libraryFolders", QVariantList{tree.path(), unusable});
    const ScanOutcome outcome = rescan(*controller);
    EXPECT_TRUE(outcome.error.startsWith("Exists failed, path = '" + unusable + "'")) << outcome.error.toStdString();
    EXPECT_EQ(controller->localSongs().size(), 1);
    EXPECT_FALSE(controller->scanRunning());
    ASSERT_FALSE(pushes->messages.isEmpty());
    // The progress message is cleared on failure too, or the operator screen would go on showing a
    // scan that has ended.
    EXPECT_FALSE(pushes->messages.last().second.isValid());

    // The guard is free again.
    controller->settings().set("libraryFolders", QVariantList{tree.path()});
    EXPECT_EQ(rescan(*controller).count, 2);
}

TEST(Library, UnreadableSubFolderIsSkipped)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "every folder is readable for root";
    QTemporaryDir tree;
    writeFile(tree.path() + "/a.kar");
    writeFile(tree.path() + "/locked/b.kar");
    // Write permission alone lets the owner neither list the folder nor enter it.
    ASSERT_TRUE(QFile::setPermissions(tree.path() + "/locked", QFileDevice::WriteOwner));
    setLibraryFolders({tree.path()});
    auto controller = startController();
    EXPECT_EQ(fileNames(controller->localSongs()), QStringList{"a.kar"});
    // The permissions are given back so that the temporary folder can be removed with its
    // contents.
    QFile::setPermissions(tree.path() + "/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(Library, NumbersFileIsReadAtStartUnlessItIsBad)
{
    QTemporaryDir tree;
    writeFile(tree.path() + "/song.kar");
    setLibraryFolders({tree.path()});
    // A file of the earlier form, which lower-cased every path.
    const QString songPath = tree.path() + "/song.kar";
    // The fraction is cut off and not rounded, so 912345.7 becomes 912345. The lower-cased key is
    // matched to the song on disk and is held under the real path from then on, while the entry
    // for /old/x.kar stays although no such file was scanned.
    writeFile(KioskController::localNumbersFile(),
              "{\"" + songPath.toLower().toUtf8() + "\":912345.7,\"/old/x.kar\":900000}");
    {
        // The block ends this controller before the numbers file is replaced below, so the next
        // one starts from the new text.
        auto controller = startController();
        EXPECT_EQ(numbers(controller->localSongs()), QStringList{"912345"});
        EXPECT_EQ(controller->localNumbers(), (QHash<QString, qint64>{{songPath, 912345}, {"/old/x.kar", 900000}}));
    }

    // One value that is no number: the whole file is ignored (here without a
    // backup to fall back on), then rewritten.
    QFile::remove(KioskController::localNumbersDataFile().backupPath());
    writeFile(KioskController::localNumbersFile(),
              "{\"" + songPath.toLower().toUtf8() + "\":912345,\"/old/x.kar\":\"900001\"}");
    auto controller = startController();
    // The entry for song.kar was valid by itself, yet 912345 is not used: one bad value discards
    // the good ones too, and numbering begins again at 900000.
    EXPECT_EQ(numbers(controller->localSongs()), QStringList{"900000"});
    EXPECT_EQ(readAll(KioskController::localNumbersFile()), "{\"#format\":2,\"" + songPath.toUtf8() + "\":900000}");
}

TEST(Library, PickSongFolderAsksTheDialogs)
{
    auto dialogs = std::make_shared<test::FakeFileDialogs>();
    dialogs->folderAnswers = {QString("/media/usb/songs"), std::nullopt};
    // The services are shared by the whole process, so the fake is taken out again at the end and
    // later tests do not meet it.
    PlatformServices::instance().provide<FileDialogs>(FileDialogs::kind, dialogs);
    auto controller = startController();

    EXPECT_EQ(QCoro::waitFor(controller->pickSongFolder()), std::optional<QString>("/media/usb/songs"));
    EXPECT_EQ(QCoro::waitFor(controller->pickSongFolder()), std::nullopt);
    EXPECT_EQ(dialogs->confirmTexts, (QStringList{"Use this folder for songs", "Use this folder for songs"}));
    EXPECT_TRUE(PlatformServices::instance().kinds().contains("file dialogs"));
    PlatformServices::instance().remove<FileDialogs>();
}

} // namespace
} // namespace melorun
