// What the operator is told about stored data, on a real controller: damaged
// files found at start are listed when the console opens until dismissed, and
// a change the disk could not take shows its failure instead of success.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "admin/admin_client.h"
#include "admin/admin_shell.h"
#include "admin/data_problems_notice.h"
#include "base/atomic_file.h"
#include "base/data_folders.h"
#include "core/kiosk_controller.h"
#include "core/settings.h"
#include "home/kiosk_root.h"
#include "support/controller_probe.h"
#include "support/screen_fixture.h"

using namespace melorun;

TEST(DataProblemsConsole, DamagedFilesAreListedUntilDismissedAndFailedSavesSaySo)
{
    test::prepareUi();
    const QString settings = appDataFolder() + "/settings.json";
    {
        // The file is closed at the end of this block, which flushes it to disk before the
        // controller is built. The JSON stops inside a string, so it cannot be parsed.
        QFile f(settings);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"adminPassword":"43)");
    }
    ControllerOptions options;
    options.mediaOutput = false;
    KioskController c(options);
    ASSERT_TRUE(ControllerProbe::waitForStartupScan(c));
    channelFactory() = controllerChannelFactory(c.homeChannel(), c.adminChannel());
    // The part of the name after the dash is not fixed, so it is read from disk for the expected
    // text below. With no match, value(0) gives an empty string and the assertion stops the test.
    const QString kept = QDir(appDataFolder()).entryList({"settings.json.damaged-*"}).value(0);
    ASSERT_FALSE(kept.isEmpty());

    // The host's lambda holds a reference to the controller, so c is declared before root and is
    // destroyed after it.
    KioskRootHost host(&c, [&c](const QString& key, const QString& def) { return c.getString(key, def); },
                       builtInPasscode());
    host.adminConsole = [](QWidget* parent) -> QWidget* { return new AdminApp(parent); };
    KioskRoot root(std::move(host), new test::FrameLayer());
    test::showAt(&root, QSize(1280, 720));
    c.setAdminOpen(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.adminConsole() != nullptr; }, 5000));
    AdminShell* shell = qobject_cast<AdminApp*>(root.adminConsole())->shell();

    auto* notice = test::findByName<DataProblemsNotice>(shell, "dataProblems");
    ASSERT_TRUE(notice);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisible(); }, 5000));
    EXPECT_EQ(notice->lines(),
              QStringList{"settings.json: started from defaults; the damaged file is kept as " + kept + "."});
    test::grabToPng(&root, "data_problems_console");
    test::showAt(&root, QSize(800, 600));
    test::grabToPng(&root, "data_problems_console_800");

    ASSERT_TRUE(test::tapText(shell, "Dismiss"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notice->isVisible(); }, 5000));
    EXPECT_TRUE(c.dataProblems().isEmpty());

    // A reset the disk cannot take: its reason, not "Income reset.".
    ASSERT_TRUE(QDir().mkpath(temporaryFileFor(settings)));
    // A directory now occupies the path where the temporary file would be written, so opening a
    // file there fails and the save with it, whatever rights the test runs under.
    ASSERT_TRUE(test::tapText(shell, "Reset Income Sales"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shell->messageBar()->text().startsWith("Settings could not be saved: "); }, 5000))
        << shell->messageBar()->text().toStdString();

    // Coins counted while the disk takes nothing: the operator learns it, once.
    c.settings().set("coinOperated", true);
    // Three rising counts arrive while saving is blocked, yet the notice must hold a single line
    // for them rather than one per count.
    for (const qint64 count : {10, 13, 15})
        c.applyCoinCount(count);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisible(); }, 5000));
    ASSERT_EQ(notice->lines().size(), 1);
    const QString line = notice->lines().value(0);
    EXPECT_TRUE(line.startsWith("settings.json: Income could not be saved: ") && line.contains(temporaryFileFor(settings)))
        << line.toStdString();
    test::showAt(&root, QSize(1280, 720));
    // Walks up from the notice to the nearest scroll area and brings the notice into view for the
    // screenshot. Without a scroll area the loop ends at the top-level widget and nothing moves.
    for (QWidget* w = notice; w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            scroll->ensureWidgetVisible(notice);
            break;
        }
    }
    test::grabToPng(&root, "data_problems_console_income");
    // Removes the blocking directory, which would otherwise make later saves to the same settings
    // file fail.
    QDir(temporaryFileFor(settings)).removeRecursively();
}
