/*
 * Opens the permission section with a scripted report and a fake clock, and checks how the report
 * turns into rows and what a request sets off. The section reads checkPermissions when it is shown
 * and builds a row per check. A row's button sends requestPermission, and a successful answer is
 * followed by a pause and a fresh read. The pause runs on the fake clock, so tests step it by
 * hand, with short real waits in between for the event loop to deliver answers.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/sections/permission_section.h"
#include "base/clock.h"
#include "support/async.h"
#include "support/screen_fixture.h"

using namespace melorun;
using test::adminChannel;

namespace {

// An invalid QVariant means the key is left out of the map, not stored as null. That is how a
// report without "granted" or without an action is made.
QVariantMap check(const QVariant& title, const QVariant& granted, const QVariant& detail = QVariant(),
                  const QVariant& actionLabel = QVariant(), const QVariant& action = QVariant())
{
    QVariantMap m{{"title", title}};
    for (const auto& [k, v] : {std::pair<QString, QVariant>{"granted", granted},
                               {"detail", detail},
                               {"actionLabel", actionLabel},
                               {"action", action}})
        if (v.isValid())
            m.insert(k, v);
    return m;
}

// The rows cover the ways a check can be read. The first is granted but still has a detail, which
// must stay hidden. The second has no "granted" key and the third has the text "yes" there; both
// count as missing. The last two have half an action each and must get no button.
const QVariantMap kReport{
    {"checks", QVariantList{
                   check("SoundFont", true, "No .sf2 found."),
                   check("Song library", QVariant(), "No songs found. Add a song folder in Admin > Songs."),
                   check("Background videos", "yes", "No .mp4 background yet."),
                   check("Start with Windows", false, "The app will not start by itself after a restart.",
                         "Enable start with Windows", "startOnBoot"),
                   check("Fullscreen", false, "The app runs in a window.", QVariant(), "fullscreen"),
                   check("Coin acceptor (COM port)", false, "Choose its COM port.", "Choose port"),
               }}};

struct PermissionConsole {
    // Declared before the shell, so it outlives it.
    FakeClock clock;
    std::unique_ptr<AdminShell> shell;

    // An invalid report makes the read fail instead of answering.
    explicit PermissionConsole(const QVariant& report = kReport)
    {
        test::prepareUi();
        // The fake clock must be current before the shell is built, so that nothing in it starts
        // on real time.
        setCurrentClock(&clock);
        adminChannel().clear();
        if (report.isValid())
            adminChannel().reply("checkPermissions", report);
        else
            adminChannel().fail("checkPermissions", CommandError("IO_ERROR", "No."));
        shell = std::make_unique<AdminShell>(AdminClient::instance());
        test::showAt(shell.get(), QSize(1280, 720));
        shell->selectSection(AdminSection::permission);
        // ASSERT macros cannot be used in a constructor, since they return, so this is an EXPECT.
        // The count rises when the command is sent; the short wait after it lets the answer reach
        // the rows.
        EXPECT_TRUE(QTest::qWaitFor([] { return adminChannel().count("checkPermissions") > 0; }, 2000));
        QTest::qWait(10);
    }
    ~PermissionConsole()
    {
        // The shell goes while the fake clock is still current, so its teardown does not run
        // against another clock.
        shell.reset();
        setCurrentClock(nullptr);
    }
    // Null as soon as another section is shown, which one test uses to see that it has left.
    PermissionSection* section() const { return qobject_cast<PermissionSection*>(shell->currentPage()); }
    PermissionRow* row(const QString& title) const
    {
        // Rows hidden inside the section are skipped. The test is relative to the section, so it
        // does not depend on the window itself being visible. Gives null when no visible row has
        // the title.
        for (auto* r : section()->findChildren<PermissionRow*>())
            if (r->isVisibleTo(section()) && test::findByText(r, title))
                return r;
        return nullptr;
    }
};

} // namespace

TEST(PermissionSection, RowsFollowTheChecksInOrder)
{
    PermissionConsole c;
    ASSERT_FALSE(c.section()->isLoading());
    EXPECT_FALSE(c.section()->findChild<AdminSpinner*>("loadingSpinner"));
    EXPECT_TRUE(test::findByText(c.shell.get(),
                                 "What this PC needs for reliable kiosk playback. Items marked Missing show what to do."));
    struct Expect {
        QString title;
        QString pill;
        QString detail; // empty: none shown
        QString button; // empty: none
    };
    const QList<Expect> rows{
        {"SoundFont", "Granted", "", ""},
        {"Song library", "Missing", "No songs found. Add a song folder in Admin > Songs.", ""},
        {"Background videos", "Missing", "No .mp4 background yet.", ""}, // only the value yes counts
        {"Start with Windows", "Missing", "The app will not start by itself after a restart.",
         "Enable start with Windows"},
        {"Fullscreen", "Missing", "The app runs in a window.", ""},      // an action without a label
        {"Coin acceptor (COM port)", "Missing", "Choose its COM port.", ""}, // a label without an action
    };
    QStringList order;
    for (auto* r : c.section()->findChildren<PermissionRow*>())
        if (r->isVisibleTo(c.section()))
            order.append(r->findChild<QLabel*>("permissionTitle")->text());
    QStringList expectedOrder;
    for (const Expect& e : rows)
        expectedOrder.append(e.title);
    // Comparing the whole list also catches an extra row or a missing one, which the checks by
    // title below would not both notice.
    EXPECT_EQ(order, expectedOrder);
    for (const Expect& e : rows) {
        SCOPED_TRACE(e.title.toStdString());
        PermissionRow* r = c.row(e.title);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->findChild<QLabel*>("statusPill")->text(), e.pill);
        if (!e.detail.isEmpty()) {
            EXPECT_TRUE(test::findByText(r, e.detail));
        }
        // A button needs a label and an action together. With neither or with one of them the row
        // has none, which is compared as an empty text.
        const auto buttons = r->findChildren<AdminActionButton*>();
        EXPECT_EQ(buttons.isEmpty() ? QString() : buttons.first()->text(), e.button);
    }
    EXPECT_FALSE(test::findByText(c.row("SoundFont"), "No .sf2 found."));
}

TEST(PermissionSection, ARequestIsFollowedByAReadFourHundredMsAfterTheAnswer)
{
    PermissionConsole c;
    adminChannel().clear();
    ASSERT_TRUE(test::tapText(c.shell.get(), "Enable start with Windows"));
    ASSERT_TRUE(QTest::qWaitFor([] { return adminChannel().count("requestPermission") == 1; }, 2000));
    EXPECT_EQ(adminChannel().lastArgs("requestPermission"), QVariant(QVariantMap{{"type", "startOnBoot"}}));
    // Lets the answer arrive before time moves. The pause starts at the answer, so an earlier
    // advance would not count towards it.
    QTest::qWait(10);
    // One millisecond short of the 400, so no read may have gone out yet; the advance by 1 further
    // down completes it.
    c.clock.advance(399);
    QTest::qWait(10);
    EXPECT_EQ(adminChannel().count("checkPermissions"), 0);
    // The rows stay, without a spinner, until the new report.
    EXPECT_TRUE(c.row("SoundFont"));
    EXPECT_FALSE(c.section()->findChild<AdminSpinner*>("loadingSpinner"));

    QVariantMap fixed = kReport;
    QVariantList checks = fixed["checks"].toList();
    // Entry 3 is the "Start with Windows" check. The new one is granted and has no action, so both
    // its pill and its button must change.
    checks[3] = check("Start with Windows", true);
    fixed["checks"] = checks;
    adminChannel().reply("checkPermissions", fixed);
    c.clock.advance(1);
    ASSERT_TRUE(QTest::qWaitFor([] { return adminChannel().count("checkPermissions") == 1; }, 2000));
    QTest::qWait(10);
    EXPECT_EQ(c.row("Start with Windows")->findChild<QLabel*>("statusPill")->text(), "Granted");
    EXPECT_FALSE(test::findByText(c.shell.get(), "Enable start with Windows"));
}

TEST(PermissionSection, AFailedFirstReadKeepsTheSpinner)
{
    PermissionConsole c{QVariant()};
    // A failed read leaves the section loading and shows no message.
    EXPECT_TRUE(c.section()->isLoading());
    EXPECT_TRUE(c.section()->findChild<AdminSpinner*>("loadingSpinner"));
    EXPECT_FALSE(c.shell->messageBar()->isVisible());
}

TEST(PermissionSection, AFailedRequestSaysWhyAndEndsThere)
{
    PermissionConsole c;
    const QString why = "Settings could not be saved: Cannot open file, path = '/data/settings.json.tmp' (Is a directory)";
    adminChannel().fail("requestPermission", CommandError("SAVE_FAILED", why));
    // Forgets the opening read but not the failure set above, so the list of names below holds
    // just what the request causes.
    adminChannel().clear();
    test::awaitTask(c.section()->request("fullscreen"));
    // Well past the 400 ms pause, so a read that wrongly followed the failure would be recorded by
    // now. The message must also outlast this second.
    c.clock.advance(1000);
    QTest::qWait(10);
    EXPECT_EQ(adminChannel().names(), QStringList({"requestPermission"}));
    EXPECT_TRUE(c.shell->messageBar()->isVisible());
    EXPECT_EQ(c.shell->messageBar()->text(), why);
    test::grabToPng(c.shell.get(), "admin_permission_save_failed");
}

TEST(PermissionSection, LeavingBeforeTheAnswerIgnoresIt)
{
    PermissionConsole c;
    c.shell->selectSection(AdminSection::income);
    QTest::qWait(10);
    ASSERT_FALSE(c.section());
    adminChannel().clear();
    // A section no longer shown takes no report.
    auto* leftover = new PermissionSection(AdminClient::instance(), nullptr);
    // The report is still scripted and would be answered. The section stays in its loading state
    // because it is not the one on show.
    test::awaitTask(leftover->load());
    EXPECT_TRUE(leftover->isLoading());
    delete leftover;
}

TEST(PermissionSection, Screenshot)
{
    PermissionConsole c;
    // The picture is for looking at: its result is not checked here.
    test::grabToPng(c.shell.get(), "admin_permission_1280x720");
}
