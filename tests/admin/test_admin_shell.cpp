/*
 * Drives the admin shell and its Income section over a recording channel: pushes play the part of
 * the controller, canned replies and failures answer commands, and the channel's counters show
 * what the console sent. The Console fixture owns the shell and replaces the process clock, so
 * message timing is stepped by hand while other work still needs the real event loop. Clock and
 * channel are shared by the whole process, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/sections/income_section.h"
#include "base/clock.h"
#include "support/async.h"
#include "support/screen_fixture.h"

using namespace melorun;
using test::adminChannel;

namespace {

// Builds a map from key and value pairs, as a push or reply carries it. Should a key be given
// twice, the later value wins.
QVariantMap m(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap out;
    for (const auto& [k, v] : entries)
        out.insert(k, v);
    return out;
}

// A console on the recording admin channel, shown at the given size, with
// the process clock replaced so the message bar's time can be stepped.
struct Console {
    FakeClock clock;
    std::unique_ptr<AdminShell> shell;

    explicit Console(QSize size = QSize(1280, 720))
    {
        test::prepareUi();
        // Installed before the shell is built, so that no part of the shell starts out on the real
        // clock.
        setCurrentClock(&clock);
        // The channel outlives a single test; commands counted earlier would spoil the exact
        // counts checked here.
        adminChannel().clear();
        shell = std::make_unique<AdminShell>(AdminClient::instance());
        test::showAt(shell.get(), size);
        // Runs the event loop for a moment so that what the shell queued while opening is done
        // before a test looks at it.
        QTest::qWait(20);
    }
    ~Console()
    {
        // The shell goes first, while its clock is still installed. The process must then let go
        // of the clock, because the member is destroyed as soon as this body ends.
        shell.reset();
        setCurrentClock(nullptr);
    }
    QString headerTitle() const { return test::findByName<QLabel>(shell.get(), "headerTitle")->text(); }
    QStringList navTitles() const
    {
        QStringList out;
        for (AdminSection s : shell->sideNav()->sections())
            out.append(sectionInfo(s).title);
        return out;
    }
    // Null once another section is shown, because the cast fails for any other page.
    IncomeSection* income() const { return qobject_cast<IncomeSection*>(shell->currentPage()); }
    QString statValue(const char* tile) const
    {
        return test::findByName<QLabel>(test::findByName(shell.get(), tile), "statValue")->text();
    }
};

} // namespace

TEST(AdminShell, OpensOnIncomeSendsReadyOnceAndListsEverySection)
{
    Console c;
    EXPECT_EQ(c.shell->section(), AdminSection::income);
    EXPECT_EQ(c.headerTitle(), "Income");
    EXPECT_EQ(adminChannel().count("ready"), 1);
    // A repaint must not announce the console a second time.
    c.shell->update();
    QTest::qWait(20);
    EXPECT_EQ(adminChannel().count("ready"), 1);
    EXPECT_EQ(c.navTitles().size(), 16);
    EXPECT_EQ(sectionText(AdminSection::soundFont), "AdminSection.soundFont");
}

TEST(AdminShell, WindowsPlatformHidesLockedAndUpdateButKeepsTheShownPage)
{
    Console c;
    // Locked is opened before the platform is known, since its tile disappears with the push
    // below.
    test::tap(c.shell->sideNav()->tile(AdminSection::locked));
    EXPECT_EQ(c.shell->section(), AdminSection::locked);
    EXPECT_EQ(c.headerTitle(), "Locked");
    EXPECT_TRUE(test::findByText(c.shell.get(), "Kiosk Locked"));

    adminChannel().push("stateUpdate", m({{"platform", "windows"}}));
    EXPECT_EQ(c.navTitles(), QStringList({"Income", "Songs", "Song Book", "Background", "Lyrics", "Mixer",
                                          "Sound Font", "Remote", "Rate", "Permission Check", "Binding", "Api",
                                          "Maintenance", "Settings"}));
    // Losing its tile does not close a page: the shell stays on Locked until another section is
    // chosen.
    EXPECT_EQ(c.shell->section(), AdminSection::locked);
    test::tap(c.shell->sideNav()->tile(AdminSection::api));
    EXPECT_EQ(c.headerTitle(), "Api");
}

TEST(AdminShell, WidthDecidesBetweenSideNavigationAndDrawer)
{
    // 840 is the narrowest width that still counts as wide; one pixel less switches to the drawer.
    Console c(QSize(840, 600));
    EXPECT_TRUE(c.shell->isWide());
    EXPECT_TRUE(c.shell->sideNav()->isVisible());
    EXPECT_EQ(test::findByName(c.shell.get(), "headerLeading")->toolTip(), "Back to Home");

    c.shell->resize(839, 600);
    QTest::qWait(10);
    EXPECT_FALSE(c.shell->isWide());
    EXPECT_FALSE(c.shell->sideNav()->isVisible());
    // The same header button opens the drawer in the narrow layout, where the wide one had it as
    // "Back to Home".
    test::tap(test::findByName(c.shell.get(), "headerLeading"));
    ASSERT_TRUE(c.shell->drawerOpen());
    EXPECT_TRUE(c.shell->sideNav()->isVisible());
    test::tap(c.shell->sideNav()->tile(AdminSection::mixer));
    EXPECT_FALSE(c.shell->drawerOpen());
    // The section changes after the drawer has closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.shell->section() == AdminSection::mixer; }, 2000));
    EXPECT_EQ(c.headerTitle(), "Mixer");
}

TEST(AdminShell, BackToHomeSendsCloseAdmin)
{
    Console c;
    // Two controls lead home, the header button found by its tooltip and the one found by its
    // text. Each sends the command once, which makes the count 2.
    test::tap(test::findByToolTip(c.shell.get(), "Back to Home"));
    ASSERT_TRUE(test::tapText(c.shell.get(), "Back to Home"));
    QTest::qWait(10);
    EXPECT_EQ(adminChannel().count("closeAdmin"), 2);
}

TEST(AdminShell, MessageBarShowsFourSecondsAndASecondMessageReplacesTheFirst)
{
    Console c;
    AdminMessageBar* bar = c.shell->messageBar();
    showAdminMessage(c.income(), "First");
    EXPECT_EQ(bar->text(), "First");
    // "First" would run out at 4000 ms. "Second", shown at 3000, gets four seconds of its own:
    // still there at 6999, gone at 7000.
    c.clock.advance(3000);
    showAdminMessage(c.income(), "Second");
    EXPECT_EQ(bar->text(), "Second");
    c.clock.advance(3999);
    EXPECT_EQ(bar->text(), "Second");
    c.clock.advance(1);
    EXPECT_FALSE(bar->isVisible());

    // A section's own message only while it is still shown.
    QPointer<AdminSectionScreen> income = c.shell->currentPage();
    adminChannel().reply("listLocalSongs", QVariantList{}); // the Songs page lists the library at once
    test::tap(c.shell->sideNav()->tile(AdminSection::songs));
    // The QPointer is null if leaving the section destroyed the page. If the page still exists,
    // its late message must be dropped.
    if (income)
        income->showSectionMessage("Late");
    EXPECT_FALSE(bar->isVisible());
}

TEST(AdminShell, ProgressCardFollowsThePushesAndStopCancels)
{
    Console c;
    EXPECT_EQ(c.shell->progressCard(), nullptr);
    // A total of zero must give the fraction 0.0 rather than a division by zero.
    adminChannel().push("downloadProgress", m({{"current", 0}, {"total", 0}, {"currentTitle", QString(300, 'x')}}));
    DownloadProgressCard* card = c.shell->progressCard();
    ASSERT_TRUE(card);
    EXPECT_TRUE(test::findByText(card, "Downloading Songs"));
    EXPECT_TRUE(test::findByText(card, "0 of 0"));
    EXPECT_EQ(card->fraction(), 0.0);
    // One line break means two lines: the 300 characters are cut to that height and end in an
    // ellipsis.
    EXPECT_EQ(test::findByName<QLabel>(card, "progressCurrentTitle")->text().count('\n'), 1);
    EXPECT_TRUE(test::findByName<QLabel>(card, "progressCurrentTitle")->text().endsWith(QChar(0x2026)));
    EXPECT_TRUE(test::findByText(card, "Downloaded 0 \u2022 Skipped 0"));

    // Current may run past the total; 5 of 3 is held at 1.0.
    adminChannel().push("downloadProgress", m({{"current", 5}, {"total", 3}, {"downloaded", 2}, {"failed", 1}}));
    EXPECT_EQ(card->fraction(), 1.0);
    // The failed count is shown only when it is not zero, unlike the skipped count, which stays at
    // "Skipped 0".
    EXPECT_TRUE(test::findByText(card, "Downloaded 2 \u2022 Skipped 0 \u2022 Failed 1"));
    // The body, side navigation included, takes no taps while the card shows.
    QWidget* songs = c.shell->sideNav()->tile(AdminSection::songs);
    // QTest delivers a click straight to the widget it is given, so clicking the tile itself would
    // bypass whatever covers it. childAt() picks the widget that a real press at this point would
    // reach.
    const QPoint at = songs->mapTo(c.shell.get(), songs->rect().center());
    QTest::mouseClick(c.shell->childAt(at), Qt::LeftButton, Qt::NoModifier,
                      c.shell->childAt(at)->mapFrom(c.shell.get(), at));
    EXPECT_EQ(c.shell->section(), AdminSection::income);

    ASSERT_TRUE(test::tapText(card, "Stop"));
    QTest::qWait(10);
    EXPECT_EQ(adminChannel().count("cancelDownload"), 1);
    // A push without a value ends the download and takes the card away.
    adminChannel().push("downloadProgress", QVariant());
    EXPECT_EQ(c.shell->progressCard(), nullptr);
}

TEST(IncomeSection, ShowsTheTotalFollowsPushesAndResetsWithoutConfirmation)
{
    Console c;
    adminChannel().push("stateUpdate", m({{"incomePulseTotal", 125}}));
    EXPECT_EQ(c.statValue("salesRevenue"), "PHP 125");
    EXPECT_EQ(c.statValue("totalSales"), "125");

    adminChannel().reply("resetIncome", m({{"incomePulseTotal", 0}}));
    ASSERT_TRUE(test::tapText(c.shell.get(), "Reset Income Sales"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.shell->messageBar()->text() == "Income reset."; }, 2000));
    // A single tap was enough to send the command, with no dialog in between.
    EXPECT_EQ(adminChannel().count("resetIncome"), 1);
    // The answer is not used: the figures change with the next push.
    EXPECT_EQ(c.statValue("totalSales"), "125");
    adminChannel().push("stateUpdate", m({{"incomePulseTotal", 0}}));
    EXPECT_EQ(c.statValue("salesRevenue"), "PHP 0");
    EXPECT_EQ(c.statValue("totalSales"), "0");
}

TEST(IncomeSection, FailedResetShowsNothing)
{
    Console c;
    adminChannel().fail("resetIncome", CommandError("IO_ERROR", "Disk full."));
    // Calls the task directly and waits for it, so the check below runs after the failure has been
    // handled and not merely before a message could appear.
    test::awaitTask(c.income()->resetIncome());
    EXPECT_FALSE(c.shell->messageBar()->isVisible());
}

TEST(IncomeSection, BarHeightAndTileStacking)
{
    // The bar grows in proportion up to a total of 1000 and is then capped at the full height: 500
    // of 1000 gives 75 of 150 pixels. The lower bound is 8, so 39, which would give about 6, and
    // the negative total both end at 8.
    const QList<std::pair<qint64, int>> heights{{0, 8}, {39, 8}, {500, 75}, {1000, 150}, {5000, 150}, {-4, 8}};
    for (const auto& [total, px] : heights)
        EXPECT_EQ(IncomeBar::barHeight(total, 150), px) << total;

    Console c;
    IncomeSection* income = c.income();
    // The tiles go by the section's own width, not the shell's: stacked at 559, side by side from
    // 560.
    income->resize(559, income->height());
    EXPECT_TRUE(income->tilesStacked());
    income->resize(560, income->height());
    EXPECT_FALSE(income->tilesStacked());
}

TEST(AdminScreens, Screenshots)
{
    // One size on each side of the 840 pixel limit, so the drawer picture is taken only at
    // 800x600.
    for (QSize size : {QSize(1280, 720), QSize(800, 600)}) {
        Console c(size);
        adminChannel().push("stateUpdate", m({{"incomePulseTotal", 437}, {"platform", "windows"}}));
        QTest::qWait(20);
        test::grabToPng(c.shell.get(), QStringLiteral("admin_income_%1x%2").arg(size.width()).arg(size.height()));
        // The fake clock stands still here, so the message bar cannot run out before the picture
        // is taken.
        showAdminMessage(c.income(), "Income reset.");
        adminChannel().push("downloadProgress",
                            m({{"current", 12}, {"total", 40}, {"downloaded", 10}, {"skipped", 1}, {"failed", 1},
                               {"currentTitle", "My Heart Will Go On (Celine Dion) - extended karaoke version"}}));
        test::grabToPng(c.shell.get(), QStringLiteral("admin_progress_%1x%2").arg(size.width()).arg(size.height()));
        // Removes the card so that it does not cover the section in the next picture.
        adminChannel().push("downloadProgress", QVariant());
        c.shell->selectSection(AdminSection::permission);
        QTest::qWait(20);
        test::grabToPng(c.shell.get(), QStringLiteral("admin_placeholder_%1x%2").arg(size.width()).arg(size.height()));
        if (!c.shell->isWide()) {
            c.shell->openDrawer();
            test::grabToPng(c.shell.get(), QStringLiteral("admin_drawer_%1x%2").arg(size.width()).arg(size.height()));
        }
    }
}
