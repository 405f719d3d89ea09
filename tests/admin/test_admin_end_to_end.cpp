/*
 * Runs the admin console against a real KioskController instead of a recording channel, so a
 * change travels from the controller through the channel to the labels, and button taps travel
 * back. The order matters: the startup scan finishes first, then the channel factory is pointed at
 * this controller, then the root view is built and the console opened. Results arrive through the
 * event loop, hence the waits.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "admin/admin_client.h"
#include "admin/admin_shell.h"
#include "core/kiosk_controller.h"
#include "core/settings.h"
#include "home/kiosk_root.h"
#include "support/controller_probe.h"
#include "support/screen_fixture.h"

using namespace melorun;

// The console inside the kiosk's root view, on a real controller: opening
// it refreshes the state, coins raise the income, the reset clears it and
// "Back to Home" takes the console away.
TEST(AdminEndToEnd, IncomeFollowsCoinsResetsAndTheConsoleCloses)
{
    test::prepareUi();
    ControllerOptions options;
    options.mediaOutput = false;
    KioskController c(options);
    ASSERT_TRUE(ControllerProbe::waitForStartupScan(c));
    channelFactory() = controllerChannelFactory(c.homeChannel(), c.adminChannel());
    c.settings().set(QStringLiteral("coinOperated"), true);

    KioskRootHost host(&c, [&c](const QString& key, const QString& def) { return c.getString(key, def); },
                       builtInPasscode());
    // The root view gets its console from this callback, which is why the cast to AdminApp further
    // down can succeed.
    host.adminConsole = [](QWidget* parent) -> QWidget* { return new AdminApp(parent); };
    KioskRoot root(std::move(host), new test::FrameLayer());
    test::showAt(&root, QSize(1280, 720));

    c.setAdminOpen(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.adminConsole() != nullptr; }, 5000));
    auto* app = qobject_cast<AdminApp*>(root.adminConsole());
    ASSERT_TRUE(app);
    AdminShell* shell = app->shell();
    // The refresh that answers "ready" reports the platform: Locked and Update go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return AdminClient::instance().state().isWindows(); }, 5000));
    // The full list has 16 sections; Windows leaves out two of them.
    EXPECT_EQ(shell->sideNav()->sections().size(), 14);

    // The tile is looked up first because other tiles also hold a label named "statValue".
    auto totalSales = [shell] {
        return test::findByName<QLabel>(test::findByName(shell, "totalSales"), "statValue")->text();
    };
    // The first count only sets the starting point. The next two add 15 and 10, which gives the 25
    // expected below.
    c.applyCoinCount(100);
    c.applyCoinCount(115);
    c.applyCoinCount(125);
    ASSERT_TRUE(QTest::qWaitFor([&] { return totalSales() == "25"; }, 5000)) << totalSales().toStdString();

    ASSERT_TRUE(test::tapText(shell, "Reset Income Sales"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return totalSales() == "0"; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell->messageBar()->text() == "Income reset."; }, 5000));
    // Checks the controller's own value, since the label alone would not prove that the reset
    // reached the settings.
    EXPECT_EQ(c.getInt(QStringLiteral("incomePulseTotal")), 0);

    ASSERT_TRUE(test::tapText(shell, "Back to Home"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !c.adminOpen() && root.adminConsole() == nullptr; }, 5000));
}
