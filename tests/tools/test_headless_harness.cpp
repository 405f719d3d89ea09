// The headless tool's harness requests: scripted dialogs, byte arrays and the
// injectable clock.
#include <gtest/gtest.h>

#include "core/remote_pairing.h"
#include "support/headless_process.h"
#include "support/sandbox.h"
#include "support/test_pdf.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using melorun::test::HeadlessProcess;

namespace {

// Temporary data and documents folders, with the environment entries that point a tool at them.
// The folders are deleted together with root, so declare a Box before the HeadlessProcess using
// it: locals are destroyed in reverse order, and the tool is then gone first.
struct Box {
    QTemporaryDir root;
    QProcessEnvironment env;

    explicit Box(const QJsonObject& settings = {})
    {
        QDir().mkpath(root.path() + "/data/Melorun");
        QDir().mkpath(root.path() + "/docs");
        // Without settings no settings.json exists at all, which is not the same as a file holding
        // an empty object. The inner scope closes the file and so flushes it before any tool can
        // start.
        if (!settings.isEmpty()) {
            QFile f(root.path() + "/data/Melorun/settings.json");
            f.open(QIODevice::WriteOnly);
            f.write(QJsonDocument(settings).toJson(QJsonDocument::Compact));
        }
        env.insert("XDG_DATA_HOME", root.path() + "/data");
        env.insert("XDG_DOCUMENTS_DIR", root.path() + "/docs");
    }
    QString path(const QString& relative) const { return root.path() + "/" + relative; }
    void write(const QString& relative, const QByteArray& bytes) const
    {
        // Opening a QFile for writing does not create missing folders, so "music/deep/..." needs
        // its parents made first.
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile f(path(relative));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
};

// JSON has no type for binary data, so bytes travel as base64 in an object with the single key
// "$bytes": "abc" becomes {"$bytes":"YWJj"}.
QJsonObject bytesValue(const QByteArray& bytes) { return QJsonObject{{"$bytes", QString::fromLatin1(bytes.toBase64())}}; }

// Finds the first line from index `from` on that reports an answered dialog of this kind. Take
// `from` before sending the command, or an earlier dialog of the same kind may match instead.
QJsonObject dialogLine(HeadlessProcess& tool, const QString& kind, int from)
{
    return tool.waitForLine([&](const QJsonObject& o) { return o.value("dialog") == kind && !o.contains("unanswered"); },
                            5000, from);
}

} // namespace

TEST(HeadlessDialogs, ScriptedAnswersDriveFolderImportSaveAndPrint)
{
    Box box;
    box.write("music/Alpha - One.kar", QByteArray(300, 'x'));
    box.write("music/deep/Bravo - Two.mp3", QByteArray(300, 'x'));
    box.write("clips/a#b é.mp4", QByteArray(500, 'v'));
    box.write("clips/plain.mp4", QByteArray(500, 'w'));
    // A song in the library folder the kiosk starts with: once it is listed,
    // the start-up scan is over. A folder added while that scan still runs
    // would be read by its next pass, after the command has counted.
    box.write("docs/Melorun/songs/Start - Zero.mp3", QByteArray(300, 's'));
    HeadlessProcess tool;
    ASSERT_TRUE(tool.start({}, box.env));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return tool.call("admin", "listLocalSongs").value("result").toArray().size() == 1; }, 60000));

    // A folder chosen in the dialog becomes a library folder.
    int mark = int(tool.lines().size());
    // Answers are queued before the command that opens the dialog. Each element of the array
    // serves one dialog: a string is a single path, an inner array several files, null a cancel,
    // and an object the outcome of a print.
    tool.send(QJsonObject{{"harness", "dialogs"}, {"answers", QJsonArray{box.path("music")}}});
    const QJsonObject added = tool.call("admin", "addLibraryFolder");
    EXPECT_EQ(dialogLine(tool, "folder", mark).value("confirmText").toString(), "Use this folder for songs");
    const QJsonObject counts = added.value("result").toObject();
    // Two found means that the search also went down into music/deep. The start-up song under docs
    // is not part of these counts.
    EXPECT_EQ(counts, (QJsonObject{{"found", 2}, {"added", 2}, {"skipped", 0}, {"failed", 0}, {"numbered", 2}}))
        << QJsonDocument(added).toJson().constData();

    // Two files chosen: copied under their safe names.
    mark = int(tool.lines().size());
    // The inner array matters: two plain strings would be the answers to two dialogs, not two
    // files for one.
    tool.send(QJsonObject{{"harness", "dialogs"}, {"answers", QJsonArray{QJsonArray{box.path("clips/a#b é.mp4"), box.path("clips/plain.mp4")}}}});
    const QJsonObject imported = tool.call("admin", "importBackgrounds");
    // The default of -1 keeps an answer without a result, such as an error, from reading as zero
    // files imported.
    EXPECT_EQ(imported.value("result").toInteger(-1), 2) << QJsonDocument(imported).toJson().constData();
    // Both '#' and 'é' turn into '_', while the space and the dot stay: "a#b é.mp4" is stored as
    // "a_b _.mp4".
    EXPECT_TRUE(QFile::exists(box.path("docs/Melorun/backgrounds/a_b _.mp4")));
    EXPECT_TRUE(QFile::exists(box.path("docs/Melorun/backgrounds/plain.mp4")));
    EXPECT_EQ(dialogLine(tool, "openFiles", mark).value("types").toObject().value("extensions").toArray().first().toString(), "mp4");

    // Save: cancelled, then to a path with exactly the bytes given.
    const QByteArray pdf = melorun::test::makeTestPdf({QSizeF(595.28, 841.89), QSizeF(595.28, 841.89), QSizeF(612, 792)});
    mark = int(tool.lines().size());
    tool.send(QJsonObject{{"harness", "dialogs"}, {"answers", QJsonArray{QJsonValue::Null}}});
    const QJsonObject cancelled = tool.call("admin", "savePdf", QJsonObject{{"bytes", bytesValue(pdf)}, {"name", "songbook"}});
    EXPECT_EQ(cancelled.value("error").toObject().value("code").toString(), "CANCELLED");
    EXPECT_EQ(cancelled.value("error").toObject().value("message").toString(), "Save cancelled.");
    const QJsonObject saveShown = dialogLine(tool, "save", mark);
    // The command passed only "songbook"; the extension is added for the dialog.
    EXPECT_EQ(saveShown.value("suggestedName").toString(), "songbook.pdf");
    EXPECT_EQ(saveShown.value("types").toObject().value("label").toString(), "PDF");
    QDir().mkpath(box.path("out")); // a save dialog only offers folders that exist
    tool.send(QJsonObject{{"harness", "dialogs"}, {"answers", QJsonArray{box.path("out/book.pdf")}}});
    const QJsonObject savedAnswer = tool.call("admin", "savePdf", QJsonObject{{"bytes", bytesValue(pdf)}, {"name", "songbook"}});
    EXPECT_TRUE(savedAnswer.contains("result")) << QJsonDocument(savedAnswer).toJson().constData();
    QFile saved(box.path("out/book.pdf"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), pdf);

    // Print: nothing printed, then a dialog with no answer queued is cancelled.
    tool.send(QJsonObject{{"harness", "dialogs"}, {"answers", QJsonArray{QJsonObject{{"printed", false}}}}});
    const QJsonObject notPrinted = tool.call("admin", "printPdf", QJsonObject{{"bytes", bytesValue(pdf)}, {"name", "songbook"}});
    EXPECT_EQ(notPrinted.value("error").toObject().value("code").toString(), "PRINT_FAILED");
    // Taken after the answered print, so the search for an "unanswered" line below covers only the
    // next dialog.
    mark = int(tool.lines().size());
    const QJsonObject unanswered = tool.call("admin", "printPdf", QJsonObject{{"bytes", bytesValue(pdf)}, {"name", "songbook"}});
    EXPECT_EQ(unanswered.value("error").toObject().value("code").toString(), "PRINT_FAILED");
    // Both prints fail with the same code, so this line is what tells a dialog without a queued
    // answer from one answered with "printed": false.
    EXPECT_FALSE(tool.waitForLine([](const QJsonObject& o) { return o.value("unanswered").toBool(); }, 5000, mark).isEmpty());

    // Bytes in: a three-page document.
    const QJsonObject preview = tool.call("admin", "openPdfPreview", QJsonObject{{"bytes", bytesValue(pdf)}});
    EXPECT_EQ(preview.value("result").toObject().value("pages").toInteger(), 3);
    EXPECT_EQ(tool.finish(), 0);
}

