#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "home/app_fonts.h"
#include "home/dialogs.h"
#include "home/hardware_keyboard.h"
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

// Keys from the system reach the keyboard handlers once each, with their
// kind; a handled key goes no further, any other reaches the focused widget.
TEST(HardwareKeyboardDispatch, KindsHandlingAndTextFields)
{
    test::prepareUi();
    QWidget window;
    auto* field = new QLineEdit(&window);
    test::showAt(&window, QSize(400, 200));

    QStringList seen;
    const int id = HardwareKeyboard::instance().addHandler([&](const HardwareKey& k) {
        static const char* kinds[] = {"down", "repeat", "up"};
        const std::optional<int> digit = digitOfKey(k);
        seen << QString("%1 %2").arg(kinds[int(k.kind)], digit ? QString::number(*digit) : QString::number(k.key, 16));
        return digit.has_value() && k.isKeypad();  // only keypad digits are taken
    });

    test::holdKey(&window, Qt::Key_Backspace, 2);
    EXPECT_EQ(seen, (QStringList{"down 1000003", "repeat 1000003", "repeat 1000003", "up 1000003"}));

    // Focus in a text field: handlers still see keys and can tell.
    field->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(HardwareKeyboard::focusInTextField());
    seen.clear();
    test::pressKey(&window, Qt::Key_7);                         // main row: passes on to the field
    test::pressKey(&window, Qt::Key_8, Qt::KeypadModifier);     // taken by the handler
    test::pressKey(&window, Qt::Key_Home, Qt::KeypadModifier);  // keypad 7 with Num Lock off: taken
    EXPECT_EQ(seen, (QStringList{"down 7", "up 7", "down 8", "up 8", "down 7", "up 7"}));
    EXPECT_EQ(field->text(), "7");

    HardwareKeyboard::instance().removeHandler(id);
    test::pressKey(&window, Qt::Key_8, Qt::KeypadModifier);
    EXPECT_EQ(field->text(), "78");
    EXPECT_EQ(seen.size(), 6);
}
