/*
 * Drives real folder dialogs from the thread that awaits them. A small coroutine starts a pick and
 * records the outcome in a shared answer, while the test runs the event loop, finds the visible
 * dialog and operates it as a user would. Each pick must be answered before the next starts,
 * because the dialog is found by type and visibility alone. The starting folders are checked both
 * as plain values and on an open dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "base/data_folders.h"
#include "platform/qt_file_dialogs.h"

#include <QFileInfo>

namespace melorun {
namespace {

// An empty folder is also the outcome of a cancel, so done is what tells an answered pick from a
// pending one.
struct Answer {
    bool done = false;
    std::optional<QString> folder;
};

// The answer is held by value, so the coroutine can still write to it if the test has returned
// early. The dialogs object is a bare pointer and must outlive the pick.
QCoro::Task<void> pick(QtFileDialogs* dialogs, std::shared_ptr<Answer> answer)
{
    answer->folder = co_await dialogs->pickFolder(QStringLiteral("Use this folder for songs"));
    answer->done = true;
}

// Spins the event loop until a visible file dialog turns up; on a timeout the result is null,
// which callers check.
QFileDialog* openDialog()
{
    QFileDialog* found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                found = dialog;
        return found != nullptr;
    });
    return found;
}

TEST(FileDialogs, FolderPickIsAwaitedWithoutBlocking)
{
    QTemporaryDir folder;
    QtFileDialogs dialogs;

    auto chosen = std::make_shared<Answer>();
    pick(&dialogs, chosen);
    EXPECT_FALSE(chosen->done) << "the dialog does not block its caller";
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    // The caller's text replaces the standard label of the Open button.
    EXPECT_EQ(buttons->button(QDialogButtonBox::Open)->text(), "Use this folder for songs");
    dialog->setDirectory(folder.path());
    buttons->button(QDialogButtonBox::Open)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen->done; }));
    EXPECT_EQ(chosen->folder, std::optional<QString>(folder.path()));

    auto cancelled = std::make_shared<Answer>();
    pick(&dialogs, cancelled);
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled->done; }));
    EXPECT_EQ(cancelled->folder, std::nullopt);

    // A dialog closed under its caller counts as cancelled too.
    auto closed = std::make_shared<Answer>();
    pick(&dialogs, closed);
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // No accept or reject is sent here; the destruction alone must resume the waiting coroutine.
    delete dialog;
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed->done; }));
    EXPECT_EQ(closed->folder, std::nullopt);
}

// Each dialog opens in the kiosk's folder for what it is about.
TEST(FileDialogs, DialogsOpenInTheFolderTheyAreAbout)
{
    const QString songs = appDocumentsFolder(QStringLiteral("songs"));
    const QString kiosk = QFileInfo(songs).absolutePath();
    // The upper-case SF2 shows that extensions match in either case; a type without a folder of
    // its own gives an empty string.
    const struct {
        FileTypeGroup types;
        QString folder;
    } cases[] = {
        {{QStringLiteral("MP4 video"), {QStringLiteral("mp4")}}, kiosk + QStringLiteral("/backgrounds")},
        {{QStringLiteral("SoundFont"), {QStringLiteral("SF2")}}, kiosk + QStringLiteral("/soundfonts")},
        {{QStringLiteral("PDF"), {QStringLiteral("pdf")}}, kiosk},
        {{QStringLiteral("Text"), {QStringLiteral("txt")}}, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileDialogFolder(c.types), c.folder) << c.types.label.toStdString();
    EXPECT_EQ(folderPickFolder(), songs);

    // The folder pick shows the songs folder when it opens.
    QtFileDialogs dialogs;
    auto answer = std::make_shared<Answer>();
    pick(&dialogs, answer);
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Canonical paths let two spellings of one folder, such as through a symbolic link, compare
    // equal.
    EXPECT_EQ(QFileInfo(dialog->directory().absolutePath()).canonicalFilePath(), QFileInfo(songs).canonicalFilePath());
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer->done; }));
}

} // namespace
} // namespace melorun
