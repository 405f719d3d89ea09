/*
 * Drives the background video page of the console against a scripted command channel and checks
 * what it shows, sends and reports. A test prepares answers through the channel's replies,
 * failures and held names, opens the page and waits for its first listing to end, then taps
 * controls found by text or object name. The number and arguments of the commands sent are read
 * back afterwards. An answer has to be prepared before the step that asks for it, because the
 * request goes out during that step.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>

#include "admin/sections/background_section.h"
#include "asset_console.h"

using namespace melorun;
using namespace melorun::test;

namespace {

// Prepares the local listing but leaves the opening to the test, so that further answers or a
// failure can be set before the first request.
struct BackgroundConsole : AssetConsole {
    explicit BackgroundConsole(QVariantList files = {})
    {
        channel.replies.insert("listBackgrounds", files);
    }
    void openAndList()
    {
        open(AdminSection::background);
        // The page may not exist yet on the first check, so the pointer is tested before
        // loading(). A failed assertion returns from this helper alone; the calling test runs on.
        ASSERT_TRUE(settle([&] { return section() && !section()->loading(); }));
    }
    BackgroundSection* section() const { return page<BackgroundSection>(); }
};

// The sizes are chosen for the two units shown: 1572864 / 1048576 gives 1.5 MB, and 512000 / 1024
// gives 500 KB.
const QVariantList kTwoFiles{file("beach.mp4", 1572864), file("city lights at night.mp4", 512000)};

} // namespace

TEST(BackgroundSection, ListsTheLocalVideosOnceWithCountSizesOrNote)
{
    struct Case {
        QVariantList files;
        QString count;
        QStringList shown;
    };
    const Case cases[] = {
        {{}, "0", {"No background videos yet. Songs with lyrics will play on a black background until you import some."}},
        {kTwoFiles, "2", {"beach.mp4", "1.5 MB", "city lights at night.mp4", "500 KB"}},
    };
    for (const Case& c : cases) {
        BackgroundConsole con(c.files);
        con.openAndList();
        EXPECT_EQ(con.statValue("backgroundCount"), c.count);
        for (const QString& text : c.shown)
            EXPECT_TRUE(findByText(con.section(), text)) << text.toStdString();
        EXPECT_EQ(con.countText("Remove"), 0); // the bins carry it as a tooltip only
        // Without files there is no row and so no button with this tooltip; with two files there
        // must be one.
        EXPECT_EQ(bool(findByToolTip(con.section(), "Remove")), !c.files.isEmpty());
        // A push does not list again; the server is not asked before the button.
        con.client->handleMessage("stateUpdate", vmap({{"soundFont", "x.sf2"}}));
        // Gives a wrongly started second request time to reach the channel before the counts are
        // read.
        QTest::qWait(20);
        EXPECT_EQ(con.channel.count("listBackgrounds"), 1);
        EXPECT_EQ(con.channel.count("listServerBackgrounds"), 0);
    }
}

TEST(BackgroundSection, ServerListMarksInstalledNamesAndDownloadsAnEntry)
{
    BackgroundConsole con(kTwoFiles);
    con.openAndList();
    // Kept as one map because the download command must carry the server's entry unchanged, url
    // included; it is compared as a whole further down.
    const QVariantMap wanted = vmap({{"name", "sunset.mp4"}, {"size", 2097152}, {"url", "http://127.0.0.1/s.mp4"}});
    con.channel.replies.insert("listServerBackgrounds",
                               QVariantList{vmap({{"name", "beach.mp4"}, {"size", 1572864}, {"url", "u1"}}),
                                            vmap({{"name", "BEACH.mp4"}, {"url", "u2"}}), wanted});
    ASSERT_TRUE(tapText(con.section(), "Download from Server"));
    // serverFiles() is an optional: it has no value before the first answer, which keeps "not
    // asked yet" apart from "asked, but nothing there".
    ASSERT_TRUE(con.settle([&] { return con.section()->serverFiles().has_value(); }));
    // Exactly the same name is installed; another letter case is not.
    EXPECT_EQ(con.countText("Installed"), 1);
    // Three server entries less the one installed leave two to download.
    EXPECT_EQ(con.countText("Download"), 2);
    EXPECT_TRUE(findByText(con.section(), "0 KB")); // a missing size counts as 0

    // A held command is left unanswered until release(), which makes the state in between visible
    // to the checks.
    con.channel.held.insert("downloadBackground");
    auto buttons = con.section()->findChildren<QAbstractButton*>("downloadButton");
    ASSERT_EQ(buttons.size(), 2);
    tap(buttons.last());
    ASSERT_TRUE(con.settle([&] { return con.section()->downloading().contains("sunset.mp4"); }));
    QTest::qWait(20);
    EXPECT_EQ(con.countText("Download"), 1); // the row shows its spinner instead
    grabToPng(con.shell.get(), "background_section");

    // Must be replaced before release(): a finished download makes the page list its local files
    // again, and that listing has to contain the new name.
    con.channel.replies.insert("listBackgrounds", kTwoFiles + QVariantList{file("sunset.mp4", 2097152)});
    con.channel.release();
    ASSERT_TRUE(con.settle([&] { return con.message() == "sunset.mp4 downloaded."; }));
    EXPECT_EQ(con.channel.lastArgs("downloadBackground").toMap(), wanted);
    EXPECT_EQ(con.channel.count("listBackgrounds"), 2);
    EXPECT_TRUE(con.section()->downloading().isEmpty());
    // beach.mp4 and now sunset.mp4; BEACH.mp4 still counts as a different file.
    EXPECT_EQ(con.countText("Installed"), 2);
    EXPECT_EQ(con.statValue("backgroundCount"), "3");

    // An empty answer to a new listing shows the note.
    con.channel.replies.insert("listServerBackgrounds", QVariantList{});
    ASSERT_TRUE(tapText(con.section(), "Download from Server"));
    ASSERT_TRUE(con.settle([&] { return findByText(con.section(), "The server has no background videos yet."); }));
}

TEST(BackgroundSection, ImportReportsTheCopiedCountAndAlwaysLoadsAgain)
{
    struct Case {
        qint64 copied;
        QString message;
    };
    // Copying nothing is no failure: the message stays away, yet the page must still leave its
    // busy state and list again.
    for (const Case& c : {Case{3, "3 video(s) added."}, Case{0, ""}}) {
        BackgroundConsole con;
        con.openAndList();
        con.channel.replies.insert("importBackgrounds", c.copied);
        con.channel.held.insert("importBackgrounds");
        auto* button = findByName<AdminActionButton>(con.section(), "importVideos");
        tap(button);
        // Read straight after the tap, while the answer is held, so the busy state cannot have
        // ended yet.
        EXPECT_TRUE(button->isBusy());
        con.channel.release();
        ASSERT_TRUE(con.settle([&] { return !con.section()->importing(); }));
        EXPECT_FALSE(button->isBusy());
        EXPECT_EQ(con.message(), c.message);
        // One listing from opening the page and one after the import, for 3 copied files as well
        // as for 0.
        EXPECT_EQ(con.channel.count("listBackgrounds"), 2);
    }
}

TEST(BackgroundSection, RemovingAsksFirstAndOnlyRemoveDeletes)
{
    // Besides the two buttons the dialog is also dismissed through reject(), which has to count as
    // a refusal.
    for (const QString press : {"Cancel", "", "Remove"}) {
        BackgroundConsole con(kTwoFiles);
        con.openAndList();
        con.channel.replies.insert("deleteBackground", true);
        // Swapped after the first listing, so a count of 1 can appear only if the page lists again
        // after the deletion.
        con.channel.replies.insert("listBackgrounds", QVariantList{kTwoFiles.last()});
        tap(con.section()->findChildren<QWidget*>("removeButton").first());
        QDialog* dialog = waitForDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(findByText(dialog, "Remove background video?"));
        EXPECT_TRUE(findByText(dialog, "beach.mp4"));
        if (press.isEmpty())
            dialog->reject();
        else
            ASSERT_TRUE(tapText(dialog, press));
        // Long enough for a deletion that should not happen to show up in the count.
        QTest::qWait(50);
        const bool removed = press == "Remove";
        EXPECT_EQ(con.channel.count("deleteBackground"), removed ? 1 : 0) << press.toStdString();
        if (removed) {
            EXPECT_EQ(con.channel.lastArgs("deleteBackground").toMap(), vmap({{"name", "beach.mp4"}}));
            ASSERT_TRUE(con.settle([&] { return con.statValue("backgroundCount") == "1"; }));
        }
        EXPECT_EQ(con.channel.count("listBackgrounds"), removed ? 2 : 1);
        EXPECT_EQ(con.message(), "");
    }
}

TEST(BackgroundSection, EachFailureShowsOneMessageKeepsTheListsAndEndsTheBusyFlags)
{
    // shown differs from errorMessage for the import alone, where a general sentence takes the
    // place of the error's own text.
    struct Case {
        QString command;
        QString errorMessage;
        QString shown;
    };
    const Case cases[] = {
        {"listServerBackgrounds", "The server did not answer.", "The server did not answer."},
        {"importBackgrounds", "", "Something went wrong."},
        {"downloadBackground", "Download failed.", "Download failed."},
        {"deleteBackground", "Cannot delete.", "Cannot delete."},
    };
    for (const Case& c : cases) {
        BackgroundConsole con(kTwoFiles);
        con.openAndList();
        // A successful server listing comes first, so that there is a list to keep when the next
        // command fails. Its name is not installed, which gives the row a Download button.
        con.channel.replies.insert("listServerBackgrounds", QVariantList{vmap({{"name", "new.mp4"}, {"url", "u"}})});
        ASSERT_TRUE(tapText(con.section(), "Download from Server"));
        ASSERT_TRUE(con.settle([&] { return con.section()->serverFiles().has_value(); }));
        // Registered after the preparation; set earlier, it would already break the first server
        // listing.
        con.channel.failures.insert(c.command, CommandError("FAILED", c.errorMessage));
        if (c.command == "listServerBackgrounds")
            tapText(con.section(), "Download from Server");
        else if (c.command == "importBackgrounds")
            tapText(con.section(), "Import Videos (MP4)");
        else if (c.command == "downloadBackground")
            tapText(con.section(), "Download");
        else {
            tap(con.section()->findChildren<QWidget*>("removeButton").first());
            QDialog* dialog = waitForDialog();
            ASSERT_TRUE(dialog);
            ASSERT_TRUE(tapText(dialog, "Remove"));
        }
        ASSERT_TRUE(con.settle([&] { return con.message() == c.shown; })) << c.command.toStdString();
        BackgroundSection* s = con.section();
        EXPECT_FALSE(s->importing() || s->serverLoading() || !s->downloading().isEmpty());
        EXPECT_EQ(s->files().size(), 2);
        EXPECT_EQ(s->serverFiles()->size(), 1);
        // Only the opening has listed: a failed import or deletion does not reload, unlike an
        // import that copied nothing.
        EXPECT_EQ(con.channel.count("listBackgrounds"), 1);
    }
    // A failed first listing shows its message and ends the spinner.
    BackgroundConsole con;
    con.channel.failures.insert("listBackgrounds", CommandError("FAILED", "No folder."));
    // Returns in time only if loading() also ends when the listing fails.
    con.openAndList();
    EXPECT_EQ(con.message(), "No folder.");
}

TEST(BackgroundSection, AnswersArrivingAfterTheSectionWasLeftChangeNothing)
{
    BackgroundConsole con(kTwoFiles);
    con.openAndList();
    con.channel.replies.insert("listServerBackgrounds", QVariantList{vmap({{"name", "new.mp4"}, {"url", "u"}})});
    ASSERT_TRUE(tapText(con.section(), "Download from Server"));
    ASSERT_TRUE(con.settle([&] { return con.section()->serverFiles().has_value(); }));
    // Set once the server list is in, so the three commands tapped below all stay unanswered while
    // the section is left.
    con.channel.held = {"importBackgrounds", "downloadBackground", "listServerBackgrounds"};
    con.channel.replies.insert("importBackgrounds", 2);
    tapText(con.section(), "Download");
    tapText(con.section(), "Import Videos (MP4)");
    tapText(con.section(), "Download from Server");
    QPointer<BackgroundSection> left = con.section();
    con.shell->selectSection(AdminSection::income);
    QTest::qWait(20);
    // The three answers arrive now, with another section on show. Handled as usual, the import
    // would report 2 added videos and start a second listing; the checks below rule out both.
    con.channel.release();
    QTest::qWait(100);
    EXPECT_EQ(con.message(), "");
    EXPECT_EQ(con.channel.count("listBackgrounds"), 1);
}
