#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QTest>
#include <limits>

#include "core/kiosk_controller.h"
#include "core/settings.h"
#include "home/home_app.h"
#include "home/home_client.h"
#include "home/kiosk_root.h"
#include "home/passcode_gate.h"
#include "base/clock.h"
#include "home/passcode_lockout.h"
#include "support/async.h"
#include "support/screen_fixture.h"

using namespace melorun;
using test::awaitTask;

namespace {

// Timers run on this clock while it lives: the customer screen's controls
// stay shown however slowly a loaded machine runs the test.
struct FakeTime {
    FakeClock clock;
    FakeTime() { setCurrentClock(&clock); }
    ~FakeTime() { setCurrentClock(nullptr); }
};

// One real controller for the process: the customer screen's client is
// bound to its home channel on first use.
KioskController& controller()
{
    static KioskController* c = [] {
        test::prepareUi();
        ControllerOptions options;
        options.mediaOutput = false;
        auto* made = new KioskController(options);
        channelFactory() = controllerChannelFactory(made->homeChannel(), made->adminChannel());
        return made;
    }();
    return *c;
}

struct Kiosk {
    KioskController& c = controller();
    std::unique_ptr<KioskRoot> root;

    Kiosk()
    {
        c.setAdminOpen(false);
        c.setAdminRequested(false);
        KioskRootHost host(&c, [this](const QString& key, const QString& def) { return c.getString(key, def); },
                           builtInPasscode());
        host.keepLockoutIn(&c.settings(), [this] { c.storeSettings(); });
        root = std::make_unique<KioskRoot>(std::move(host), new test::FrameLayer());
        test::showAt(root.get(), QSize(1280, 720));
    }

    PasscodeGate* gate() const { return root->passcodeGate(); }
    // What the dots show: filled of total.
    std::pair<int, int> dots() const
    {
        return {int(gate()->state().typed().size()), int(gate()->state().passcode().size())};
    }
    QString errorLine() const { return test::findByName<QLabel>(gate(), "passcodeError")->text(); }

    void openGate()
    {
        c.setAdminRequested(true);
        QCoreApplication::processEvents();
    }
    void tapKeys(const QString& keys)
    {
        for (QChar k : keys)
            test::tap(test::findByName(gate(), k == '<' ? QString("passcodeKeyBackspace") : "passcodeKey" + QString(k)));
    }
    bool consoleShown() const { return root->adminConsole() && root->adminConsole()->isVisible(); }
};

// The keypad's places by Qt key with Num Lock off, digit by digit.
const Qt::Key kNumLockOffKeys[] = {Qt::Key_Insert, Qt::Key_End,   Qt::Key_Down, Qt::Key_PageDown, Qt::Key_Left,
                                   Qt::Key_Clear,  Qt::Key_Right, Qt::Key_Home, Qt::Key_Up,       Qt::Key_PageUp};

} // namespace

// The customer screen over a video picture before the operator does anything.
TEST(KioskRootLook, StandbyCustomerScreenOverVideo)
{
    Kiosk k;
    awaitTask(k.c.refreshWindows());
    ASSERT_TRUE(QTest::qWaitFor([] { return HomeClient::instance().state().hasPermission; }, 5000));
    EXPECT_EQ(HomeClient::instance().state().playerMode, PlayerMode::standby);
    EXPECT_EQ(k.root->homeApp()->windowTitle(), "Melorun Home");
    EXPECT_TRUE(HomeClient::instance().interactive());

    const QString path = test::grabToPng(k.root.get(), "customer_standby");
    const QImage shot(path);
    ASSERT_EQ(shot.size(), QSize(1280, 720));
    // The video shows through the customer screen: the frame's colour bars
    // are there at the bottom, undimmed.
    const QImage frame = test::testVideoFrame(QSize(1280, 720));
    EXPECT_EQ(shot.pixelColor(40, 700), frame.pixelColor(40, 700));
    EXPECT_EQ(shot.pixelColor(1240, 700), frame.pixelColor(1240, 700));
}

