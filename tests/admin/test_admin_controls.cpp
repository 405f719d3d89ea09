/*
 * Exercises the console's reusable widgets one at a time, without a shell or admin channel. Each
 * test first prepares the UI, builds a widget on the stack, and shows it at a fixed size before
 * sending taps or keys, then reads the result back through the widget's accessors. The last test
 * differs: it starts a coroutine that opens a dialog, answers the dialog from outside, and lets
 * the event loop run until the coroutine has stored its answer.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "base/detached.h"
#include "support/async.h"
#include "support/screen_fixture.h"

using namespace melorun;

TEST(AdminControls, ActionButtonIgnoresPressesWhileBusyAndLooksDisabledWithoutAction)
{
    test::prepareUi();
    int presses = 0;
    AdminActionButton button("Save", [&presses] { ++presses; });
    test::showAt(&button, QSize(300, 52));
    test::tap(&button);
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(button.looksDisabled());
    button.setBusy(true);
    test::tap(&button);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(button.looksDisabled());

    // Without a callback there is nothing to run, so the button counts as disabled even though it
    // was never set busy.
    AdminActionButton idle("Nothing");
    EXPECT_TRUE(idle.looksDisabled());
    // grab() renders the widget without showing it, so the painted fill can be checked directly
    // and not just the looksDisabled() flag.
    EXPECT_EQ(idle.grab().toImage().pixelColor(20, 26).rgb(), adminColors::disabledFill.rgb());
}

TEST(AdminControls, StatTileLeavesOutEmptySubtitleAndMissingBadge)
{
    test::prepareUi();
    AdminStatTile bare("Total", "5", "", std::nullopt, adminColors::brand);
    EXPECT_EQ(bare.badge(), nullptr);
    EXPECT_EQ(bare.subtitleLabel(), nullptr);
    AdminStatTile full("Total", "5", "since reset", adminIcons::barChart, adminColors::success);
    ASSERT_TRUE(full.badge());
    ASSERT_TRUE(full.subtitleLabel());
    // Both tiles share title and value, so the extra height comes from the subtitle and badge.
    EXPECT_GT(full.sizeHint().height(), bare.sizeHint().height());
    EXPECT_EQ(full.valueLabel()->palette().color(QPalette::WindowText), adminColors::successText);
    EXPECT_EQ(bare.valueLabel()->palette().color(QPalette::WindowText), adminColors::text);
}

TEST(AdminControls, ProductionModeChooserShowsOnlyEnabledModes)
{
    test::prepareUi();
    ProductionModeChooser only("kar", {"kar"});
    ASSERT_EQ(only.options().size(), 1);
    EXPECT_EQ(only.options()[0]->text(), "KAR / MIDI");
    EXPECT_TRUE(only.options()[0]->isSelected());

    ProductionModeChooser all("mp4", {"youtube", "mp4", "kar"});
    QStringList labels;
    for (auto* o : all.options())
        labels.append(o->text());
    // The chooser keeps its own order: youtube, mp4, kar goes in and MP4, KAR / MIDI, YouTube
    // comes out. Index 2 below is therefore YouTube, although it was passed first.
    EXPECT_EQ(labels, QStringList({"MP4", "KAR / MIDI", "YouTube"}));
    QString chosen;
    QObject::connect(&all, &ProductionModeChooser::modeChosen, [&chosen](const QString& m) { chosen = m; });
    test::showAt(&all, QSize(500, 160));
    test::tap(all.options()[2]);
    EXPECT_EQ(chosen, "youtube");
}

TEST(AdminControls, TextFieldKeepsTypingAcrossRedrawsAndRevealsObscuredText)
{
    test::prepareUi();
    AdminTextField field("Server", "http://a");
    EXPECT_EQ(field.eyeButton(), nullptr);
    test::showAt(&field, QSize(400, 90));
    field.lineEdit()->setFocus();
    QTest::keyClicks(field.lineEdit(), "/x");
    EXPECT_EQ(field.text(), "http://a/x");
    field.setValue("http://a"); // a redraw with the same value
    EXPECT_EQ(field.text(), "http://a/x");
    // A value that differs from the last one given replaces the text, typed part included.
    field.setValue("http://b"); // a changed value from outside
    EXPECT_EQ(field.text(), "http://b");

    AdminTextField secret("Passcode", "1234", true);
    ASSERT_TRUE(secret.eyeButton());
    EXPECT_EQ(secret.lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(secret.eyeButton()->text(), iconText(adminIcons::visibility));
    test::showAt(&secret, QSize(400, 90));
    test::tap(secret.eyeButton());
    EXPECT_EQ(secret.lineEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(secret.eyeButton()->text(), iconText(adminIcons::visibilityOff));
    test::tap(secret.eyeButton());
    EXPECT_EQ(secret.lineEdit()->echoMode(), QLineEdit::Password);
}

TEST(AdminControls, ConfirmationAnswersYesNoOrNothing)
{
    test::prepareUi();
    QWidget parent;
    test::showAt(&parent, QSize(800, 600));
    struct Step {
        QString press; // empty: closed another way
        std::optional<bool> answer;
    };
    // One round per way out of the dialog; the empty press stands for reject(), which must give no
    // answer instead of false.
    for (const Step& step : {Step{"Remove", true}, Step{"Cancel", false}, Step{"", std::nullopt}}) {
        // The outer optional tells whether the coroutine has finished, the inner one holds its
        // answer. A dismissed dialog thus ends as a filled outer optional around an empty inner
        // one.
        std::optional<std::optional<bool>> got;
        // Parent and result come in as parameters because a coroutine copies those into its frame,
        // while captures would stay in the lambda object.
        auto run = [](QWidget* p, std::optional<std::optional<bool>>* out) -> QCoro::Task<void> {
            *out = co_await askConfirmation(p, "Remove folder", "Remove it from the library?", "Remove");
        };
        detached(run(&parent, &got), "confirm");
        QDialog* dialog = test::waitForDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(test::findByText(dialog, "Remove it from the library?"));
        if (step.press.isEmpty())
            dialog->reject();
        else
            ASSERT_TRUE(test::tapText(dialog, step.press));
        // The coroutine resumes from the event loop, so the loop has to run before the result can
        // be read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 2000)) << step.press.toStdString();
        EXPECT_EQ(*got, step.answer) << step.press.toStdString();
    }
}
