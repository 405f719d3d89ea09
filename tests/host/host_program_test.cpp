// The host program run as the operator runs it: copied with a stand-in module
// into a folder of its own (X/melorun, X/data/libapp.so), started offscreen
// from another working directory, and judged by its exit code and by what the
// module reports on standard output.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The defaults describe a failure, so a result that was never filled in cannot pass for a normal
// exit with code 0.
struct ProgramRun {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString output;
    QList<QJsonObject> events;

    // Gives the position of the first such event at or after `from`, or -1. Positions follow the
    // order of the output lines, so comparing two of them tells which event was reported first.
    int indexOf(const QString& event, int from = 0) const
    {
        for (int i = from; i < events.size(); ++i) {
            if (events[i].value("event").toString() == event)
                return i;
        }
        return -1;
    }
    // A missing event gives an empty object, whose values read as 0, false or an empty string;
    // check isEmpty() before trusting such a value.
    QJsonObject first(const QString& event) const
    {
        const int i = indexOf(event);
        return i < 0 ? QJsonObject() : events[i];
    }
};

// A program folder holding a copy of the host and, when given, a module.
class ProgramFolder {
public:
    // An empty module path still creates the data folder but leaves it without a module.
    explicit ProgramFolder(const QString& module)
    {
        const QString program = m_dir.filePath("melorun");
        EXPECT_TRUE(QFile::copy(MELORUN_HOST_PROGRAM, program));
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir(m_dir.path()).mkpath("data");
        if (!module.isEmpty()) {
            EXPECT_TRUE(QFile::copy(module, m_dir.filePath("data/libapp.so")));
        }
    }

    // Blocks until the program ends by itself, for at most 60 seconds, and then turns its output
    // into events.
    ProgramRun run(const QStringList& arguments = {}, const QStringList& environment = {},
            const QString& workingDirectory = QString()) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // A scale set on the test machine would change the native sizes. It is removed before the
        // loop below, so a case can still set its own.
        env.remove("QT_SCALE_FACTOR");
        // Splits at the first equals sign only: "QT_SCALE_FACTOR=1.5" gives that name and "1.5",
        // and a value may itself contain further equals signs.
        for (const QString& setting : environment)
            env.insert(setting.section('=', 0, 0), setting.section('=', 1));
        process.setProcessEnvironment(env);
        // The default is an empty folder apart from the program's, so nothing can be found through
        // a relative path by accident.
        process.setWorkingDirectory(workingDirectory.isEmpty() ? m_elsewhere.path() : workingDirectory);
        process.start(m_dir.filePath("melorun"), arguments);
        ProgramRun result;
        // After a timeout the process is killed and waited for, so its status and output can still
        // be collected. ADD_FAILURE marks the test as failed without leaving this function.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "the host program did not end";
        }
        result.exitCode = process.exitCode();
        result.exitStatus = process.exitStatus();
        result.output = QString::fromUtf8(process.readAllStandardOutput());
        for (const QString& line : result.output.split('\n', Qt::SkipEmptyParts)) {
            // Lines that are not JSON objects make no event but stay in the output, where the
            // failure messages and text checks find them.
            const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8());
            if (doc.isObject())
                result.events.append(doc.object());
        }
        return result;
    }

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_elsewhere;
};

} // namespace

