/*
 * Supplies a sound file for each keypad digit and hands its path to a player callback. Preparation
 * fills the folder in stages: usable clips are kept, bundled ones copied in, a speech program run
 * for what is missing, and generated tones used if the spoken set stays incomplete. The speech run
 * is a coroutine suspended until its process ends, and the voice may be destroyed in the meantime.
 * A shared flag then tells the resumed code whether the members still exist. Playing does nothing
 * until a preparation has succeeded.
 */
#include "songs/keypad_voice.h"

#include "base/assets.h"
#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <coroutine>

namespace melorun {

namespace {
const char* const kWords[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
// 3307 samples at 22050 per second last about 0.15 seconds. At two bytes each they take 6614
// bytes, and with the 44-byte header the file has the 6658 bytes that prepare checks for, so the
// length and that check must change together.
const int kToneSamples = 3307;
const int kToneRate = 22050;

struct DtmfPair {
    int low;
    int high;
};
// Indexed by digit, starting with 0, which is why the 941 and 1336 Hz pair comes first.
const DtmfPair kDtmf[] = {{941, 1336}, {697, 1209}, {697, 1336}, {697, 1477}, {770, 1209},
                          {770, 1336}, {770, 1477}, {852, 1209}, {852, 1336}, {852, 1477}};

// A file that holds little more than a 44-byte WAV header counts as missing, so an empty or
// broken-off clip is made again.
bool clipPresent(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.size() > 100;
}

// Resumes the speaker when its process ends (or fails to start), or when the
// process goes with the voice; `ended` then tells the two apart.
struct SpeechEnd {
    explicit SpeechEnd(QProcess* p) : process(p) {}
    QProcess* process;
    bool ended = false;
    QList<QMetaObject::Connection> connections;

    // If the process has already stopped, for instance because its start failed at once, no
    // further signal would come to resume the speaker, so it must not suspend.
    bool await_ready() const { return process->state() == QProcess::NotRunning; }
    void await_suspend(std::coroutine_handle<> speaker)
    {
        const auto release = [this] {
            for (const auto& c : connections)
                QObject::disconnect(c);
        };
        // Resumed at once: a resumption queued on the event loop would be
        // lost if the process ends first. The speaker lets go of the
        // process with deleteLater, never inside its own signal.
        const auto done = [this, speaker, release] {
            // The connections are dropped before resuming, so that a second signal cannot resume
            // the same coroutine again. The order also matters because this object may be gone
            // once the speaker has run on.
            release();
            speaker.resume();
        };
        connections << QObject::connect(process, &QProcess::finished, process, done);
        connections << QObject::connect(process, &QProcess::errorOccurred, process,
                                        [done](QProcess::ProcessError e) {
                                            // Only a failed start ends the wait here, because no
                                            // finished signal follows it. A crash also reports an
                                            // error, but the finished signal comes after it.
                                            if (e == QProcess::FailedToStart)
                                                done();
                                        });
        connections << QObject::connect(process, &QObject::destroyed, [this, speaker, release] {
            release();
            // Set before the resumption, because await_resume reads it straight away to report
            // that the process is gone.
            ended = true;
            speaker.resume();
        });
    }
    bool await_resume() const { return !ended; }
};

// PowerShell reads two single quotes inside a single-quoted string as one, so a folder named It's
// becomes It''s and does not end the string early.
QString quotedFolder(const QString& folder)
{
    QString f = folder;
    return f.replace(QLatin1Char('\''), QStringLiteral("''"));
}
} // namespace

// A digit outside 0 to 9 is clamped to the nearest end, which keeps the table index valid.
qint16 dtmfToneSample(int digit, int j)
{
    const DtmfPair pair = kDtmf[qBound(0, digit, 9)];
    // The volume rises over the first 200 samples and falls over the last 200, which avoids
    // clicks: sample 0 gives 0, sample 100 gives 0.5 and sample 200 gives 1.
    const double envelope = std::min(1.0, std::min(j, kToneSamples - j) / 200.0);
    // The two sines add up to at most 2, so the factor 0.25 limits the result to half of full
    // scale, about 16384, which fits 16 bits.
    const double v = (std::sin(2 * M_PI * pair.low * j / kToneRate) + std::sin(2 * M_PI * pair.high * j / kToneRate)) *
                     0.25 * envelope * 32767.0;
    return qint16(std::round(v)); // std::round takes halves away from zero
}

QByteArray dtmfToneWav(int digit)
{
    const int dataSize = kToneSamples * 2;
    QByteArray out;
    out.reserve(44 + dataSize);
    auto u32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto u16 = [&out](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    out.append("RIFF");
    // The RIFF size leaves out its own tag and size field, 8 bytes in all: 36 + 6614 = 6650 for a
    // file of 6658 bytes.
    u32(quint32(36 + dataSize));
    out.append("WAVE");
    out.append("fmt ");
    u32(16);
    // Format 1 is plain PCM, followed by one channel, the sample rate, 44100 bytes per second, 2
    // bytes per sample frame and 16 bits per sample.
    u16(1);
    u16(1);
    u32(kToneRate);
    u32(kToneRate * 2);
    u16(2);
    u16(16);
    out.append("data");
    u32(quint32(dataSize));
    for (int j = 0; j < kToneSamples; ++j)
        u16(quint16(dtmfToneSample(digit, j)));
    return out;
}

QString speechWords()
{
    QStringList words;
    for (const char* w : kWords)
        words << QStringLiteral("'%1'").arg(QLatin1String(w));
    return words.join(QLatin1Char(','));
}

// The whole script travels as one argument after -Command, which has to stay last because
// PowerShell takes what follows it as the command text.
QStringList powershellArguments(const QString& script)
{
    return {QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
            QStringLiteral("-Command"), script};
}

KeypadVoice::KeypadVoice(QString folder, ClipPlayer player) : m_folder(std::move(folder)), m_player(std::move(player))
{
#ifdef Q_OS_WIN
    m_speechProgram = QStringLiteral("powershell");
#else
    m_speechProgram = QStringLiteral("espeak-ng");
#endif
}

KeypadVoice::~KeypadVoice()
{
    *m_alive = false;
    // A speech run still going is stopped; the preparation waiting for it
    // ends now rather than outliving the voice.
    if (m_speech) {
        m_speech->kill();
        // Blocks for up to two seconds. The finished signal can arrive during this wait and resume
        // the waiting coroutine right here, while the members still exist.
        m_speech->waitForFinished(2000);
    }
    // Does nothing if the process is already gone, as the guarded pointer is then null. Otherwise
    // a speaker still waiting is resumed through the destroyed signal.
    delete m_speech.data();
}

QCoro::Task<void> KeypadVoice::speak(QStringList arguments, int timeoutMs)
{
    // The program is looked up before a process is created, so a system without it fails here with
    // nothing to clean up.
    const QString path = QStandardPaths::findExecutable(m_speechProgram);
    const QString commandLine = m_speechProgram + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    if (path.isEmpty())
        throw StateError(QStringLiteral("ProcessException: No such file or directory Command: %1").arg(commandLine));
    // Owned by the voice while it runs, so the voice can stop it.
    const QPointer<QProcess> process = new QProcess;
    m_speech = process;
    process->setProgram(path);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    bool timedOut = false;
    // As a child of the process, the timer is deleted with it and cannot fire for a process that
    // no longer exists.
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    // The flag lives in the suspended coroutine's frame. Killing the process makes it finish, and
    // that is what resumes the wait below.
    QObject::connect(timer, &QTimer::timeout, process, [&timedOut, p = process.data()] {
        timedOut = true;
        p->kill();
    });
    timer->start(timeoutMs);
    process->start();
    const bool ran = co_await SpeechEnd(process.data());
    // After a destroyed process neither it nor its timer may be touched, so this test comes before
    // both.
    if (!ran || !process)
        throw StateError(QStringLiteral("ProcessException: stopped Command: %1").arg(commandLine));
    timer->stop();
    // The timeout is tested first, since a killed process would otherwise be reported as crashed.
    // The exit code is not looked at; callers judge a run by the clip files it leaves.
    const QString failure = timedOut ? QStringLiteral("timed out")
                            : process->error() == QProcess::FailedToStart ? process->errorString()
                            : process->exitStatus() != QProcess::NormalExit ? QStringLiteral("crashed")
                                                                            : QString();
    process->deleteLater();
    if (!failure.isEmpty())
        throw StateError(QStringLiteral("ProcessException: %1 Command: %2").arg(failure, commandLine));
}

// Digit 7 gives "digit_7.wav" in the folder by default. Both PowerShell scripts build the same
// names themselves, so a change of the pattern must be made there too.
QString KeypadVoice::clipFile(qint64 digit, const QString& prefix) const
{
    return m_folder + QLatin1Char('/') + prefix + QLatin1Char('_') + QString::number(digit) + QStringLiteral(".wav");
}

bool KeypadVoice::allDigitClips() const
{
    for (int d = 0; d < 10; ++d)
        if (!clipPresent(clipFile(d)))
            return false;
    return true;
}

// The WinRT calls are asynchronous, so the script finds the generic AsTask method by reflection
// and waits on the task it returns. The first English voice is used, or the engine's default when
// there is none. Both arguments are filled in by one call, so a "%1" within the folder name is not
// replaced in turn.
QString KeypadVoice::modernSpeechScript() const
{
    return QStringLiteral(
               "$ErrorActionPreference = 'Stop'\n"
               "Add-Type -AssemblyName System.Runtime.WindowsRuntime\n"
               "[Windows.Media.SpeechSynthesis.SpeechSynthesizer, Windows.Media.SpeechSynthesis, ContentType = WindowsRuntime] | Out-Null\n"
               "$asTask = ([System.WindowsRuntimeSystemExtensions].GetMethods() | Where-Object { $_.Name -eq 'AsTask' -and "
               "$_.GetParameters().Count -eq 1 -and $_.GetParameters()[0].ParameterType.Name -eq 'IAsyncOperation`1' })[0]\n"
               "function Await($op, [Type]$type) { $task = $asTask.MakeGenericMethod($type).Invoke($null, @($op)); "
               "$task.Wait(-1) | Out-Null; $task.Result }\n"
               "$synth = New-Object Windows.Media.SpeechSynthesis.SpeechSynthesizer\n"
               "$voice = [Windows.Media.SpeechSynthesis.SpeechSynthesizer]::AllVoices | Where-Object { $_.Language -like 'en*' } | "
               "Select-Object -First 1\n"
               "if ($voice) { $synth.Voice = $voice }\n"
               "$words = @(%1)\n"
               "for ($i = 0; $i -lt 10; $i++) {\n"
               "  $stream = Await ($synth.SynthesizeTextToStreamAsync($words[$i])) ([Windows.Media.SpeechSynthesis.SpeechSynthesisStream])\n"
               "  $out = [System.IO.File]::Create((Join-Path '%2' ('digit_' + $i + '.wav')))\n"
               "  $in = [System.IO.WindowsRuntimeStreamExtensions]::AsStreamForRead($stream)\n"
               "  $in.CopyTo($out); $out.Close(); $in.Close()\n"
               "}\n")
        .arg(speechWords(), quotedFolder(m_folder));
}

// A failure to select an en-US voice is swallowed, leaving the default voice to speak. Setting the
// output to null at the end makes the synthesizer let go of the last wave file.
QString KeypadVoice::speechScript() const
{
    return QStringLiteral(
               "$ErrorActionPreference = 'Stop'\n"
               "Add-Type -AssemblyName System.Speech\n"
               "$synth = New-Object System.Speech.Synthesis.SpeechSynthesizer\n"
               "try { $synth.SelectVoiceByHints([System.Speech.Synthesis.VoiceGender]::NotSet, "
               "[System.Speech.Synthesis.VoiceAge]::NotSet, 0, [System.Globalization.CultureInfo]'en-US') } catch {}\n"
               "$words = @(%1)\n"
               "for ($i = 0; $i -lt 10; $i++) {\n"
               "  $synth.SetOutputToWaveFile((Join-Path '%2' ('digit_' + $i + '.wav')))\n"
               "  $synth.Speak($words[$i])\n"
               "}\n"
               "$synth.SetOutputToNull()\n")
        .arg(speechWords(), quotedFolder(m_folder));
}

QCoro::Task<void> KeypadVoice::runSpeech()
{
    // The coroutine keeps its own share of the flag, since the member itself cannot be read once
    // the voice is deleted.
    const std::shared_ptr<bool> alive = m_alive;
#ifdef Q_OS_WIN
    const QStringList scripts{modernSpeechScript(), speechScript()};
    for (const QString& script : scripts) {
        // The second script runs only when the first left clips missing, whether it failed or
        // ended normally.
        if (allDigitClips())
            co_return;
        try {
            const QStringList args = powershellArguments(script);
            co_await speak(args, 120000);
            if (!*alive)
                co_return;
        } catch (...) {
            // A failed script is logged and not passed on, so that the next one gets its turn.
            logFailure(QStringLiteral("Digit voice script"), errorText(std::current_exception()));
        }
    }
#else
    // espeak-ng speaks each missing digit into its clip file.
    for (int d = 0; d < 10; ++d) {
        if (clipPresent(clipFile(d)))
            continue;
        try {
            const QStringList args{QStringLiteral("-w"), clipFile(d), QLatin1String(kWords[d])};
            // One digit gets 30 seconds here, while a PowerShell run, which speaks all ten, gets
            // 120.
            co_await speak(args, 30000);
            if (!*alive)
                co_return;
        } catch (...) {
            if (*alive)
                logFailure(QStringLiteral("Digit voice script"), errorText(std::current_exception()));
            // The first failure ends the loop; the remaining digits are not tried, and prepare
            // then falls back to tones.
            co_return;
        }
    }
#endif
}

QCoro::Task<void> KeypadVoice::prepare()
{
    // A call made while another preparation runs returns at once without waiting for it, so its
    // completion does not mean that the voice is ready.
    if (m_ready || m_preparing)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_preparing = true;
    try {
        ensureFolder(m_folder);
        for (int d = 0; d < 10; ++d) {
            if (clipPresent(clipFile(d)))
                continue;
            // Each digit has its own handler, so one clip that cannot be read or written does not
            // stop the others from being copied.
            try {
                writeFileAtomically(clipFile(d), readWholeFile(appAssetPath(QStringLiteral("assets/voice/digit_%1.wav").arg(d))));
            } catch (...) {
                logLine(QStringLiteral("Digit clip %1 not bundled: %2").arg(d).arg(errorText(std::current_exception())));
            }
        }
        if (!allDigitClips())
            co_await runSpeech();
        // The voice may have been deleted during the wait above, so this test has to precede any
        // use of a member.
        if (!*alive)
            co_return;
        m_ready = allDigitClips();
        if (!m_ready) {
            logLine(QStringLiteral("Digit voice: no speech engine on this PC; using keypad tones."));
            for (int d = 0; d < 10; ++d) {
                // A tone file of any other size (a torn write) is made again.
                if (QFileInfo(clipFile(d, QStringLiteral("tone"))).size() != 6658)
                    writeFileAtomically(clipFile(d, QStringLiteral("tone")), dtmfToneWav(d));
            }
            // Tones replace the whole set: if a single spoken clip is missing, all ten digits play
            // as tones, never a mixture.
            m_useTones = true;
            m_ready = true;
        }
    } catch (...) {
        if (*alive)
            m_preparing = false;
        throw;
    }
    m_preparing = false;
}

void KeypadVoice::play(qint64 digit)
{
    if (!m_ready || digit < 0 || digit > 9)
        return;
    const QString path = clipFile(digit, m_useTones ? QStringLiteral("tone") : QStringLiteral("digit"));
    // Calling an empty std::function would throw, so a voice built without a player stays silent.
    if (m_player)
        m_player(path);
}

} // namespace melorun
