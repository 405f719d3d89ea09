#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFontInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include "home/app_fonts.h"
#include "home/dialogs.h"
#include "songs/kar_style.h"
#include "support/async.h"
#include "support/screen_fixture.h"

using namespace melorun;

// Every font family the screens and the lyric styles ask for resolves to a
// font of the application's assets, not to a system substitute.
TEST(AppFonts, EveryFamilyResolvesToAnAssetFont)
{
    test::prepareUi();
    const QStringList registered = registerAppFonts();
    QStringList wanted{kUiFontFamily, kIconFontFamily};
    for (const KarFont& f : karFonts())
        wanted << f.family;
    for (const QString& family : wanted) {
        SCOPED_TRACE(family.toStdString());
        EXPECT_TRUE(registered.contains(family));
        QFont font(family);
        font.setPixelSize(40);
        EXPECT_EQ(QFontInfo(font).family(), family);
    }
}

namespace {

QCoro::Task<void> askTwice(int* first, int* second, bool* done)
{
    auto* dialog = new QDialog;
    dialog->setObjectName("question");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    (new QVBoxLayout(dialog))->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    *first = co_await showDialog(dialog);
    // A dialog that goes away without an answer counts as rejected.
    *second = co_await showDialog(dialog);
    *done = true;
}

} // namespace

// A dialog is shown and awaited without a nested event loop; the test finds
// it, answers it, and the waiting code resumes afterwards.
TEST(ScreenFixture, DialogsAreAwaitedNotRun)
{
    int first = -1;
    int second = -1;
    bool done = false;
    askTwice(&first, &second, &done);

    QDialog* dialog = test::waitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), "question");
    ASSERT_TRUE(test::tapText(dialog, "&OK") || test::tapText(dialog, "OK")) << test::visibleTexts(dialog).join(", ").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first != -1; }, 2000));
    EXPECT_EQ(first, QDialog::Accepted);

    dialog = test::waitForDialog();
    ASSERT_NE(dialog, nullptr);
    delete dialog;
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    EXPECT_EQ(second, QDialog::Rejected);
}
