/*
 * Opens the remote section with scripted pairing information and a fake clock, and checks the QR
 * code, the lists, the switch and the commands behind the buttons. The section reads remoteInfo
 * when it opens and again after a state push, a new code or a disconnect. The switch changes the
 * screen first, then saves, and rereads after a pause on the fake clock. A failed command ends its
 * chain, so tests compare the recorded command names in order to see where it stopped.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/sections/remote_section.h"
#include "base/clock.h"
#include "support/async.h"
#include "support/screen_fixture.h"

using namespace melorun;
using test::adminChannel;

namespace {

// The port is a double on purpose: the link and the address lines must show 8765 without a decimal
// part. Two remotes are paired and none is connected, so the two counts cannot be mixed up.
const QVariantMap kInfo{{"enabled", true},
                        {"code", "482913"},
                        {"port", 8765.0},
                        {"addresses", QVariantList{"192.168.1.20", "10.0.0.5"}},
                        {"paired", QVariantList{"Ana's phone", "Pixel 7"}},
                        {"connected", qint64(0)}};

// The console on the recording channel, opened on the Remote section after
// the given state was pushed.
struct RemoteConsole {
    FakeClock clock;
    std::unique_ptr<AdminShell> shell;

    // The enabled flag goes out as a state push, and the section takes its switch position from
    // that. The information is a separate answer, so a test can pair a full answer with a switch
    // that is off.
    explicit RemoteConsole(bool enabled, const QVariant& info = kInfo)
    {
        test::prepareUi();
        setCurrentClock(&clock);
        adminChannel().clear();
        adminChannel().reply("remoteInfo", info);
        adminChannel().reply("saveSettings", QVariantMap{{"remoteEnabled", enabled}});
        shell = std::make_unique<AdminShell>(AdminClient::instance());
        test::showAt(shell.get(), QSize(1280, 720));
        // Pushed before the section is selected, because a push to an open section does not move
        // its switch. The client is a shared instance, so this also sets the state a test starts
        // from.
        adminChannel().push("stateUpdate", QVariantMap{{"remoteEnabled", enabled}});
        shell->selectSection(AdminSection::remote);
        EXPECT_TRUE(QTest::qWaitFor([] { return adminChannel().count("remoteInfo") > 0; }, 2000));
        QTest::qWait(10);
    }
    ~RemoteConsole()
    {
        // Destroys the shell before the clock is taken away, so work still waiting in it never
        // meets a dead clock.
        shell.reset();
        setCurrentClock(nullptr);
    }
    RemoteSection* section() const { return qobject_cast<RemoteSection*>(shell->currentPage()); }
    QString tile(const char* label) const
    {
        // The tile is looked up in the shell, not in the section. Both lookups must succeed, as
        // the result is used directly.
        return test::findByName<QLabel>(test::findByName(shell.get(), "remoteTile"), label)->text();
    }
    QStringList texts(const char* name) const
    {
        QStringList out;
        // Hidden labels are left out, so the list holds what the section shows at the moment.
        for (QLabel* l : section()->findChildren<QLabel*>(name))
            if (l->isVisibleTo(section()))
                out.append(l->text());
        return out;
    }
    bool shows(const QString& text) const { return test::findByText(shell.get(), text) != nullptr; }
    // Gives an empty text while the bar is hidden, even if it still holds an old message.
    QString message() const { return shell->messageBar()->isVisible() ? shell->messageBar()->text() : QString(); }
};

} // namespace

TEST(RemoteSection, ShowsThePairingInformationOfTheAnswer)
{
    RemoteConsole c(true);
    ASSERT_TRUE(c.section());
    EXPECT_EQ(adminChannel().count("remoteInfo"), 1);
    ASSERT_TRUE(c.section()->qrCode());
    EXPECT_EQ(c.section()->qrCode()->text(), "songtide://pair?h=192.168.1.20,10.0.0.5&p=8765&c=482913");
    // Automatic version: the smallest that holds the 55-byte link at level L (version 4, 33 modules).
    EXPECT_EQ(c.section()->qrCode()->moduleCount(), 33);
    EXPECT_TRUE(c.section()->qrCode()->isDark(0, 0)); // finder pattern corner
    EXPECT_EQ(c.texts("pairingCode"), QStringList({"482913"}));
    EXPECT_EQ(c.texts("addressLine"), QStringList({"192.168.1.20 : 8765", "10.0.0.5 : 8765"}));
    EXPECT_EQ(c.texts("pairedName"), QStringList({"Ana's phone", "Pixel 7"}));
    EXPECT_EQ(c.tile("statValue"), "0 connected");
    // This number is the length of the paired list, while the tile above counts the connected
    // ones.
    EXPECT_TRUE(c.shows("2 remote(s) paired."));

    // Pushes do not move the switch; only the operator does.
    adminChannel().push("stateUpdate", QVariantMap{{"remoteEnabled", false}});
    // The push said false, so a section that followed it would have turned off and dropped its QR
    // code.
    EXPECT_TRUE(c.section()->isRemoteEnabled());
    EXPECT_TRUE(c.section()->qrCode());
}

// A phone pairs while the section is open: the state push that follows
// brings its name and the connected count; a push that changes nothing
// leaves the screen as it is, buttons and all.
TEST(RemoteSection, TheStatePushAfterAPairingShowsThePhone)
{
    // Starts with nobody paired, so that both the empty text and its replacement by a name can be
    // seen.
    QVariantMap before = kInfo;
    before.insert("paired", QVariantList{});
    RemoteConsole c(true, before);
    EXPECT_TRUE(c.shows("None yet."));
    EXPECT_EQ(c.tile("statValue"), "0 connected");
    // The pointer turns null if the widget is deleted, so it shows whether the screen was rebuilt.
    // Comparing it later with a fresh lookup rules out a second button beside it.
    QPointer<QWidget> button = test::findByText(c.shell.get(), "New pairing code");
    ASSERT_TRUE(button);

    adminChannel().clear();
    // The push triggers a new read even though its own value is unchanged. That read gets the same
    // information as before.
    adminChannel().push("stateUpdate", QVariantMap{{"remoteEnabled", true}});
    ASSERT_TRUE(QTest::qWaitFor([] { return adminChannel().count("remoteInfo") == 1; }, 2000));
    QTest::qWait(10);
    EXPECT_TRUE(button) << "an unchanged info leaves the screen as it is";
    EXPECT_EQ(test::findByText(c.shell.get(), "New pairing code"), button.data());

    QVariantMap after = kInfo;
    after.insert("paired", QVariantList{"Kim's phone"});
    after.insert("connected", qint64(1));
    // The new answer must be set before the push, because the push starts the read that fetches
    // it.
    adminChannel().reply("remoteInfo", after);
    adminChannel().push("stateUpdate", QVariantMap{{"remoteEnabled", true}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.texts("pairedName") == QStringList{"Kim's phone"}; }, 2000));
    EXPECT_FALSE(c.shows("None yet."));
    EXPECT_EQ(c.tile("statValue"), "1 connected");
    EXPECT_TRUE(c.shows("1 remote(s) paired."));
}

TEST(RemoteSection, DefaultsAndLayoutsForTheInfoGiven)
{
    struct Case {
        const char* what;
        bool enabled;
        QVariant info;
        QString qr; // empty: no QR code
        QString code;
        bool noNetworkLine;
        QString tileValue;
    };
    // A missing code becomes six dashes, in the link as well. Without an address there is no QR
    // code but a line about the network, while code and tile still show. With the switch off
    // nothing of the full information appears, and the tile reads "Off" instead of a count.
    const QList<Case> cases{
        {"no code", true, QVariantMap{{"addresses", QVariantList{"192.168.1.20"}}, {"port", 9000}},
         "songtide://pair?h=192.168.1.20&p=9000&c=------", "------", false, "0 connected"},
        {"no addresses", true, QVariantMap{{"code", "111222"}, {"connected", 3}}, "", "111222", true, "3 connected"},
        {"no answer", true, QVariant(), "", "------", true, "0 connected"},
        {"disabled", false, kInfo, "", "", false, "Off"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case gets a new console, so nothing shown for one case can pass for the next.
        RemoteConsole c(k.enabled, k.info);
        RemoteSection* s = c.section();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->qrCode() ? s->qrCode()->text() : QString(), k.qr);
        EXPECT_EQ(c.texts("pairingCode").join(""), k.code);
        EXPECT_EQ(c.shows("No network found. Connect to Wi-Fi or turn on the hotspot."), k.noNetworkLine);
        EXPECT_EQ(c.tile("statValue"), k.tileValue);
        EXPECT_EQ(c.shows("Paired remotes"), k.enabled);
        EXPECT_EQ(c.shows("New pairing code"), k.enabled);
        if (!k.enabled) {
            EXPECT_TRUE(c.shows("Turn on to control this tablet from the Melorun Remote app."));
        }
    }
}

TEST(RemoteSection, SwitchSavesAtOnceAndRereadsAfter600Ms)
{
    RemoteConsole c(false);
    adminChannel().clear();
    test::tap(c.section()->findChild<AdminSwitch*>());
    EXPECT_TRUE(c.section()->isRemoteEnabled());
    EXPECT_TRUE(c.shows("Pairing code")); // the screen follows at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return adminChannel().count("saveSettings") == 1; }, 2000));
    EXPECT_EQ(adminChannel().lastArgs("saveSettings"), QVariant(QVariantMap{{"remoteEnabled", true}}));
    // The save has been sent but its answer may still be on its way. This wait lets the pause
    // begin before the clock moves.
    QTest::qWait(10);
    // 599 of the 600 ms: no read yet. The next single millisecond releases it.
    c.clock.advance(599);
    QTest::qWait(10);
    EXPECT_EQ(adminChannel().count("remoteInfo"), 0);
    c.clock.advance(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return adminChannel().count("remoteInfo") == 1; }, 2000));

    // The scripted save answer still says the remote is off, yet this tap sends false. The switch
    // had therefore kept the operator's choice.
    test::tap(c.section()->findChild<AdminSwitch*>());
    ASSERT_TRUE(QTest::qWaitFor([&] { return adminChannel().count("saveSettings") == 2; }, 2000));
    EXPECT_EQ(adminChannel().lastArgs("saveSettings"), QVariant(QVariantMap{{"remoteEnabled", false}}));
    EXPECT_FALSE(c.shows("Pairing code"));
}

TEST(RemoteSection, FailedSaveShowsItsMessageKeepsTheSwitchAndDoesNotReread)
{
    for (const auto& [error, shown] : QList<std::pair<CommandError, QString>>{
             {CommandError("IO_ERROR", "Disk full."), "Disk full."},
             {CommandError("IO_ERROR", ""), "Could not change the setting."}}) {
        RemoteConsole c(false);
        // Set after the console is built, because its constructor scripts a successful save.
        adminChannel().fail("saveSettings", error);
        adminChannel().clear();
        test::awaitTask(c.section()->setEnabled(true));
        EXPECT_EQ(c.message(), shown);
        EXPECT_TRUE(c.section()->isRemoteEnabled());
        // Past the 600 ms after which a successful save would have read again.
        c.clock.advance(1000);
        QTest::qWait(10);
        EXPECT_EQ(adminChannel().count("remoteInfo"), 0);
    }
}

TEST(RemoteSection, NewCodeAsksFirstAndDisconnectAllDoesNot)
{
    RemoteConsole c(true);
    // Cancel comes first and must leave the page ready for the second round, which opens the same
    // dialog again.
    for (const QString& press : {QStringLiteral("Cancel"), QStringLiteral("New code")}) {
        adminChannel().clear();
        ASSERT_TRUE(test::tapText(c.shell.get(), "New pairing code")) << test::visibleTexts(c.shell.get()).join("|").toStdString();
        QDialog* dialog = test::waitForDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(test::findByText(dialog, "Make a new pairing code?"));
        EXPECT_TRUE(test::findByText(dialog,
                                     "All paired remotes are disconnected and must pair again with the new code."));
        ASSERT_TRUE(test::tapText(dialog, press));
        QTest::qWait(30);
        // Cancel sends nothing. A new code is followed by a read at once: the fake clock has not
        // moved, so there is no pause as after the switch.
        EXPECT_EQ(adminChannel().names(),
                  press == "Cancel" ? QStringList() : QStringList({"remoteNewCode", "remoteInfo"}));
    }

    adminChannel().clear();
    ASSERT_TRUE(test::tapText(c.shell.get(), "Disconnect all remotes"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.message() == "All remotes were disconnected."; }, 2000));
    EXPECT_EQ(adminChannel().names(), QStringList({"remoteRevokeAll", "remoteInfo"}));
}

TEST(RemoteSection, FailedCommandsStopQuietly)
{
    RemoteConsole c(true);
    // Both commands fail, but the read must not even be tried once the disconnect has failed. Its
    // failure is there for the reload at the end.
    adminChannel().fail("remoteRevokeAll", CommandError("IO_ERROR", "No."));
    adminChannel().fail("remoteInfo", CommandError("IO_ERROR", "No."));
    adminChannel().clear();
    test::awaitTask(c.section()->disconnectAll());
    EXPECT_EQ(adminChannel().names(), QStringList({"remoteRevokeAll"}));
    // Unlike a failed save of the switch, a failed disconnect shows no message.
    EXPECT_EQ(c.message(), QString());
    // A failed reload keeps the info shown.
    test::awaitTask(c.section()->load());
    EXPECT_EQ(c.texts("pairingCode"), QStringList({"482913"}));
}

TEST(RemoteSection, LeavingDuringTheWaitEndsTheWork)
{
    RemoteConsole c(false);
    test::tap(c.section()->findChild<AdminSwitch*>());
    ASSERT_TRUE(QTest::qWaitFor([&] { return adminChannel().count("saveSettings") == 1; }, 2000));
    // Forgets the opening read, so a count above zero at the end can come only from work that went
    // on after leaving.
    adminChannel().clear();
    c.shell->selectSection(AdminSection::income);
    QTest::qWait(10);
    // Completes the pause that would have led to a read if the section were still shown.
    c.clock.advance(600);
    QTest::qWait(20);
    EXPECT_EQ(adminChannel().count("remoteInfo"), 0);
}

TEST(RemoteSection, Screenshot)
{
    RemoteConsole c(true);
    QTest::qWait(20);
    test::grabToPng(c.shell.get(), "admin_remote_1280x720");
    // The whole column, below the fold too.
    test::showAt(c.shell.get(), QSize(1280, 1500));
    // The taller window makes room for the part of the column that the first picture cuts off.
    test::grabToPng(c.shell.get(), "admin_remote_full");
}
