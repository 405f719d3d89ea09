// Full screen on an X display without a window manager, as a kiosk session
// starts the program: nobody answers the window's full-screen request there,
// so the window must cover the screen by itself. The geometry is read from
// the X server. Runs where Xvfb is installed; skipped elsewhere.
#include "bare_display.h"

#include "base/data_folders.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using melorun::test::BareDisplay;

namespace {

const QRect kWindowed(10, 10, 1280, 720);

// The program on the bare display, with its output read as it comes.
class ProgramOnDisplay {
public:
    ProgramOnDisplay(const QString& program, const BareDisplay& display, const QStringList& environment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display.name());
        env.remove("QT_SCALE_FACTOR");
        env.remove("WAYLAND_DISPLAY");
        // A bare session has no message bus; the program must not look for
        // (or start) the one of the machine the test runs on.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", "disabled:");
        for (const QString& setting : environment)
            env.insert(setting.section('=', 0, 0), setting.section('=', 1));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setWorkingDirectory(m_elsewhere.path());
        m_process.start(program);
    }
    ~ProgramOnDisplay()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Waits for an event line {"event": name, ...} after those already taken.
    QJsonObject waitForEvent(const QString& name, int timeoutMs = 30000)
    {
        QJsonObject found;
        (void)QTest::qWaitFor(
            [&] {
                m_output += m_process.readAllStandardOutput();
                qsizetype end;
                while ((end = m_output.indexOf('\n', m_read)) >= 0) {
                    const QJsonDocument line = QJsonDocument::fromJson(m_output.mid(m_read, end - m_read));
                    m_read = end + 1;
                    if (line.isObject() && line.object().value("event").toString() == name) {
                        found = line.object();
                        return true;
                    }
                }
                return m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return found;
    }
    void send(const QByteArray& line) { m_process.write(line + '\n'); }
    QProcess& process() { return m_process; }
    QString output()
    {
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output);
    }

private:
    QTemporaryDir m_elsewhere;
    QProcess m_process;
    QByteArray m_output;
    qsizetype m_read = 0;
};

// Waits until the X server shows the window at `expected`; the last
// geometry seen otherwise.
std::optional<QRect> waitForGeometry(const BareDisplay& display, const QRect& expected)
{
    std::optional<QRect> seen;
    (void)QTest::qWaitFor(
        [&] {
            seen = display.windowGeometry("Melorun");
            return seen == expected;
        },
        30000);
    return seen;
}

std::string text(const std::optional<QRect>& r)
{
    if (!r)
        return "no window";
    return QStringLiteral("%1,%2 %3x%4").arg(r->x()).arg(r->y()).arg(r->width()).arg(r->height()).toStdString();
}

} // namespace

// The host window and the window control the application uses: full screen
// covers the screen exactly; leaving it puts the window back at its place,
// or over the whole screen when that place does not fit on it.
TEST(BareDisplay, FullScreenCoversTheScreenAndLeavingItGoesBack)
{
    if (!BareDisplay::available())
        GTEST_SKIP() << "Xvfb is not installed";
    struct Case {
        QSize screen;
        QRect opened;  // where the window first shows
        QRect left;    // where it goes when it leaves full screen
    };
    const Case cases[] = {
        {{1920, 1080}, kWindowed, kWindowed},
        {{1280, 720}, kWindowed, {0, 0, 1280, 720}},
    };
    QTemporaryDir folder;
    const QString program = folder.filePath("melorun");
    ASSERT_TRUE(QFile::copy(MELORUN_HOST_PROGRAM, program));
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir(folder.path()).mkpath("data");
    ASSERT_TRUE(QFile::copy(MELORUN_STUB_MODULE, folder.filePath("data/libapp.so")));

    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.screen.width()).arg(c.screen.height()).toStdString());
        const BareDisplay display(c.screen);
        ASSERT_TRUE(display.running()) << display.error().toStdString();
        const QRect screen(QPoint(0, 0), c.screen);
        ProgramOnDisplay run(program, display, {"MELORUN_STUB_STEPS=stdin"});
        ASSERT_FALSE(run.waitForEvent("ready").isEmpty()) << run.output().toStdString();
        EXPECT_EQ(waitForGeometry(display, c.opened), c.opened) << text(waitForGeometry(display, c.opened));

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            run.send("enter");
            ASSERT_FALSE(run.waitForEvent("step").isEmpty()) << run.output().toStdString();
            const auto full = waitForGeometry(display, screen);
            EXPECT_EQ(full, screen) << text(full);
            run.send("leave");
            ASSERT_FALSE(run.waitForEvent("step").isEmpty()) << run.output().toStdString();
            const auto left = waitForGeometry(display, c.left);
            EXPECT_EQ(left, c.left) << text(left);
        }

        run.send("close");
        ASSERT_TRUE(run.process().waitForFinished(30000));
        EXPECT_EQ(run.process().exitCode(), 0) << run.output().toStdString();
    }
}

// The kiosk itself, started with its full-screen setting on, covers the
// whole screen a moment after it starts.
TEST(BareDisplay, TheKioskStartedInFullScreenCoversTheScreen)
{
    if (!BareDisplay::available())
        GTEST_SKIP() << "Xvfb is not installed";
    // The program's own data folder: settings.json with full screen on.
    const QString settings = melorun::appDataFolder() + "/settings.json";
    QDir().mkpath(melorun::appDataFolder());
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"fullscreen":true})");
    }
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        BareDisplay display(size);
        ASSERT_TRUE(display.running()) << display.error().toStdString();
        ProgramOnDisplay run(MELORUN_HOST_PROGRAM, display);
        const QRect screen(QPoint(0, 0), size);
        const auto full = waitForGeometry(display, screen);
        EXPECT_EQ(full, screen) << text(full) << " on " << display.name().toStdString() << "\n"
                                << run.output().toStdString() << "\nX server: " << display.serverOutput().toStdString();
    }
    // The sandbox's stand-ins record any power or autostart command: none ran.
    for (const QString& command : melorun::test::Sandbox::instance()->recordedCommands())
        EXPECT_FALSE(command.startsWith("shutdown") || command.startsWith("systemctl") ||
                     command.startsWith("reboot") || command.startsWith("poweroff"))
            << command.toStdString();
    QFile::remove(settings);
}
