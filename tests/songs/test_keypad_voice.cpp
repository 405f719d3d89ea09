/*
 * Runs KeypadVoice in a temporary folder and checks which sound source it settles on: bundled
 * clips, spoken digits or generated tones. The fixture points the assets folder and the log sink,
 * both shared by the whole process, at itself and records each path handed to the player. Tests
 * put files in place and choose the speech program before awaiting prepare(), then compare
 * ready(), useTones(), the log and the files. The script test reads texts only and prepares
 * nothing.
 */
#include <gtest/gtest.h>

#include "base/assets.h"
#include "base/atomic_file.h"
#include "base/log.h"
#include "songs/keypad_voice.h"
#include "support/async.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

using namespace melorun;
using test::awaitTask;

namespace {
// The callbacks capture this, so a Voice must stay where it was built. voice is declared last and
// so is destroyed first, while the lists still exist.
struct Voice {
    QTemporaryDir dir;
    QStringList played;
    QStringList log;
    std::unique_ptr<KeypadVoice> voice;

    Voice()
    {
        QDir().mkpath(dir.path() + "/assets/assets/voice");
        setAppAssetsFolder(dir.path() + "/assets/assets");
        voice = std::make_unique<KeypadVoice>(dir.path() + "/voice", [this](const QString& p) { played << p; });
        setLogSink([this](const QString& l) { log << l; });
    }
    ~Voice()
    {
        // The sink writes to log, so it is withdrawn before the members go.
        setLogSink({});
        setAppAssetsFolder(QString());
    }
    void bundle(int digit, int bytes)
    {
        // The bytes are filler, not a WAV, so a clip made here can pass on its size alone.
        writeFileAtomically(dir.path() + QString("/assets/assets/voice/digit_%1.wav").arg(digit), QByteArray(bytes, 'w'));
    }
};
} // namespace

TEST(KeypadVoice, FallsBackToToneFilesWithoutClipsOrSpeech)
{
    Voice v;
    v.voice->setSpeechProgram("melorun-no-such-speech-engine");
    v.voice->play(5); // before ready: silent
    awaitTask(v.voice->prepare());
    EXPECT_TRUE(v.log.contains("Digit voice: no speech engine on this PC; using keypad tones."));
    EXPECT_EQ(v.log.filter("Digit clip 3 not bundled: ").size(), 1);
    EXPECT_EQ(v.log.filter("Digit voice script failed: ").size(), 1);
    EXPECT_TRUE(v.voice->ready());
    EXPECT_TRUE(v.voice->useTones());
    for (int d = 0; d < 10; ++d)
        EXPECT_EQ(QFileInfo(v.voice->clipFile(d, "tone")).size(), 6658) << d;

    // A 44-byte header and 3307 samples of 2 bytes make 6658 bytes; the RIFF size leaves out the
    // first 8, hence 6650.
    const QByteArray wav = readWholeFile(v.voice->clipFile(5, "tone"));
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4), 6650u);
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 22050u);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 28), 44100u);
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 32), 2u);
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), 6614u);
    // 3306 is the last sample, read at byte 44 + 2 * 3306 = 6656.
    const int js[] = {0, 1, 100, 200, 1000, 3306};
    const qint16 expected[] = {0, 24, 1687, 4713, -8288, 51}; // 770 Hz + 1336 Hz
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * js[i]), expected[i]) << "j=" << js[i];

    for (qint64 d : {qint64(10), qint64(-1)})
        v.voice->play(d);
    v.voice->play(5);
    // One entry proves that the early call and the digits 10 and -1 stayed silent.
    EXPECT_EQ(v.played, QStringList{v.voice->clipFile(5, "tone")});
}

TEST(KeypadVoice, ATruncatedToneFileIsWrittenAgain)
{
    Voice v;
    v.voice->setSpeechProgram("melorun-no-such-speech-engine");
    writeFileAtomically(v.voice->clipFile(2, "tone"), QByteArray(300, 'x'));
    awaitTask(v.voice->prepare());
    EXPECT_EQ(readWholeFile(v.voice->clipFile(2, "tone")), dtmfToneWav(2));
}

TEST(KeypadVoice, BundledClipsNeedNoSpeechAndTinyOnesCountAsMissing)
{
    {
        // The block ends this fixture before the next one sets the same global folder and sink.
        Voice v;
        for (int d = 0; d < 10; ++d)
            v.bundle(d, 2000);
        v.voice->setSpeechProgram("melorun-no-such-speech-engine");
        awaitTask(v.voice->prepare());
        EXPECT_TRUE(v.voice->ready());
        EXPECT_FALSE(v.voice->useTones());
        EXPECT_TRUE(v.log.filter("Digit voice script failed").isEmpty()); // no speech run was tried
        v.voice->play(7);
        EXPECT_EQ(v.played, QStringList{v.voice->clipFile(7)});
    }
    Voice v;
    // Digit 4 alone is too small, yet the failed speech run moves the whole keypad to tones.
    for (int d = 0; d < 10; ++d)
        v.bundle(d, d == 4 ? 100 : 2000);
    v.voice->setSpeechProgram("melorun-no-such-speech-engine");
    awaitTask(v.voice->prepare());
    EXPECT_TRUE(v.voice->useTones());
    EXPECT_EQ(v.log.filter("Digit voice script failed").size(), 1);
}

TEST(KeypadVoice, SpeaksTheDigitsWithEspeak)
{
    if (QStandardPaths::findExecutable("espeak-ng").isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed";
    Voice v;
    awaitTask(v.voice->prepare(), 60000);
    EXPECT_TRUE(v.voice->ready());
    EXPECT_FALSE(v.voice->useTones());
    // More than 1000 bytes rules out a file that holds just a WAV header.
    for (int d = 0; d < 10; ++d)
        EXPECT_GT(QFileInfo(v.voice->clipFile(d)).size(), 1000) << d;
    EXPECT_EQ(readWholeFile(v.voice->clipFile(5)).left(4), "RIFF");
}

TEST(KeypadVoice, WindowsScriptsQuoteTheFolderAndListTheWords)
{
    KeypadVoice voice("C:\\Users\\O'Brien\\AppData\\Roaming\\Melorun\\voice", {});
    for (const QString& script : {voice.modernSpeechScript(), voice.speechScript()}) {
        EXPECT_TRUE(script.startsWith("$ErrorActionPreference = 'Stop'"));
        // A single-quoted PowerShell string needs its apostrophe doubled, or the folder name would
        // end the string early.
        EXPECT_TRUE(script.contains("'C:\\Users\\O''Brien\\AppData\\Roaming\\Melorun\\voice'"));
        EXPECT_TRUE(script.contains("@('zero','one','two','three','four','five','six','seven','eight','nine')"));
    }
    EXPECT_TRUE(voice.modernSpeechScript().contains("Windows.Media.SpeechSynthesis.SpeechSynthesizer"));
    EXPECT_TRUE(voice.speechScript().contains("System.Speech"));
    EXPECT_EQ(powershellArguments("X"), (QStringList{"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", "X"}));
    EXPECT_EQ(kPlaySoundFlags, 0x20003u);
}
