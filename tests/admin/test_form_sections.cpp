/*
 * Drives the admin form sections with simulated typing and taps, then checks which commands reach
 * a recording channel and what the screen shows afterwards. Most tests build a Console, which
 * installs a fake clock, clears the recorded calls, sets a successful save answer, pushes the
 * given state and only then opens the section. The channel is shared by all the tests, and a
 * configured answer or failure outlives the clearing of recorded calls, so the order of the steps
 * matters. Answers arrive through the event loop, which is why results are waited for before they
 * are checked.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <functional>

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/sections/small_sections.h"
#include "base/clock.h"
#include "support/async.h"
#include "support/screen_fixture.h"

using namespace melorun;
using test::adminChannel;

namespace {

// Builds the maps used for pushed state and for expected arguments. If a key is repeated, the last
// value wins, because insert replaces an earlier entry.
QVariantMap m(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap out;
    for (const auto& [k, v] : entries)
        out.insert(k, v);
    return out;
}

// A console on the recording channel that has had the given push, opened on a section.
struct Console {
    // Installed as the current clock by address, so it has to outlive the shell that runs under
    // it.
    FakeClock clock;
    std::unique_ptr<AdminShell> shell;

    Console(AdminSection section, const QVariantMap& state = {})
    {
        test::prepareUi();
        // Set before the shell is created, so the shell runs on the fake clock from its
        // construction onwards.
        setCurrentClock(&clock);
        // Drops calls recorded by earlier consoles, so counts in a test start at zero.
        adminChannel().clear();
        // The default is a save that succeeds; a test that needs a refusal overrides it with
        // fail().
        adminChannel().reply("saveSettings", QVariantMap{{"productionMode", "kar"}});
        shell = std::make_unique<AdminShell>(AdminClient::instance());
        test::showAt(shell.get(), QSize(1280, 720));
        // The push comes after the shell exists but before the section opens. Forms take their
        // values once, so a state pushed after selectSection would reach the status tiles but not
        // the fields.
        if (!state.isEmpty())
            adminChannel().push("stateUpdate", state);
        shell->selectSection(section);
        QTest::qWait(20);
    }
    ~Console()
    {
        // The shell goes first, while the clock is still installed; the clock is uninstalled
        // before the member itself is destroyed.
        shell.reset();
        setCurrentClock(nullptr);
    }
    QWidget* page() const { return shell->currentPage(); }
    QString statValue(const char* tile) const
    {
        // The value label has the same name in each tile, so the tile is looked up first and the
        // label only within it.
        return test::findByName<QLabel>(test::findByName(page(), tile), "statValue")->text();
    }
    QString message() const { return shell->messageBar()->text(); }
};

// Replaces the field's text the way typing does.
void type(QWidget* root, const char* field, const QString& text)
{
    // Goes through key events rather than setText, so the field handles the input as it would from
    // a user. Delete is pressed separately because typing an empty text sends no keys: without it,
    // type(p, "songCount", "") would leave the old value in place.
    QLineEdit* edit = test::findByName<AdminTextField>(root, field)->lineEdit();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// The name belongs to the card, so the tap is aimed at the switch found inside it.
void flip(QWidget* root, const char* card) { test::tap(test::findByName(root, card)->findChild<AdminSwitch*>()); }

} // namespace

TEST(FormSections, EachSaveSendsOnlyItsKeysAndReportsAfterTheAnswer)
{
    struct Case {
        AdminSection section;
        std::function<void(QWidget*)> edit;
        QString button;
        QVariantMap sent;
        QString message;
    };
    // The rate cases pin how input becomes numbers: "1,5" is sent as 15, so the comma is dropped
    // and not read as a decimal mark, while an empty or "0" song count becomes 1. The API address
    // is sent exactly as typed, with its surrounding spaces.
    const QList<Case> cases{
        {AdminSection::rate, [](QWidget* p) { type(p, "coinValue", "1,5"); type(p, "songCount", ""); },
         "Save Rate", m({{"rateCoinPulse", 15}, {"rateSongsPerCoin", 1}}), "Rate saved."},
        {AdminSection::rate, [](QWidget* p) { type(p, "coinValue", "150"); type(p, "songCount", "0"); },
         "Save Rate", m({{"rateCoinPulse", 150}, {"rateSongsPerCoin", 1}}), "Rate saved."},
        {AdminSection::locked, [](QWidget* p) { flip(p, "kioskLocked"); }, "Save Locked", m({{"appLocked", true}}),
         "Locked saved."},
        {AdminSection::api, [](QWidget* p) { type(p, "apiBaseUrl", " http://127.0.0.1:8080/ "); }, "Save API",
         m({{"apiBaseUrl", " http://127.0.0.1:8080/ "}}), "Api saved."},
        {AdminSection::update, [](QWidget* p) { type(p, "manualUpdateUrl", "http://127.0.0.1/setup.exe"); },
         "Save Update", m({{"updateUrl", "http://127.0.0.1/setup.exe"}}), "Update saved."},
        {AdminSection::maintenance, [](QWidget* p) { flip(p, "maintenanceMode"); }, "Save Maintenance",
         m({{"maintenanceMode", true}}), "Maintenance saved."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        Console console(c.section);
        c.edit(console.page());
        // Editing alone must send nothing; only the button does.
        EXPECT_EQ(adminChannel().count("saveSettings"), 0);
        ASSERT_TRUE(test::tapText(console.page(), c.button));
        EXPECT_TRUE(QTest::qWaitFor([&] { return console.message() == c.message; }, 2000)) << console.message().toStdString();
        EXPECT_EQ(adminChannel().count("saveSettings"), 1);
        // Compares the whole map, so an extra key from another section fails the test just as a
        // missing one does.
        EXPECT_EQ(adminChannel().lastArgs("saveSettings").toMap(), c.sent);
    }
}

TEST(FormSections, FailedSaveShowsTheControllerMessageAndKeepsTheForm)
{
    // The stored address ends in 1 and the typed one in 2, so a form that fell back to the stored
    // value after a failure would be noticed.
    Console c(AdminSection::api, m({{"apiBaseUrl", "http://127.0.0.1:1"}}));
    type(c.page(), "apiBaseUrl", "http://127.0.0.1:2");
    // An ordinary refusal gets the prefix "Nothing was saved: ", with a general text in place of
    // an empty message. SAVE_FAILED is shown without the prefix. The three texts differ, so a
    // message left from the previous round cannot satisfy the next wait.
    const struct {
        CommandError refusal;
        QString shown;
    } cases[] = {
        {CommandError("IO_ERROR", "Disk full."), "Nothing was saved: Disk full."},
        {CommandError("IO_ERROR", ""), "Nothing was saved: Something went wrong."},
        // The controller's own message already says nothing was stored.
        {CommandError("SAVE_FAILED", "Settings could not be saved: No space left on device"),
         "Settings could not be saved: No space left on device"},
    };
    for (const auto& r : cases) {
        SCOPED_TRACE(r.shown.toStdString());
        adminChannel().fail("saveSettings", r.refusal);
        ASSERT_TRUE(test::tapText(c.page(), "Save API"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.message() == r.shown; }, 2000)) << c.message().toStdString();
        EXPECT_EQ(qobject_cast<ApiSection*>(c.page())->baseUrlText(), "http://127.0.0.1:2");
    }
}

TEST(FormSections, FormValuesAreTakenOnceWhileStatusTilesFollowPushes)
{
    Console c(AdminSection::rate, m({{"rateCoinPulse", 7}, {"rateSongsPerCoin", 3}, {"availableSongCredits", 2},
                                     {"pulseRemainder", 1}}));
    auto* rate = qobject_cast<RateSection*>(c.page());
    ASSERT_TRUE(rate);
    EXPECT_EQ(test::findByName<AdminTextField>(rate, "coinValue")->text(), "7");
    // The same push carries a new coin value and new status figures. The field keeps 7 instead of
    // taking 9, while the credits go from 2 to 6 and the pending coin from 1 to 4.
    adminChannel().push("stateUpdate", m({{"rateCoinPulse", 9}, {"availableSongCredits", 6}, {"pulseRemainder", 4}}));
    EXPECT_EQ(test::findByName<AdminTextField>(rate, "coinValue")->text(), "7");
    EXPECT_EQ(rate->coinValueText(), "7");
    EXPECT_EQ(c.statValue("availableCredits"), "6");
    EXPECT_TRUE(test::findByText(rate, "Pending coin: 4"));
}

TEST(FormSections, LockAndMaintenanceFollowTheirSwitchesAndTheState)
{
    {
        // This console lives in its own block because its destructor uninstalls the current clock;
        // if it outlived the creation of the next console, it would take that one's clock away.
        Console c(AdminSection::maintenance);
        EXPECT_EQ(c.statValue("maintenanceBehavior"), "Protected");
        flip(c.page(), "maintenanceMode");
        // The tile follows the switch at once, before anything is saved.
        EXPECT_EQ(c.statValue("maintenanceBehavior"), "Unlocked");
        EXPECT_EQ(adminChannel().count("saveSettings"), 0);
    }
    Console c(AdminSection::locked, m({{"maintenanceMode", true}, {"kioskStatus", "Maintenance"}}));
    auto* locked = qobject_cast<LockedSection*>(c.page());
    ASSERT_TRUE(locked);
    EXPECT_EQ(c.statValue("kioskStatus"), "Maintenance");
    EXPECT_TRUE(test::findByText(locked, "Maintenance mode is active. Kiosk locking is temporarily unavailable."));
    // The lock switch starts off, and a tap during maintenance must leave it off. The same tap
    // after the push that ends maintenance turns it on.
    flip(locked, "kioskLocked");
    EXPECT_FALSE(locked->locked());
    adminChannel().push("stateUpdate", m({{"maintenanceMode", false}, {"kioskStatus", "Unlocked"}}));
    QTest::qWait(10);
    flip(locked, "kioskLocked");
    EXPECT_TRUE(locked->locked());
    auto* badge = test::findByName(locked, "kioskStatus")->findChild<AdminIconBadge*>();
    EXPECT_EQ(badge->color(), QColor(0xFFF59E0Bu));
    // The switch is now on but not saved, so the tile still shows the pushed status.
    EXPECT_EQ(c.statValue("kioskStatus"), "Unlocked");
}

TEST(UpdateSection, CheckAndInstallReportInTheStatusLine)
{
    Console c(AdminSection::update, m({{"updateUrl", "http://127.0.0.1/old.exe"}, {"appVersionName", "1.0.0"},
                                       {"appVersionCode", 1}}));
    auto* update = qobject_cast<UpdateSection*>(c.page());
    ASSERT_TRUE(update);
    EXPECT_EQ(c.statValue("appVersion"), "1.0.0 (1)");
    EXPECT_TRUE(test::findByText(update, "Ready"));
    struct Step {
        QString button;
        QString command;
        QVariant reply;             // invalid: fail
        CommandError error{"", ""};
        QString status;
        QString url;
    };
    // The steps run in order on one section, so the address carries over: the first check replaces
    // old.exe with new.exe, the second empties the field because its answer has an empty apkUrl,
    // and it stays empty from then on. An answer without a message gives "Update check complete.",
    // and a failure without one gives "Something went wrong."
    const QList<Step> steps{
        {"Check Server Update", "checkForUpdate", m({{"apkUrl", "http://127.0.0.1/new.exe"}, {"message", "New."}}),
         {"", ""}, "New.", "http://127.0.0.1/new.exe"},
        {"Check Server Update", "checkForUpdate", m({{"apkUrl", ""}}), {"", ""}, "Update check complete.", ""},
        {"Download And Install Update", "downloadAndInstallUpdate", m({}), {"", ""}, "Installer opened.", ""},
        // failures last: the recording channel keeps failing a command once told to
        {"Check Server Update", "checkForUpdate", QVariant(), {"UPDATE_CHECK_FAILED", "Server unreachable."},
         "Server unreachable.", ""},
        {"Download And Install Update", "downloadAndInstallUpdate", QVariant(),
         {"UPDATE_DOWNLOAD_FAILED", "No update address is stored."}, "No update address is stored.", ""},
        {"Download And Install Update", "downloadAndInstallUpdate", QVariant(), {"UPDATE_DOWNLOAD_FAILED", ""},
         "Something went wrong.", ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.status.toStdString());
        // An empty map is still a valid QVariant, so the install step with m({}) counts as a
        // success; only a default QVariant selects the failure.
        if (s.reply.isValid())
            adminChannel().reply(s.command, s.reply);
        else
            adminChannel().fail(s.command, s.error);
        // Clears the recorded calls but not the answer just set, so the count below covers this
        // step alone.
        adminChannel().clear();
        ASSERT_TRUE(test::tapText(update, s.button));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !update->working(); }, 2000));
        EXPECT_EQ(update->status(), s.status);
        EXPECT_TRUE(test::findByText(update, s.status));
        EXPECT_EQ(update->manualUrlText(), s.url);
        EXPECT_EQ(test::findByName<AdminTextField>(update, "manualUpdateUrl")->text(), s.url);
        EXPECT_EQ(adminChannel().count(s.command), 1);
        // Both buttons must be usable again after a failure as well as after a success.
        EXPECT_TRUE(test::findByText(update, "Download And Install Update")->isEnabled());
        EXPECT_FALSE(qobject_cast<AdminActionButton*>(test::findByText(update, "Check Server Update"))->isBusy());
    }
}

TEST(UpdateSection, AnswerArrivingAfterTheSectionWasLeftChangesNothing)
{
    test::prepareUi();
    adminChannel().reply("checkForUpdate", m({{"apkUrl", "http://127.0.0.1/new.exe"}, {"message", "New."}}));
    AdminState state;
    state.updateUrl = "http://127.0.0.1/old.exe";
    // Not held by a console: never the shown section.
    UpdateSection update(state, AdminClient::instance());
    // Runs the check to its end, so the expectations below look at the section after the answer
    // has come in. The request was sent, but the address is still the old one and the status still
    // reads as it did while waiting.
    test::awaitTask(update.checkServerUpdate());
    EXPECT_EQ(adminChannel().count("checkForUpdate"), 1);
    EXPECT_EQ(update.manualUrlText(), "http://127.0.0.1/old.exe");
    EXPECT_EQ(update.status(), "Checking update server...");
}

TEST(FormSections, Screenshots)
{
    for (AdminSection s : {AdminSection::rate, AdminSection::locked, AdminSection::api, AdminSection::update,
                           AdminSection::maintenance}) {
        // One state serves all five sections; each picture is named after its section, so the
        // files do not overwrite each other.
        Console c(s, m({{"rateCoinPulse", 5}, {"rateSongsPerCoin", 2}, {"availableSongCredits", 4},
                        {"kioskStatus", "Unlocked"}, {"kioskStatusHint", "Kiosk is open for customers."},
                        {"apiBaseUrl", "http://127.0.0.1:8080"}, {"appVersionName", "1.0.0"}, {"appVersionCode", 1}}));
        test::grabToPng(c.shell.get(), QStringLiteral("admin_%1").arg(QLatin1String(sectionInfo(s).name)));
    }
}
