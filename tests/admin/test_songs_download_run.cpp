// The Server tab while a download run is going: the console offers no second
// run, shows the progress from the start, and reports a stopped run.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/sections/admin_song_list.h"
#include "admin/sections/songs_section.h"
#include "asset_console.h"
#include "support/async.h"
#include "support/held_channel.h"
#include "support/screen_fixture.h"

using namespace melorun;
using test::vmap;

TEST(SongsDownloadRun, ButtonsWaitForTheRunAndAStoppedRunSaysSo)
{
    test::AssetConsole c;
    c.channel.replies.insert("listLocalSongs", QVariantList{});
    c.channel.replies.insert("loadServerSongs",
                             QVariantList{vmap({{"id", 1}, {"title", "Alpha"}}), vmap({{"id", 2}, {"title", "Beta"}})});
    c.open(AdminSection::songs);
    auto* s = qobject_cast<SongsSection*>(c.shell->currentPage());
    ASSERT_TRUE(s);
    test::awaitTask(s->loadServerSongs());

    c.channel.held.insert("downloadSongs");
    c.channel.replies.insert("downloadSongs",
                             vmap({{"requested", 2}, {"downloaded", 1}, {"skipped", 0}, {"failed", 0}, {"stopped", true}}));
    auto* all = test::findByName<AdminActionButton>(c.shell.get(), "downloadAll");
    auto* selected = test::findByName<AdminActionButton>(c.shell.get(), "downloadSelected");
    ASSERT_TRUE(all && selected);
    test::tap(all);
    QTest::qWait(20);
    EXPECT_EQ(c.channel.count("downloadSongs"), 1);
    EXPECT_TRUE(s->downloading());
    EXPECT_FALSE(all->isEnabled());
    EXPECT_FALSE(selected->isEnabled());
    test::tap(all); // a second tap starts nothing
    QTest::qWait(20);
    EXPECT_EQ(c.channel.count("downloadSongs"), 1);

    // The controller's first report shows the card before any song is in.
    c.client->handleMessage("downloadProgress",
                            vmap({{"title", "Downloading Songs"}, {"current", 0}, {"total", 2}, {"downloaded", 0},
                                  {"skipped", 0}, {"failed", 0}, {"currentTitle", ""}}));
    EXPECT_TRUE(c.shell->progressCard());
    c.client->handleMessage("downloadProgress", QVariant());

    c.channel.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !s->downloading(); }, 2000));
    EXPECT_TRUE(all->isEnabled());
    EXPECT_EQ(s->syncStatus(), "Download stopped. Downloaded 1, skipped 0, requested 2.");
    EXPECT_FALSE(s->syncFailed());

    // A refusal by the controller is shown as a failure.
    c.channel.failures.insert("downloadSongs", CommandError("DOWNLOAD_BUSY", "A download is already running."));
    test::tap(all);
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->syncStatus() == "A download is already running."; }, 2000));
    EXPECT_TRUE(s->syncFailed());
    EXPECT_EQ(test::findByName<QLabel>(test::findByName(c.shell.get(), "songSync"), "statValue")->text(), "Error");
}
