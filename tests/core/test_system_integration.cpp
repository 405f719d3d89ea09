/*
 * Drives the kiosk's dealings with the operating system (shutdown, autostart and window state) at
 * two levels. The plain argument and notice builders are compared with literal tables. The
 * controller tests build a SystemKiosk, move its fake clock, then read the calls that the fake
 * platform recorded. The Linux autostart and power classes are run for real against the sandbox's
 * folders and PATH. Settings file, current clock, log sink and PATH are shared by the whole
 * process, so tests that change the last three put them back.
 */
#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/data_folders.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/kiosk_controller.h"
#include "platform/system_integration.h"
#include "support/async.h"
#include "support/controller_probe.h"
#include "support/fake_platform.h"
#include "support/sandbox.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

using namespace melorun;
using test::awaitTask;

namespace {
// Clock and platform are declared ahead of the controller, so they exist before it and are
// destroyed after it.
struct SystemKiosk {
    FakeClock clock;
    test::FakePlatform platform;
    std::unique_ptr<KioskController> c;

    explicit SystemKiosk(const QByteArray& settings)
    {
        // The settings and the clock must be in place before the controller is built, because the
        // tests expect its startup to follow them.
        writeFileAtomically(appDataFolder() + "/settings.json", settings);
        setCurrentClock(&clock);
        ControllerOptions o;
        o.mediaOutput = false;
        c = std::make_unique<KioskController>(o);
        // Lets work queued during construction run, so a test can check startup calls without
        // moving the clock.
        test::spin(20);
    }
    ~SystemKiosk()
    {
        // The controller goes first, while the clock is still installed; then the global pointer
        // is cleared before the clock member it points to dies.
        c.reset();
        setCurrentClock(nullptr);
    }
    // Moves the clock and lets the resumed work run.
    void advance(qint64 ms)
    {
        clock.advance(ms);
        test::spin(20);
    }
    // Returns the recorded calls that start with the prefix, oldest first, so exact list
    // comparisons also check the order.
    QStringList calls(const QString& prefix) const
    {
        QStringList out;
        for (const QString& c : platform.log->calls)
            if (c.startsWith(prefix))
                out << c;
        return out;
    }
};
} // namespace