// The layers follow the two flags: customer only, + gate, + console, and back.
TEST(KioskRootLayers, GateThenConsoleThenBack)
{
    FakeTime time;
    Kiosk k;
    EXPECT_EQ(k.gate(), nullptr);
    EXPECT_EQ(k.root->adminConsole(), nullptr);

    // The customer screen's Admin button asks the controller for the console.
    test::tap(test::findByToolTip(k.root.get(), "Admin"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return k.gate() != nullptr; }, 5000));
    EXPECT_TRUE(k.c.adminRequested());
    EXPECT_FALSE(HomeClient::instance().interactive());
    EXPECT_TRUE(k.root->homeApp()->isVisible());  // still built under the gate

    k.tapKeys("12");
    EXPECT_EQ(k.dots(), std::make_pair(2, 4));
    const QString gateShot = test::grabToPng(k.root.get(), "passcode_gate");
    // The customer screen shows dimmed around the card.
    const QImage shot(gateShot);
    const QColor bar = test::testVideoFrame(QSize(1280, 720)).pixelColor(40, 700);
    const QColor dimmed = shot.pixelColor(40, 700);
    EXPECT_LT(dimmed.value(), bar.value() / 2 + 2);
    EXPECT_GT(dimmed.value(), 0);

    // Touches outside the card do nothing.
    QTest::mouseClick(k.gate(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(k.dots(), std::make_pair(2, 4));

    // Cancel: customer only again; the next opening starts afresh.
    ASSERT_TRUE(test::tapText(k.gate(), "Cancel"));
    EXPECT_FALSE(k.c.adminRequested());
    EXPECT_TRUE(HomeClient::instance().interactive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return k.gate() == nullptr; }, 1000));
    k.openGate();
    ASSERT_NE(k.gate(), nullptr);
    EXPECT_EQ(k.dots(), std::make_pair(0, 4));

    // Escape on the keyboard cancels too; Enter does nothing.
    test::pressKey(k.root.get(), Qt::Key_Return);
    EXPECT_TRUE(k.c.adminRequested());
    test::pressKey(k.root.get(), Qt::Key_Escape);
    EXPECT_FALSE(k.c.adminRequested());

    // The console stays until it is closed, then the customer screen is back.
    k.openGate();
    k.tapKeys(builtInPasscode());
    EXPECT_TRUE(k.c.adminOpen());
    EXPECT_FALSE(k.c.adminRequested());
    EXPECT_TRUE(k.consoleShown());
    EXPECT_FALSE(HomeClient::instance().interactive());
    test::grabToPng(k.root.get(), "admin_placeholder");
    k.c.setAdminOpen(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(k.consoleShown());
    EXPECT_TRUE(HomeClient::instance().interactive());
}

