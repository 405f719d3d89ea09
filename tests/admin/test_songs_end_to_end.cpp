// The Songs section on a real controller over real song folders.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "admin/admin_client.h"
#include "admin/admin_shell.h"
#include "admin/sections/admin_song_list.h"
#include "admin/sections/songs_section.h"
#include "base/atomic_file.h"
#include "base/json.h"
#include "core/kiosk_controller.h"
#include "support/controller_probe.h"
#include "support/fake_file_dialogs.h"
#include "support/fake_platform.h"
#include "support/fake_print_dialog.h"
#include "support/files.h"
#include "support/screen_fixture.h"

using namespace melorun;

// "Add From Local" reports what the chosen folder brought, and the list and
// the folders card follow at once; titles in Japanese and Thai show in the list.
TEST(SongsEndToEnd, AddFromLocalReportsTheChosenFolderAndReloads)
{
    test::prepareUi();
    test::FakePlatform platform;
    test::ScriptedDialogs dialogs;
    QTemporaryDir tree;
    const QString songs = tree.filePath("Songs");
    const QString empty = tree.filePath("Empty");
    const QString three = tree.filePath("Three new");
    // The number before the first dash is already there for both files, and their titles mix
    // scripts, so the startup scan has to keep Japanese and Thai text on its way from file name to
    // list.
    test::writeFile(songs + "/350101 - Love ラブ 愛してる - 宇多田ヒカル.kar", "MThd");
    test::writeFile(songs + "/350102 - เยสเตอร์เดย์ ข้าวเหนียว - ปาล์มมี่.kar", "MThd");
    // A folder that exists but holds no file with a song extension, which is a different case from
    // a cancelled dialog.
    test::writeFile(empty + "/notes.txt", "not a song");
    // This is the one file of the three without a leading number, which is where the "1 song(s)
    // without a number were numbered" in the second message comes from.
    test::writeFile(three + "/Song A - X.kar", "MThd");
    test::writeFile(three + "/350200 - Song B - Y.mp3", "ID3");
    test::writeFile(three + "/350201 - Song C - Z.mp4", "....");
    // The settings must be on disk before the controller is constructed, because the startup scan
    // awaited below is expected to cover this folder.
    writeFileAtomically(KioskController::settingsFile(), compactJson(QVariantMap{{"libraryFolders", QVariantList{songs}}}));

    ControllerOptions options;
    options.mediaOutput = false;
    KioskController c(options);
    ASSERT_TRUE(ControllerProbe::waitForStartupScan(c));
    // The factory is set before the shell and its client are asked for, so that the console talks
    // to this controller's two channels.
    channelFactory() = controllerChannelFactory(c.homeChannel(), c.adminChannel());
    AdminShell shell(AdminClient::instance());
    test::showAt(&shell, QSize(1280, 720));
    shell.selectSection(AdminSection::songs);
    auto* section = qobject_cast<SongsSection*>(shell.currentPage());
    ASSERT_TRUE(section);
    test::tap(test::findByName(&shell, "libraryTab"));
    // The list is tested for null before its model is asked. The two rows are the two files in
    // "Songs".
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->localList() && section->localModel()->rowCount() == 2; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->foldersCard()->folders().has_value(); }, 5000));
    // The page scrolled down to the list, as the operator's finger does.
    auto* page = test::findByName<QScrollArea>(&shell, "adminPageArea");
    QTest::qWait(50);
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    QTest::qWait(50);
    test::grabToPng(&shell, "songs_library_scripts");

    auto message = [&] { return shell.messageBar()->text(); };
    // The answer is queued before the tap, since the tap is what opens the folder dialog.
    dialogs.files->folderAnswers = {empty};
    ASSERT_TRUE(test::tapText(&shell, "Add From Local"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return message() == "No song files (.kar .mid .midi .mp3 .mp4) found in that folder."; },
                                5000))
        << message().toStdString();

    dialogs.files->folderAnswers = {three};
    ASSERT_TRUE(test::tapText(&shell, "Add From Local"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return message() == "Added 3 song(s) from that folder. 1 song(s) without a number were numbered."; }, 5000))
        << message().toStdString();
    // The list and the folders card show the new folder without another tap on "Library".
    EXPECT_TRUE(QTest::qWaitFor([&] { return section->localModel()->rowCount() == 5; }, 5000));
    // The folders value is optional, so it is tested before its size is read. The newest folder is
    // expected at the end of the list.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return section->foldersCard()->folders() && section->foldersCard()->folders()->size() == 3; }, 5000));
    const QVariantMap last = section->foldersCard()->folders()->last();
    EXPECT_EQ(last.value("path").toString(), three);
    // The count takes in all three media types of the folder: one .kar, one .mp3 and one .mp4.
    EXPECT_EQ(last.value("count").toLongLong(), 3);
}