TEST(HostProgram, StartsTheModuleHiddenShowsAfterTheFirstFrameAndExitsZeroWhenClosed)
{
    const ProgramFolder folder(MELORUN_STUB_MODULE);
    // The two escaped bytes are the UTF-8 form of one letter, á, so this also checks that a
    // non-ASCII argument arrives whole.
    const ProgramRun run = folder.run({"--plain", QString::fromUtf8("S\xc3\xa1ng")});
    // Checked first because an exit code means nothing after a crash.
    ASSERT_EQ(run.exitStatus, QProcess::NormalExit) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();

    // The plug-ins are registered before the entry point runs, in their order;
    // the entry point gets the arguments and finds the window still hidden.
    const QJsonObject main = run.first("main");
    ASSERT_FALSE(main.isEmpty()) << run.output.toStdString();
    EXPECT_EQ(main.value("kinds").toArray(),
              QJsonArray({"file-dialogs", "serial-port", "media-libraries", "media-video-output", "pdf-printing",
                          "screen-info", "window-management"}));
    EXPECT_EQ(main.value("arguments").toArray(), QJsonArray({"--plain", QString::fromUtf8("S\xc3\xa1ng")}));
    EXPECT_FALSE(main.value("windowVisible").toBool());

    // The first frame is drawn while the window is hidden; it shows after.
    const int firstPaint = run.indexOf("paint");
    const int shown = run.indexOf("shown");
    ASSERT_GE(firstPaint, 0) << run.output.toStdString();
    // This also catches a window that never showed: its index would be -1, which is not greater
    // than firstPaint.
    ASSERT_GT(shown, firstPaint) << run.output.toStdString();
    EXPECT_FALSE(run.events[firstPaint].value("windowVisible").toBool());
    EXPECT_EQ(run.events[shown].value("title").toString(), "Melorun");
    EXPECT_EQ(run.indexOf("shown", shown + 1), -1) << "the window shows once";
    // The first paint happened while hidden, so a later one is needed to prove that drawing goes
    // on in the visible window.
    const int paintShown = run.indexOf("paint", shown);
    ASSERT_GT(paintShown, shown);
    EXPECT_TRUE(run.events[paintShown].value("windowVisible").toBool());

    const QJsonObject window = run.first("window");
    EXPECT_EQ(window.value("title").toString(), "Melorun");
    EXPECT_EQ(window.value("applicationName").toString(), "Melorun");
    EXPECT_EQ(window.value("applicationVersion").toString(), "1.0.0");
    EXPECT_TRUE(window.value("rootFillsWindow").toBool());
    EXPECT_TRUE(window.value("rootHasFocus").toBool());
}

TEST(HostProgram, PlacesTheWindowInLogicalPixelsScaledByTheDevicePixelRatio)
{
    // The logical place stays 10,10 1280x720 at either scale, and the native values are that times
    // the ratio: at 1.5, 10 becomes 15, 1280 becomes 1920 and 720 becomes 1080.
    struct Case {
        QString scale;
        double ratio;
        int nativeX, nativeY, nativeWidth, nativeHeight;
    };
    const ProgramFolder folder(MELORUN_STUB_MODULE);
    for (const Case& c : {Case{"1", 1.0, 10, 10, 1280, 720}, Case{"1.5", 1.5, 15, 15, 1920, 1080}}) {
        SCOPED_TRACE(c.scale.toStdString());
        const ProgramRun run = folder.run({}, {"QT_SCALE_FACTOR=" + c.scale});
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        const QJsonObject window = run.first("window");
        ASSERT_FALSE(window.isEmpty()) << run.output.toStdString();
        EXPECT_EQ(window.value("x").toInt(), 10);
        EXPECT_EQ(window.value("y").toInt(), 10);
        EXPECT_EQ(window.value("width").toInt(), 1280);
        EXPECT_EQ(window.value("height").toInt(), 720);
        EXPECT_DOUBLE_EQ(window.value("devicePixelRatio").toDouble(), c.ratio);
        EXPECT_EQ(window.value("nativeX").toInt(), c.nativeX);
        EXPECT_EQ(window.value("nativeY").toInt(), c.nativeY);
        EXPECT_EQ(window.value("nativeWidth").toInt(), c.nativeWidth);
        EXPECT_EQ(window.value("nativeHeight").toInt(), c.nativeHeight);
    }
}

TEST(HostProgram, AFailedStartEndsWithExitCodeOneAndNoWindow)
{
    // The working directory holds a good module: the host must not take it.
    QTemporaryDir workingDirectory;
    QDir(workingDirectory.path()).mkpath("data");
    ASSERT_TRUE(QFile::copy(MELORUN_STUB_MODULE, workingDirectory.filePath("data/libapp.so")));

    // entryRuns separates a start that fails before the module's entry point is reached from one
    // that the entry point itself reports.
    struct Case {
        const char* name;
        QString module;
        QStringList environment;
        bool entryRuns;
    };
    const std::vector<Case> cases{
        {"no module beside the program", QString(), {}, false},
        {"module without an entry point", MELORUN_STUB_MODULE_WITHOUT_ENTRY, {}, false},
        {"entry point reports a failed start", MELORUN_STUB_MODULE, {"MELORUN_STUB_START=fail"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramFolder folder(c.module);
        // If the host loaded the module from the working directory, the first two cases would
        // report a "main" event and fail below.
        const ProgramRun run = folder.run({}, c.environment, workingDirectory.path());
        EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains("start failed: ")) << run.output.toStdString();
        // Compares both ways: the event must be there when the entry point runs and absent when it
        // does not.
        EXPECT_EQ(run.indexOf("main") >= 0, c.entryRuns) << run.output.toStdString();
        EXPECT_EQ(run.indexOf("shown"), -1) << run.output.toStdString();
    }
}