TEST(HeadlessFakeClock, IdleShutdownRunsAfterAdvancingTime)
{
    Box box(QJsonObject{{"idleShutdown", true}, {"idleShutdownMinutes", 1}});
    // This "shutdown" notes the call the way the test's stand-in does, then
    // stays running: the tool ends while the command it started still runs,
    // and must still end cleanly (no wait left behind for the leak check).
    const auto* sandbox = melorun::test::Sandbox::instance();
    // "$*" joins the arguments into one line per call. exec puts sleep in place of the shell, so
    // the process the tool started is itself the one that keeps running.
    box.write("bin/shutdown", "#!/bin/sh\necho \"shutdown $*\" >> '" + sandbox->commandLog().toUtf8() + "'\nexec sleep 600\n");
    // A file written through QFile gets no execute permission, and without it the script could not
    // be run as a command.
    QFile::setPermissions(box.path("bin/shutdown"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The box's folder comes first so that its "shutdown" is found before the machine's own. The
    // rest of PATH stays, because the script needs it to find sleep.
    box.env.insert("PATH", box.path("bin") + ":" + qEnvironmentVariable("PATH"));
    HeadlessProcess tool;
    ASSERT_TRUE(tool.start({"--fake-clock"}, box.env));
    tool.call("home", "ready");
    // 90,000 ms is a minute and a half, past the one-minute limit in the settings, and passes
    // without a real wait.
    const int advance = tool.send(QJsonObject{{"harness", "advance"}, {"ms", 90000}});
    EXPECT_TRUE(tool.waitForAnswer(advance).contains("result"));
    // This wait runs in real time: the script is a separate process and writes its log line
    // whenever it gets to run, whatever the fake clock says.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sandbox->recordedCommands().isEmpty(); }, 5000));
    // Compares the whole list, so a second shutdown call recorded by now would fail the test too.
    EXPECT_EQ(sandbox->recordedCommands(),
              QStringList{"shutdown -P +1 Melorun: no songs played for 1 minutes. Shutting down."});
    EXPECT_EQ(tool.finish(), 0);
}

TEST(HeadlessFakeClock, PhoneLockOutEndsSixtyOneSecondsAfterTheOldestFailure)
{
    Box box(QJsonObject{{"remoteEnabled", true}});
    HeadlessProcess tool;
    ASSERT_TRUE(tool.start({"--fake-clock"}, box.env));
    const quint16 port = quint16(tool.call("admin", "remoteInfo").value("result").toObject().value("port").toInt());
    // Reads the next unread line of a socket, so a second call on the same socket gives the reply
    // that follows the greeting. qWaitFor keeps the event loop running, which the connection and
    // the incoming data depend on.
    auto firstLine = [&](QTcpSocket& s) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return s.canReadLine(); }, 5000));
        return QJsonDocument::fromJson(s.readLine()).object();
    };
    // Makes one failed pairing attempt and returns the reason given. The proof covers the
    // greeting's nonce followed by the id "x", so each attempt connects anew and reads its own
    // nonce before it can answer.
    auto failOnce = [&] {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        const QString nonce = firstLine(s).value("nonce").toString();
        s.write(QJsonDocument(QJsonObject{{"t", "auth"}, {"id", "x"}, {"mode", "code"},
                                          {"proof", melorun::hmacSha256Hex("000000", nonce + "x")}})
                    .toJson(QJsonDocument::Compact) + "\n");
        return firstLine(s).value("why").toString();
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(failOnce(), "code");
    {
        // This sixth connection sends nothing: the lock-out is already reported in the first line,
        // where a greeting would otherwise stand.
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_EQ(firstLine(s).value("why").toString(), "locked");
    }
    // Waiting for the answer makes sure the clock has moved before the next connection is opened.
    tool.waitForAnswer(tool.send(QJsonObject{{"harness", "advance"}, {"ms", 61000}}));
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_EQ(firstLine(s).value("t").toString(), "hello");
    EXPECT_EQ(tool.finish(), 0);
}