// The passcode opens the console whichever way it is typed: the gate's keys,
// the numeric keypad with Num Lock on or off, or the main keyboard's digits.
TEST(PasscodeGateTyping, EveryWayOfTypingOpensTheConsole)
{
    Kiosk k;
    const QString code = builtInPasscode();
    struct Way {
        const char* label;
        std::function<void(int digit)> type;
    };
    const Way ways[] = {
        {"gate keys", [&](int d) { k.tapKeys(QString::number(d)); }},
        {"keypad, Num Lock on", [&](int d) { test::pressKey(k.root.get(), Qt::Key(Qt::Key_0 + d), Qt::KeypadModifier); }},
        {"keypad, Num Lock off", [&](int d) { test::pressKey(k.root.get(), kNumLockOffKeys[d], Qt::KeypadModifier); }},
        {"main keyboard", [&](int d) { test::pressKey(k.root.get(), Qt::Key(Qt::Key_0 + d)); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.label);
        k.openGate();
        ASSERT_NE(k.gate(), nullptr);
        for (int i = 0; i < code.size(); ++i) {
            EXPECT_FALSE(k.c.adminOpen());
            way.type(code[i].digitValue());
        }
        EXPECT_TRUE(k.c.adminOpen());
        EXPECT_FALSE(k.c.adminRequested());
        EXPECT_TRUE(k.consoleShown());
        k.c.setAdminOpen(false);  // what "closeAdmin" does
        QCoreApplication::processEvents();
    }
    // Arrows of the main keyboard are not keypad digits.
    k.openGate();
    test::pressKey(k.root.get(), Qt::Key_End);
    test::pressKey(k.root.get(), Qt::Key_Left);
    EXPECT_EQ(k.dots().first, 0);
}

// A wrong passcode: the error under the dots, the dots emptied; the next key
// clears the error.
TEST(PasscodeGateTyping, WrongPasscodeShowsTheErrorAndClears)
{
    Kiosk k;
    k.openGate();
    const QString code = builtInPasscode();
    QString wrong = code;
    wrong[3] = QChar('0' + (code[3].digitValue() + 1) % 10);

    k.tapKeys(wrong.left(3));
    EXPECT_EQ(k.dots(), std::make_pair(3, 4));
    k.tapKeys(wrong.mid(3));
    EXPECT_FALSE(k.c.adminOpen());
    EXPECT_EQ(k.dots(), std::make_pair(0, 4));
    EXPECT_EQ(k.errorLine(), "Wrong passcode. Try again.");
    test::grabToPng(k.root.get(), "passcode_gate_error");

    // Backspace with nothing typed only clears the error.
    k.tapKeys("<");
    EXPECT_EQ(k.errorLine(), "");
    EXPECT_EQ(k.dots(), std::make_pair(0, 4));

    // Wrong again from the keyboard; then a digit clears it and fills the first dot.
    for (QChar d : wrong)
        test::pressKey(k.root.get(), Qt::Key(Qt::Key_0 + d.digitValue()), Qt::KeypadModifier);
    EXPECT_EQ(k.errorLine(), "Wrong passcode. Try again.");
    k.tapKeys(code.left(1));
    EXPECT_EQ(k.errorLine(), "");
    EXPECT_EQ(k.dots(), std::make_pair(1, 4));

    // Backspace on the keyboard takes one digit back; the right code still opens.
    test::pressKey(k.root.get(), Qt::Key_Backspace);
    EXPECT_EQ(k.dots(), std::make_pair(0, 4));
    k.tapKeys(code);
    EXPECT_TRUE(k.c.adminOpen());
}

// The passcode is the setting "adminPassword", else the built-in one.
TEST(PasscodeGateTyping, PasscodeComesFromTheSettings)
{
    Kiosk k;
    k.c.settings().set("adminPassword", "90817263");
    k.openGate();
    EXPECT_EQ(k.dots(), std::make_pair(0, 8));
    k.tapKeys(builtInPasscode());
    EXPECT_FALSE(k.c.adminOpen());
    EXPECT_EQ(k.dots(), std::make_pair(4, 8));
    k.tapKeys("<<<<90817263");
    EXPECT_TRUE(k.c.adminOpen());

    k.c.setAdminOpen(false);
    k.c.settings().set("adminPassword", QVariant());
    k.openGate();
    EXPECT_EQ(k.gate()->state().passcode(), builtInPasscode());
    k.tapKeys(builtInPasscode());
    EXPECT_TRUE(k.c.adminOpen());
}

// The wait earned by wrong passcodes in a row: none for the first four, 30 s
// at the fifth, doubling after each further one, never over 15 minutes.
TEST(PasscodeLockoutRule, WaitDoublesUpToFifteenMinutes)
{
    const struct {
        qint64 failures;
        qint64 waitMs;
    } rows[] = {{0, 0}, {4, 0}, {5, 30'000}, {6, 60'000}, {7, 120'000}, {9, 480'000}, {10, 900'000}, {40, 900'000}};
    for (const auto& row : rows)
        EXPECT_EQ(PasscodeLockout::waitAfter(row.failures), row.waitMs) << row.failures;

    // A clock set back, or a hand-edited end far away, waits no longer than the count earns.
    PasscodeLockout far({5, 10'000'000'000}, {});
    EXPECT_EQ(far.remainingMs(1'000), 30'000);
}

namespace {

QString wrongOf(const QString& code)
{
    QString wrong = code;
    wrong[0] = QChar('0' + (code[0].digitValue() + 1) % 10);
    return wrong;
}

} // namespace

// Five wrong passcodes refuse input for 30 s, even the right one; after the
// wait one more wrong passcode earns 60 s; the right one afterwards opens and
// starts the count again.
TEST(PasscodeGateLockout, WrongPasscodesEarnAGrowingWait)
{
    FakeTime time;
    Kiosk k;
    k.c.settings().set("adminPassword", QVariant());
    const QString code = builtInPasscode();
    const QString wrong = wrongOf(code);
    k.openGate();
    for (int i = 0; i < 4; ++i) {
        k.tapKeys(wrong);
        EXPECT_EQ(k.errorLine(), "Wrong passcode. Try again.") << i;
    }
    k.tapKeys(wrong);
    EXPECT_EQ(k.errorLine(), "Too many wrong passcodes. Try again in 30 s.");
    test::grabToPng(k.root.get(), "passcode_gate_wait");

    // Digits during the wait are dropped, the right passcode too.
    k.tapKeys(code);
    test::pressKey(k.root.get(), Qt::Key(Qt::Key_0 + code[0].digitValue()));
    EXPECT_FALSE(k.c.adminOpen());
    EXPECT_EQ(k.dots().first, 0);
    time.clock.advance(10'000);
    EXPECT_EQ(k.errorLine(), "Too many wrong passcodes. Try again in 20 s.");
    time.clock.advance(20'000);
    EXPECT_EQ(k.errorLine(), "");

    k.tapKeys(wrong);
    EXPECT_EQ(k.errorLine(), "Too many wrong passcodes. Try again in 60 s.");
    time.clock.advance(59'000);
    k.tapKeys(code);
    EXPECT_FALSE(k.c.adminOpen());
    time.clock.advance(1'000);
    k.tapKeys(code);
    EXPECT_TRUE(k.c.adminOpen());
    EXPECT_EQ(k.c.getInt(PasscodeLockout::failuresKey(), -1), 0);

    // Counted from nothing again: four wrong ones are only wrong.
    k.c.setAdminOpen(false);
    k.openGate();
    for (int i = 0; i < 4; ++i)
        k.tapKeys(wrong);
    EXPECT_EQ(k.errorLine(), "Wrong passcode. Try again.");
    k.tapKeys(code);
    EXPECT_TRUE(k.c.adminOpen());
    k.c.setAdminOpen(false);
    QCoreApplication::processEvents();
}

// The count and the wait outlive the gate and the program: cancelling and
// reopening, or a new start reading settings.json, still waits.
TEST(PasscodeGateLockout, WaitSurvivesReopeningAndRestart)
{
    FakeTime time;
    Kiosk k;
    // Stored, as the gate's count is written with the settings.
    k.c.settings().set("adminPassword", builtInPasscode());
    const QString code = builtInPasscode();
    k.openGate();
    for (int i = 0; i < 5; ++i)
        k.tapKeys(wrongOf(code));
    test::pressKey(k.root.get(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(k.gate(), nullptr);

    time.clock.advance(5'000);
    k.openGate();
    EXPECT_EQ(k.errorLine(), "Too many wrong passcodes. Try again in 25 s.");
    k.tapKeys(code);
    EXPECT_FALSE(k.c.adminOpen());
    test::pressKey(k.root.get(), Qt::Key_Escape);
    QCoreApplication::processEvents();

    // A restart: the settings as the next start reads them.
    SettingsStore restarted;
    restarted.loadFrom(KioskController::settingsFile());
    PasscodeGateState gate(code, [] {}, [] {},
                           PasscodeLockout({restarted.getInt(PasscodeLockout::failuresKey()),
                                            restarted.getInt(PasscodeLockout::lockedUntilKey())},
                                           {}));
    EXPECT_EQ(gate.error(), "Too many wrong passcodes. Try again in 25 s.");
    for (QChar d : code)
        gate.pressKey(QString(d));
    EXPECT_EQ(gate.typed(), "");

    // After the wait the right passcode opens and clears what was kept.
    time.clock.advance(25'000);
    k.openGate();
    EXPECT_EQ(k.errorLine(), "");
    k.tapKeys(code);
    EXPECT_TRUE(k.c.adminOpen());
    SettingsStore after;
    after.loadFrom(KioskController::settingsFile());
    EXPECT_EQ(after.getInt(PasscodeLockout::failuresKey(), -1), 0);
    EXPECT_EQ(after.getInt(PasscodeLockout::lockedUntilKey(), -1), 0);
    k.c.setAdminOpen(false);
    QCoreApplication::processEvents();
}

// A kept wait further ahead than its count earns (what a clock set back during
// a wait leaves, or a damaged record) runs out after the earned wait from the
// first look at it; the text and the refusal follow the same time.
TEST(PasscodeGateLockout, AKeptWaitLastsNoLongerThanItsCountEarns)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    const struct {
        const char* what;
        qint64 failures;
        qint64 lockedUntilAheadMs; // kMax: the largest value itself, not a time ahead
        qint64 opensAfterMs;
    } rows[] = {
        {"5 failures, 10 minutes ahead", 5, 10 * 60'000, 30'000},
        {"the largest values", kMax, kMax, 15 * 60'000},
        {"5 failures, the largest end", 5, kMax, 30'000},
        {"10 failures, 10 minutes ahead: within what they earn", 10, 10 * 60'000, 10 * 60'000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FakeTime time;
        Kiosk k;
        k.c.settings().set("adminPassword", QVariant());
        const QString code = builtInPasscode();
        const qint64 now = time.clock.now().toMSecsSinceEpoch();
        k.c.settings().set(PasscodeLockout::failuresKey(), row.failures);
        k.c.settings().set(PasscodeLockout::lockedUntilKey(),
                           row.lockedUntilAheadMs == kMax ? kMax : now + row.lockedUntilAheadMs);
        k.openGate();
        EXPECT_EQ(k.errorLine(), PasscodeLockout::waitText(row.opensAfterMs));

        time.clock.advance(row.opensAfterMs - 1'000);
        EXPECT_EQ(k.errorLine(), "Too many wrong passcodes. Try again in 1 s.");
        k.tapKeys(code);
        EXPECT_FALSE(k.c.adminOpen());
        // Reopening reads the kept record again: the wait does not start over.
        test::pressKey(k.root.get(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        k.openGate();
        EXPECT_EQ(k.errorLine(), "Too many wrong passcodes. Try again in 1 s.");

        time.clock.advance(1'000);
        k.tapKeys(code);
        EXPECT_TRUE(k.c.adminOpen());
        EXPECT_EQ(k.c.getInt(PasscodeLockout::lockedUntilKey(), -1), 0);
        k.c.setAdminOpen(false);
        QCoreApplication::processEvents();
    }
}
