/*
 * Drives the settings page inside a real AdminShell and checks what it sends by reading the
 * commands a shared recording channel has noted. Console sets up the channel, shows the shell,
 * pushes a controller state if given one and opens the section. The helpers then edit fields by
 * object name, save() presses the button, and sent() gives the map the page handed over. The
 * channel outlives the consoles, so recorded calls are cleared before they are counted.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/sections/settings_section.h"
#include "base/clock.h"
#include "base/detached.h"
#include "support/async.h"
#include "support/screen_fixture.h"

using namespace melorun;
using test::adminChannel;

namespace {

QVariantMap m(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap out;
    for (const auto& [k, v] : entries)
        out.insert(k, v);
    return out;
}

// The map has no "fullscreen" and no "idleShutdown", so both switches start off, and one flip
// turns either on. The stored 240 minutes differ from the 360 an empty field sends, which keeps
// the two sources apart.
const QVariantMap kWindows = m({{"platform", "windows"}, {"productionMode", "kar"}, {"enabledProductionModes",
                                QVariantList{"kar"}}, {"coinOperated", true}, {"randomScoreMin", 80},
                                {"randomScoreMax", 95}, {"scoreSeconds", 12}, {"idleShutdownMinutes", 240},
                                {"adminPassword", "4321"}});

// The current clock is a pointer to a member of this struct. The destructor therefore removes the
// shell first, while the clock still exists, and then takes the pointer back.
struct Console {
    FakeClock clock;
    std::unique_ptr<AdminShell> shell;

    // An empty state means no push at all, which shows the page as it is before the controller has
    // spoken. A given state is pushed before the section is selected, so the page opens with it.
    explicit Console(const QVariantMap& state = {})
    {
        test::prepareUi();
        setCurrentClock(&clock);
        adminChannel().clear();
        adminChannel().reply("saveSettings", QVariantMap{{"productionMode", "kar"}});
        shell = std::make_unique<AdminShell>(AdminClient::instance());
        test::showAt(shell.get(), QSize(1280, 720));
        if (!state.isEmpty())
            adminChannel().push("stateUpdate", state);
        shell->selectSection(AdminSection::settings);
        QTest::qWait(20);
    }
    ~Console()
    {
        shell.reset();
        setCurrentClock(nullptr);
    }
    SettingsSection* page() const { return qobject_cast<SettingsSection*>(shell->currentPage()); }
    QString message() const { return shell->messageBar()->text(); }
    // Clearing first makes the wait count this save and not an earlier one; replies and failures
    // set on the channel survive the clearing. The ASSERT lines leave just this helper, so the
    // calling test goes on after a failure here.
    void save()
    {
        adminChannel().clear();
        ASSERT_TRUE(test::tapText(page(), "Save Settings"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return adminChannel().count("saveSettings") > 0; }, 2000));
    }
    QVariantMap sent() const { return adminChannel().lastArgs("saveSettings").toMap(); }
};

// Delete empties the field even when the text is empty, where keyClicks alone would press nothing.
// Key presses are used because they pass through the field's own input handling.
void type(QWidget* root, const char* field, const QString& text)
{
    QLineEdit* edit = test::findByName<AdminTextField>(root, field)->lineEdit();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// The short wait gives the page time to react, for example to show the idle minutes once idle
// shutdown is on.
void flip(QWidget* root, const char* row)
{
    test::tap(test::findByName(root, row)->findChild<AdminSwitch*>());
    QTest::qWait(10);
}

} // namespace

TEST(SettingsSection, SavesTheEditedValuesAndLeavesWindowsKeysOutElsewhere)
{
    {
        // Before the first push the platform is not Windows.
        Console c;
        EXPECT_FALSE(test::findByText(c.page(), "Fullscreen"));
        EXPECT_FALSE(test::findByText(c.page(), "Restart PC"));
        c.save();
        // QVariantMap keeps its keys sorted, so the expected list is alphabetical. Comparing the
        // whole list also catches an extra key: "fullscreen", "idleShutdown" and
        // "idleShutdownMinutes" must be absent here.
        EXPECT_EQ(c.sent().keys(), QStringList({"adminPassword", "coinOperated", "keypadVoice", "productionMode",
                                                "randomScoreMax", "randomScoreMin", "scoreSeconds", "showInsertCoin",
                                                "useRandomScore"}));
    }
    // The block above has to end before this console starts, because the destructor of the first
    // one sets the current clock to null.
    Console c(kWindows);
    // The push says coinOperated is true, so one flip must send false; fullscreen was not in the
    // push and goes from off to true.
    flip(c.page(), "coinOperated");
    flip(c.page(), "fullscreen");
    c.page()->secondsSlider()->setValue(25);
    c.save();
    // save() returns once the command is recorded, which can be before the page has handled the
    // answer, so the message needs its own wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.message() == "Settings saved."; }, 2000));
    const QVariantMap sent = c.sent();
    EXPECT_EQ(sent.value("productionMode"), "kar");
    EXPECT_EQ(sent.value("coinOperated"), false);
    EXPECT_EQ(sent.value("fullscreen"), true);
    EXPECT_EQ(sent.value("scoreSeconds").toLongLong(), 25);
    EXPECT_EQ(sent.value("randomScoreMin").toLongLong(), 80);
    EXPECT_EQ(sent.value("idleShutdown"), false);
    // Hidden while idle shutdown is off, yet the stored minutes go along.
    EXPECT_FALSE(test::findByName(c.page(), "idleMinutes"));
    EXPECT_EQ(sent.value("idleShutdownMinutes").toLongLong(), 240);
    EXPECT_EQ(sent.value("adminPassword"), "4321");
    // A later push leaves the edits alone.
    adminChannel().push("stateUpdate", kWindows);
    QTest::qWait(10);
    c.save();
    EXPECT_EQ(c.sent().value("coinOperated"), false);
}

TEST(SettingsSection, DigitFieldsKeepDigitsAndIdleMinutesAreBounded)
{
    Console c(kWindows);
    // The minutes field does not exist while idle shutdown is off, and the pushed state leaves it
    // off.
    flip(c.page(), "idleShutdown");
    ASSERT_TRUE(test::findByName(c.page(), "idleMinutes"));
    struct Case {
        QString typed;
        qint64 sent;
    };
    // An empty field sends 360, 0 is raised to 1, and 9999 is lowered to 5000. In "1a2,0" the
    // letter and the comma are dropped, which leaves 120.
    for (const Case& k : {Case{"", 360}, Case{"0", 1}, Case{"9999", 5000}, Case{"1a2,0", 120}}) {
        type(c.page(), "idleMinutes", k.typed);
        c.save();
        EXPECT_EQ(c.sent().value("idleShutdownMinutes").toLongLong(), k.sent) << k.typed.toStdString();
    }
    EXPECT_EQ(test::findByName<AdminTextField>(c.page(), "idleMinutes")->text(), "120");
    type(c.page(), "adminPasscode", "12-34 56");
    EXPECT_EQ(c.page()->passcodeText(), "123456");
    c.save();
    EXPECT_EQ(c.sent().value("adminPassword"), "123456");
}

TEST(SettingsSection, RefusedPasscodeShowsTheControllerMessage)
{
    Console c(kWindows);
    type(c.page(), "adminPasscode", "12");
    // The failure is set before save() and stays in force through the clearing there.
    adminChannel().fail("saveSettings", CommandError("INVALID_PASSCODE", "The passcode must be 4 to 8 digits."));
    c.save();
    // The typed passcode goes to the controller, never a silent default.
    EXPECT_EQ(c.sent().value("adminPassword"), "12");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return c.message() == "Nothing was saved: The passcode must be 4 to 8 digits."; }, 2000));
    // The refused text stays in the field, so the user can correct it instead of starting again.
    EXPECT_EQ(c.page()->passcodeText(), "12");
}

TEST(SettingsSection, ScoreRangeDialogChecksTheRange)
{
    struct Case {
        QString minimum, maximum;
        QString problem; // empty: accepted
    };
    // Both ends of the scale are allowed, and so are equal values: 0-100 and 70-70 pass. A missing
    // value, a value outside 0 to 100 and a reversed pair each have their own text.
    for (const Case& k : {Case{"95", "90", "Maximum score cannot be lower than minimum score."},
                          Case{"-5", "50", "Score range must be from 0 to 100."},
                          Case{"10", "", "Enter both minimum and maximum score."},
                          Case{"0", "101", "Score range must be from 0 to 100."}, Case{"0", "100", ""},
                          Case{"70", "70", ""}}) {
        const auto problem = ScoreRangeDialog::problemOf(k.minimum, k.maximum);
        EXPECT_EQ(problem.value_or(QString()), k.problem) << k.minimum.toStdString() << "-" << k.maximum.toStdString();
    }

    Console c(kWindows);
    test::tap(test::findByName(c.page(), "editScoreRange"));
    auto* dialog = qobject_cast<ScoreRangeDialog*>(test::waitForDialog());
    ASSERT_TRUE(dialog);
    // The minimum is still the pushed 80, so a maximum of 70 is refused and the dialog stays open
    // with its error. Lowering the minimum to 60 then makes the pair valid.
    dialog->maximumEdit()->setText("70");
    ASSERT_TRUE(test::tapText(dialog, "Save"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->errorText(), "Maximum score cannot be lower than minimum score.");
    dialog->minimumEdit()->setText("60");
    ASSERT_TRUE(test::tapText(dialog, "Save"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.page()->scoreRange() == ScoreRange{60, 70}; }, 2000));
    EXPECT_TRUE(test::findByText(c.page(), "Range 60-70")) << test::visibleTexts(c.page()).join("|").toStdString();
    // The dialog hands the range to the page and sends nothing itself; the values would travel
    // with the next "Save Settings".
    EXPECT_EQ(adminChannel().count("saveSettings"), 0);

    test::tap(test::findByName(c.page(), "editScoreRange"));
    dialog = qobject_cast<ScoreRangeDialog*>(test::waitForDialog());
    ASSERT_TRUE(dialog);
    dialog->minimumEdit()->setText("1");
    ASSERT_TRUE(test::tapText(dialog, "Cancel"));
    // The wait gives a wrongly accepted value time to reach the page before the range is compared.
    QTest::qWait(20);
    EXPECT_EQ(c.page()->scoreRange(), (ScoreRange{60, 70}));
}

TEST(SettingsSection, ScoreSecondsStayWithinTheirRange)
{
    Console c(kWindows);
    QSlider* slider = c.page()->secondsSlider();
    // The slider holds values to 3 through 30: 1 becomes 3, 40 becomes 30, and 7 is kept. The
    // heading must name the kept value, not the one asked for.
    for (auto [set, kept] : {std::pair{1, 3}, {40, 30}, {7, 7}}) {
        slider->setValue(set);
        EXPECT_EQ(c.page()->scoreSeconds(), kept);
        EXPECT_EQ(test::findByName<QLabel>(c.page(), "scoreSecondsHeading")->text(),
                  QStringLiteral("Show score for %1 seconds").arg(kept));
    }
}

TEST(SettingsSection, PowerButtonsAskFirstAndOnlyRecordTheCommand)
{
    Console c(kWindows);
    struct Case {
        QString button, title, press;
        QVariant sent; // invalid: nothing sent
    };
    // The first two cases back out, once by button and once by closing the dialog; the last two
    // confirm. The same two buttons are used in both halves, so the answer alone decides whether a
    // command goes out.
    for (const Case& k : {Case{"Restart PC", "Restart this PC?", "Cancel", QVariant()},
                          Case{"Shut down PC", "Shut down this PC?", "", QVariant()},
                          Case{"Shut down PC", "Shut down this PC?", "Shut down", m({{"type", "shutdown"}})},
                          Case{"Restart PC", "Restart this PC?", "Restart", m({{"type", "restart"}})}}) {
        // After clearing, lastArgs gives an invalid QVariant for a command that was not sent,
        // which is what the two refused cases compare with.
        adminChannel().clear();
        ASSERT_TRUE(test::tapText(c.page(), k.button));
        QDialog* dialog = test::waitForDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(test::findByText(dialog, k.title));
        // What this system does: on Linux, shutdown's whole minute.
        const QString what = k.title.startsWith("Restart") ? "restart" : "shut down";
        EXPECT_TRUE(test::findByText(dialog, "Melorun closes now; the computer will " + what + " in about a minute."))
            << test::visibleTexts(dialog).join("|").toStdString();
        if (k.press == "Restart")
            test::grabToPng(dialog, "admin_settings_restart_dialog");
        // An empty press stands for leaving without a button, as the Escape key does in a QDialog.
        if (k.press.isEmpty()) {
            dialog->reject();
        } else {
            ASSERT_TRUE(test::tapText(dialog, k.press));
        }
        // A command that should not be sent gets time to show up before the count is taken.
        QTest::qWait(30);
        EXPECT_EQ(adminChannel().count("powerAction"), k.sent.isValid() ? 1 : 0) << k.press.toStdString();
        EXPECT_EQ(adminChannel().lastArgs("powerAction"), k.sent);
    }
}

TEST(SettingsSection, Screenshot)
{
    Console c(kWindows);
    // Turning idle shutdown on brings the minutes field into the pictures.
    flip(c.page(), "idleShutdown");
    test::grabToPng(c.shell.get(), "admin_settings");
    test::grabToPng(c.page(), "admin_settings_page");
}