TEST(SystemCommands, WindowsAndLinuxArgumentLists)
{
    const QString run = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    struct Case { QStringList got, expected; };
    // Windows takes the delay in seconds as given. Linux rounds it up to whole minutes: 5 and 60
    // give +1, 61 gives +2. An action other than "restart" falls back to shutdown. The registry
    // value keeps quotes around the program path.
    const Case cases[] = {
        {windowsRegAddArguments("C:\\Kiosk\\melorun.exe"),
         {"add", run, "/v", "Melorun", "/t", "REG_SZ", "/d", "\"C:\\Kiosk\\melorun.exe\"", "/f"}},
        {windowsRegDeleteArguments(), {"delete", run, "/v", "Melorun", "/f"}},
        {windowsRegQueryArguments(), {"query", run, "/v", "Melorun"}},
        {windowsShutdownArguments("restart", 5, "Melorun"), {"/r", "/t", "5", "/c", "Melorun"}},
        {windowsShutdownArguments("shutdown", 60, "bye"), {"/s", "/t", "60", "/c", "bye"}},
        {windowsShutdownArguments("anything", 5, "x"), {"/s", "/t", "5", "/c", "x"}},
        {windowsShutdownCancelArguments(), {"/a"}},
        {linuxShutdownArguments("restart", 5, "Melorun"), {"-r", "+1", "Melorun"}},
        {linuxShutdownArguments("shutdown", 60, "bye"), {"-P", "+1", "bye"}},
        {linuxShutdownArguments("shutdown", 61, "bye"), {"-P", "+2", "bye"}},
        {linuxShutdownCancelArguments(), {"-c"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(IdleShutdown, ShutsDownAfterTheIdleMinutesAndCancelsWhenASongArrives)
{
    SystemKiosk k(R"({"idleShutdown":true,"idleShutdownMinutes":1})");
    ControllerProbe::waitForStartupScan(*k.c);
    ControllerProbe::setLocalSongs(*k.c, {LocalSong{7, "/s/a.kar", "a.kar", "A", "", "", "", false, 1, false}});
    // Half of the one idle minute: nothing may happen at 30 s, and the next step brings the total
    // to 60 s.
    k.advance(30000);
    EXPECT_TRUE(k.calls("power").isEmpty());
    k.advance(30000); // a whole minute idle at the second check
    EXPECT_EQ(k.calls("power"), QStringList{"power shutdown 60 Melorun: no songs played for 1 minutes. Shutting down."});
    k.advance(30000); // still idle: no second shutdown
    EXPECT_EQ(k.calls("power").size(), 1);
    // Queues song 7, the id given to the local song above; the next 30 s step must then produce
    // exactly one cancel.
    awaitTask(k.c->homeChannel()->invoke("insertSelected", QVariantMap{{"songIds", QVariantList{7}}}));
    k.advance(30000);
    EXPECT_EQ(k.calls("power").last(), "power cancel");
    EXPECT_EQ(k.calls("power").size(), 2);
}

TEST(IdleShutdown, MinutesAreClamped)
{
    struct Case { int stored; int effective; };
    // Each case gets a new kiosk, so its idle time starts from zero. A stored 0 acts as 1 minute
    // and 9999 as 5000.
    for (const Case c : {Case{0, 1}, Case{9999, 5000}}) {
        SystemKiosk k(QStringLiteral(R"({"idleShutdown":true,"idleShutdownMinutes":%1})").arg(c.stored).toUtf8());
        // Stops 30 s short of the limit: 30000 ms for 1 minute, 299970000 ms for 5000.
        k.advance(qint64(c.effective) * 60000 - 30000);
        EXPECT_TRUE(k.calls("power").isEmpty()) << c.stored;
        k.advance(30000);
        // Stops the test here on an empty list, since first() below needs an element.
        ASSERT_EQ(k.calls("power").size(), 1) << c.stored;
        EXPECT_TRUE(k.calls("power").first().contains(QString("for %1 minutes").arg(c.effective)));
    }
}

TEST(Fullscreen, AppliedAfterTheFirstDelayAndUndoneInReverse)
{
    {
        // The inner block destroys this kiosk before the next one installs its own clock and
        // rewrites the settings file.
        SystemKiosk k(R"({"fullscreen":false})");
        k.advance(5000);
        EXPECT_TRUE(k.calls("window").isEmpty());
    }
    SystemKiosk k(R"({"fullscreen":true})");
    // 1499 ms is one short of the 1500 ms delay, so the window must still be untouched.
    k.advance(1499);
    EXPECT_TRUE(k.calls("window").isEmpty());
    k.advance(1);
    EXPECT_EQ(k.calls("window"), (QStringList{"window on-top on", "window fullscreen on", "window show", "window focus"}));
    // Drops the calls made on entering full screen, leaving only those of the undo to compare.
    k.platform.log->calls.clear();
    k.c->settings().set("fullscreen", false);
    k.c->applyPlayerSettings();
    test::spin(20);
    // Full screen ends before on-top does, the opposite of the order they were applied in; show
    // and focus have no counterpart.
    EXPECT_EQ(k.calls("window"), (QStringList{"window fullscreen off", "window on-top off"}));
}

TEST(Fullscreen, AFailingWindowIsLogged)
{
    QStringList lines;
    // The sink holds a reference to the local list, so it has to be removed before the test
    // returns.
    setLogSink([&](const QString& l) { lines << l; });
    SystemKiosk k(R"({"fullscreen":true})");
    // Set after startup but before the 1500 ms delay ends, so the full-screen attempt meets the
    // failure.
    k.platform.log->fail = true;
    k.advance(1500);
    setLogSink({});
    EXPECT_TRUE(lines.filter("fullscreen failed: ").size() == 1) << lines.join("|").toStdString();
}

TEST(StartOnBoot, RunsOnEveryApplyWithTheProgramPath)
{
    SystemKiosk k(R"({"startOnBoot":true})");
    // No clock step is needed: the call is already recorded when the constructor returns.
    EXPECT_EQ(k.calls("autostart"), QStringList{"autostart on " + QCoreApplication::applicationFilePath()});
}

TEST(StartOnBoot, LinuxAutostartEntryIsWrittenAndRemoved)
{
    SystemAutostart autostart;
    const QString file = linuxAutostartFile();
    EXPECT_EQ(file, qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/melorun.desktop");
    awaitTask(autostart.apply(true, "/opt/melo run/bin/melorun"));
    ASSERT_TRUE(QFile::exists(file));
    // The path contains a space, so the Exec value must be quoted to stay one argument.
    EXPECT_TRUE(readWholeFile(file).contains("Exec=\"/opt/melo run/bin/melorun\"\n"));
    EXPECT_TRUE(awaitTask(autostart.isRegistered()));
    EXPECT_TRUE(awaitTask(isStartOnBootRegistered()));
    awaitTask(autostart.apply(false, "/opt/melo run/bin/melorun"));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(awaitTask(autostart.isRegistered()));
    // In this raw literal both backslashes are real characters. Exec quoting puts one before the
    // quote and the dollar sign, and desktop entry strings need each backslash doubled.
    EXPECT_TRUE(linuxAutostartEntry("/a\"b$c").contains(R"(Exec="/a\\"b\\$c")"));
}

TEST(PowerActions, LinuxShutdownRunsTheCommandFoundOnPath)
{
    // The test sandbox puts a recording stand-in for shutdown first on PATH.
    SystemPowerControl power;
    awaitTask(power.powerAction("restart", 5, "Melorun"));
    awaitTask(power.cancelShutdown());
    EXPECT_EQ(test::Sandbox::instance()->recordedCommands(), (QStringList{"shutdown -r +1 Melorun", "shutdown -c"}));

    // A shutdown that refuses (not allowed, say) fails the action, so
    // Melorun does not close for a restart that will never come.
    QTemporaryDir refusing;
    // The file has to be named shutdown, as the command is looked up by that name on PATH.
    QFile script(refusing.filePath("shutdown"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"Access denied\" >&2\nexit 1\n");
    script.close();
    // Without the execute permission the PATH lookup would pass over this script.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // The refusing folder goes in front to win the lookup; the old entries stay behind it.
    qputenv("PATH", refusing.path().toUtf8() + ":" + path);
    EXPECT_THROW(awaitTask(power.powerAction("shutdown", 5, "Melorun")), StateError);
    // EXPECT_THROW does not end the test when it fails, so PATH is restored either way.
    qputenv("PATH", path);
}

// What the operator reads before a restart or shutdown says what the system
// will do: Windows closes the programs after a few seconds; Linux's shutdown
// takes whole minutes, and Melorun closes as soon as it is scheduled.
TEST(PowerActions, TheNoticeSaysWhatThisSystemDoes)
{
    struct Case {
        QString got, expected;
    };
    // The Windows text is the same for both actions. The Linux text names the action and rounds
    // the delay up, so 61 seconds reads as 2 minutes.
    const Case cases[] = {
        {windowsPowerActionNotice("restart", 5), "Melorun will close and the computer will do this in a few seconds."},
        {windowsPowerActionNotice("shutdown", 5), "Melorun will close and the computer will do this in a few seconds."},
        {linuxPowerActionNotice("restart", 5), "Melorun closes now; the computer will restart in about a minute."},
        {linuxPowerActionNotice("shutdown", 5), "Melorun closes now; the computer will shut down in about a minute."},
        {linuxPowerActionNotice("anything", 60), "Melorun closes now; the computer will shut down in about a minute."},
        {linuxPowerActionNotice("restart", 61), "Melorun closes now; the computer will restart in about 2 minutes."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
#ifdef Q_OS_WIN
    EXPECT_EQ(powerActionNotice("restart"), windowsPowerActionNotice("restart", kPowerActionDelaySeconds));
#else
    // The general function takes no delay, so it must agree with the Linux text for the shared
    // delay constant.
    EXPECT_EQ(powerActionNotice("restart"), linuxPowerActionNotice("restart", kPowerActionDelaySeconds));
#endif
}
