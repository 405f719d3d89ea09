/*
 * Tests the page that scans for coin box devices, lets one be chosen and binds or unbinds it.
 * State reaches the page as pushed stateUpdate maps, and the commands it sends are read back from
 * a recording channel. Most tests use BindingConsole, which puts a shell on the shared client and
 * channel and installs a fake process clock; the test of late answers builds its own slow channel
 * and client instead. Clock and channel are shared by the whole process, so one console has to be
 * gone before the next is built.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/sections/binding_section.h"
#include "base/clock.h"
#include "base/detached.h"
#include "support/async.h"
#include "support/screen_fixture.h"

using namespace melorun;
using test::adminChannel;

namespace {

QVariantMap device(const QString& address, const QString& name, qint64 signal)
{
    return {{"address", address}, {"name", name}, {"signal", signal}};
}

const QVariantList kDevices{device("COM3", "USB Serial", -40), device("COM7", "Domirel Karaoke", -62)};

struct BindingConsole {
    FakeClock clock;
    std::unique_ptr<AdminShell> shell;

    // The channel is cleared first, since it outlives single tests. The state is pushed before the
    // section is selected, so the page opens on known data.
    explicit BindingConsole(const QVariantMap& state)
    {
        test::prepareUi();
        setCurrentClock(&clock);
        adminChannel().clear();
        shell = std::make_unique<AdminShell>(AdminClient::instance());
        test::showAt(shell.get(), QSize(1280, 720));
        adminChannel().push("stateUpdate", state);
        shell->selectSection(AdminSection::binding);
        QTest::qWait(20);
    }
    // The shell goes while the clock is still installed. The pointer is then reset before the
    // clock member itself is destroyed, which happens after this body.
    ~BindingConsole()
    {
        shell.reset();
        setCurrentClock(nullptr);
    }
    BindingSection* section() const { return qobject_cast<BindingSection*>(shell->currentPage()); }
    // Gives null when the text is not found and also when it belongs to another kind of widget, so
    // a test can use it to check that a button is absent.
    AdminActionButton* button(const QString& label) const
    {
        return qobject_cast<AdminActionButton*>(test::findByText(shell.get(), label));
    }
    QList<EspDeviceRow*> rows() const
    {
        QList<EspDeviceRow*> out;
        // Rows that are hidden but still children of the section are left out. isVisibleTo looks
        // at hiding between row and section, not at whether the window is on screen.
        for (auto* r : section()->findChildren<EspDeviceRow*>())
            if (r->isVisibleTo(section()))
                out.append(r);
        return out;
    }
    bool shows(const QString& text) const { return test::findByText(shell.get(), text) != nullptr; }
    // A hidden bar counts as no message, even if it still holds an old text.
    QString message() const { return shell->messageBar()->isVisible() ? shell->messageBar()->text() : QString(); }
};

} // namespace

TEST(BindingSection, NotBoundShowsScanAndTheErrorNoteButNoListWithoutDevices)
{
    BindingConsole c({{"espBindingError", "Port COM7 is busy."}});
    EXPECT_TRUE(c.shows("Bind Domirel Karaoke"));
    EXPECT_TRUE(c.shows("Turn on the ESP32, scan nearby devices, then select it below."));
    ASSERT_TRUE(c.button("Scan"));
    EXPECT_FALSE(c.button("Scan")->isBusy());
    EXPECT_TRUE(c.shows("Port COM7 is busy."));
    EXPECT_TRUE(c.rows().isEmpty());
    EXPECT_FALSE(c.button("Bind"));

    adminChannel().push("stateUpdate", QVariantMap{{"espScanning", true}});
    EXPECT_TRUE(c.button("Scan")->isBusy()); // redrawn with every push
    // The push reports a running scan and carries no error, and the note must be gone after it.
    EXPECT_FALSE(c.shows("Port COM7 is busy."));
}

TEST(BindingSection, SelectionSurvivesPushesThatKeepTheAddress)
{
    BindingConsole c({{"espDevices", kDevices}});
    ASSERT_EQ(c.rows().size(), 2);
    EXPECT_TRUE(c.shows("COM3  •  Signal -40"));
    // With nothing chosen the Bind button is shown but has no action to run.
    EXPECT_FALSE(c.button("Bind")->hasAction());

    test::tap(c.rows().at(1));
    QTest::qWait(10);
    EXPECT_EQ(c.section()->selectedAddress(), "COM7");
    EXPECT_FALSE(c.rows().at(0)->isSelected());
    EXPECT_TRUE(c.rows().at(1)->isSelected());
    EXPECT_TRUE(c.button("Bind")->hasAction());

    // COM7 drops out of the list, so Bind loses its action. The chosen address itself is kept:
    // when the next push brings COM7 back, the row is selected again without a tap.
    adminChannel().push("stateUpdate", QVariantMap{{"espDevices", QVariantList{kDevices.at(0)}}});
    EXPECT_FALSE(c.button("Bind")->hasAction());
    adminChannel().push("stateUpdate", QVariantMap{{"espDevices", kDevices}});
    EXPECT_TRUE(c.button("Bind")->hasAction());
    EXPECT_TRUE(c.rows().at(1)->isSelected());
}

TEST(BindingSection, EachButtonSendsItsCommandAndShowsItsMessage)
{
    struct Case {
        QVariantMap state;
        QString button;
        QString command;
        QVariant args;
        QString message;
    };
    // Two devices with the same address: the last one is bound.
    const QVariantList twice{device("COM7", "First", 1), device("COM7", "Second", 2)};
    const QList<Case> cases{
        {{{"espDevices", kDevices}}, "Scan", "scanEspDevices", QVariant(), ""},
        {{{"espDevices", twice}}, "Bind", "bindEspDevice", QVariantMap{{"address", "COM7"}, {"name", "Second"}},
         "Domirel Karaoke bound."},
        {{{"espBound", true}}, "Unbind", "unbindEspDevice", QVariant(), "Device unbound."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command.toStdString());
        BindingConsole c(k.state);
        // Needed by Bind, which acts on the chosen address; the other two commands carry no
        // arguments.
        c.section()->selectAddress("COM7");
        // Drops what opening the page sent, so that names() can be compared with exactly one
        // command.
        adminChannel().clear();
        ASSERT_TRUE(test::tapText(c.shell.get(), k.button));
        ASSERT_TRUE(QTest::qWaitFor([&] { return adminChannel().count(k.command) == 1; }, 2000));
        // The command has been counted, but its answer still has to run through the page before
        // message and busy state are final.
        QTest::qWait(20);
        EXPECT_EQ(adminChannel().names(), QStringList({k.command}));
        EXPECT_EQ(adminChannel().lastArgs(k.command), k.args);
        EXPECT_EQ(c.message(), k.message);
        EXPECT_FALSE(c.section()->isBusy());
        // The answer comes without a new state push, so the layout is unchanged and the same
        // button can still be looked up.
        EXPECT_FALSE(c.button(k.button)->isBusy());
    }
}

TEST(BindingSection, FailuresShowTheMessageOrTheFallbackAndEndBusy)
{
    for (const auto& [error, shown] : QList<std::pair<CommandError, QString>>{
             {CommandError("ESP_BIND_FAILED", "The port could not be opened."), "The port could not be opened."},
             {CommandError("ESP_BIND_FAILED", ""), "Something went wrong."}}) {
        BindingConsole c({{"espDevices", kDevices}});
        adminChannel().fail("bindEspDevice", error);
        c.section()->selectAddress("COM3");
        // Called directly and awaited, so the failure has been fully handled when the checks
        // start. The success text passed here must not appear.
        test::awaitTask(c.section()->runAction(BindingSection::Action::bind, EspDeviceEntry{"COM3", "USB Serial", -40},
                                               "Domirel Karaoke bound."));
        EXPECT_EQ(c.message(), shown);
        EXPECT_FALSE(c.section()->isBusy());
        // A failed attempt keeps the choice, and the operator can press Bind again at once.
        EXPECT_TRUE(c.button("Bind")->hasAction());
        EXPECT_FALSE(c.button("Bind")->isBusy());
    }
}

TEST(BindingSection, BoundLayoutNameAndStatusColours)
{
    const QList<std::pair<QString, QColor>> colours{{"Connected", QColor(0xFF16A66Au)},
                                                    {"Connecting", QColor(0xFF2563EBu)},
                                                    {"Not bound", QColor(0xFFF59E0Bu)},
                                                    {"Reconnecting", QColor(0xFFF59E0Bu)}};
    for (const auto& [text, colour] : colours)
        EXPECT_EQ(BindingSection::statusColor(text), colour) << text.toStdString();

    BindingConsole c({{"espBound", true}, {"espDeviceName", ""}, {"espDeviceAddress", "COM7"},
                      {"espConnectionState", "Connected"}});
    EXPECT_TRUE(c.shows("Domirel Karaoke"));
    EXPECT_TRUE(c.shows("COM7"));
    EXPECT_EQ(test::findByName<QLabel>(c.shell.get(), "connectionPill")->text(), "Connected");
    // Looked up inside the device card, so that no other badge of the console is taken. Its colour
    // must match the one for "Connected" above.
    auto* badge = test::findByName(c.shell.get(), "boundDevice")->findChild<AdminIconBadge*>();
    EXPECT_EQ(badge->color(), QColor(0xFF16A66Au));
    EXPECT_TRUE(c.shows("This device reconnects automatically. A Bluetooth speaker can remain connected at the same "
                        "time."));
    EXPECT_TRUE(c.button("Unbind"));
    EXPECT_FALSE(c.button("Scan"));
}

namespace {

// Grows for the whole process and is not cleared, so the second scan below brings its count to 2.
QStringList slowCommands;

// A controller that answers 100 ms (on the process clock) after each command, with a failure.
QCoro::Task<QVariant> answerLater(QString name, QVariant)
{
    slowCommands.append(name);
    co_await sleepFor(100);
    throw CommandError("X", "Late failure.");
}

} // namespace

TEST(BindingSection, ButtonsAreBusyWhileACommandRunsAndLateAnswersChangeNothing)
{
    test::prepareUi();
    FakeClock clock;
    setCurrentClock(&clock);
    {
        WindowChannel channel("admin_slow", [](const QString& name, const QVariant& args) {
            return answerLater(name, args);
        });
        // Channel, client and shell are declared in this order so that they are destroyed in
        // reverse, each before the one it refers to.
        AdminClient client(&channel);
        client.handleMessage("stateUpdate", QVariantMap{{"espDevices", kDevices}});
        AdminShell shell(client, AdminSection::binding);
        test::showAt(&shell, QSize(1280, 720));
        auto* section = qobject_cast<BindingSection*>(shell.currentPage());
        ASSERT_TRUE(section);
        section->selectAddress("COM3");
        auto busy = [&](const QString& label) {
            return qobject_cast<AdminActionButton*>(test::findByText(&shell, label))->isBusy();
        };

        // Started without waiting for it: the fake clock stands still, so the command stays open
        // until the test advances it.
        detached(section->runAction(BindingSection::Action::scan, {}, QString()), "scan");
        QTest::qWait(10);
        EXPECT_TRUE(section->isBusy());
        EXPECT_TRUE(busy("Scan"));
        // One busy state covers the whole section, so Bind is blocked although only the scan runs.
        EXPECT_TRUE(busy("Bind"));
        ASSERT_TRUE(test::tapText(&shell, "Bind")); // ignored while busy
        QTest::qWait(10);
        EXPECT_EQ(slowCommands.count("scanEspDevices"), 1);
        EXPECT_EQ(slowCommands.count("bindEspDevice"), 0);
        test::tap(section->findChildren<EspDeviceRow*>().last()); // rows still take taps
        EXPECT_EQ(section->selectedAddress(), "COM7");

        // Answered while shown: the failure shows and busy ends.
        clock.advance(100);
        QTest::qWait(20);
        EXPECT_EQ(shell.messageBar()->text(), "Late failure.");
        EXPECT_FALSE(section->isBusy());
        EXPECT_FALSE(busy("Scan"));

        // Answered after the section was left: nothing shows.
        shell.showMessage(QString());
        detached(section->runAction(BindingSection::Action::scan, {}, QString()), "scan");
        QTest::qWait(10);
        shell.selectSection(AdminSection::income);
        QTest::qWait(10);
        // Hidden by hand, so that if the bar is visible at the end, only the late answer can have
        // brought it up.
        shell.messageBar()->hide();
        clock.advance(100);
        QTest::qWait(20);
        // Shows that the second scan really went out; otherwise the silence would prove nothing.
        EXPECT_EQ(slowCommands.count("scanEspDevices"), 2);
        EXPECT_FALSE(shell.messageBar()->isVisible());
    }
    setCurrentClock(nullptr);
}

TEST(BindingSection, Screenshots)
{
    {
        // Kept in its own block: the destructor resets the process clock, which would take it away
        // from the console built below if both were alive together.
        BindingConsole c({{"espDevices", kDevices}, {"espBindingError", "Could not open COM7."}});
        c.section()->selectAddress("COM7");
        QTest::qWait(20);
        test::grabToPng(c.shell.get(), "admin_binding_scan_1280x720");
    }
    BindingConsole c({{"espBound", true}, {"espDeviceName", "Domirel Karaoke"}, {"espDeviceAddress", "COM7"},
                      {"espConnectionState", "Connecting"}});
    test::grabToPng(c.shell.get(), "admin_binding_bound_1280x720");
}
