/*
 * Runs the kardump program on fixture files and compares its exit code and standard output. A
 * parsed song comes out as one line of JSON with exit code 0, and a failure as a JSON object with
 * an "error" text and exit code 1.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

namespace {

struct KardumpRun {
    int exitCode = -1;
    QByteArray out;
};

KardumpRun kardump(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(MELORUN_BIN_DIR "/kardump"), args);
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), process.readAllStandardOutput()};
}

TEST(Kardump, PrintsTheParseOrTheError)
{
    const QString fixtures = QStringLiteral(MELORUN_FIXTURES_DIR);
    // Outputs are compared byte for byte, with the key order and the closing newline included. The
    // last case passes no argument and expects the usage text.
    const struct {
        QStringList args;
        int exitCode;
        QByteArray out;
    } cases[] = {
        {{fixtures + "/midi/test-illegal-message-all.mid"}, 0,
         R"({"times":[0],"events":[32753],"lines":[[[0,"This file contains illegal MIDI messages. Most players consider it invalid."]],[[0,"You must hear a C-Major scale."]]],"titles":[]})"
         "\n"},
        {{fixtures + "/midi/test-not-a-midi-file.mid"}, 1, "{\"error\":\"Not a MIDI file.\"}\n"},
        {{}, 1, "{\"error\":\"Usage: kardump FILE\"}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const KardumpRun run = kardump(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out.toStdString(), c.out.toStdString());
    }

    const KardumpRun lyrics = kardump({fixtures + "/kar/MIDIOkFormat1-lyrics.mid"});
    EXPECT_EQ(lyrics.exitCode, 0);
    // Checks only a part of the longer output: "He" at 0 and "llo" at 667 form the first line.
    EXPECT_TRUE(lyrics.out.contains(R"("lines":[[[0,"He"],[667,"llo"]],[[1161,"Ka"],)")) << lyrics.out.toStdString();
    EXPECT_TRUE(lyrics.out.endsWith("\"titles\":[]}\n"));
}

} // namespace
