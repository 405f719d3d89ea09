#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace melorun {

// The sound of each keypad digit: a spoken digit, or a keypad tone when no
// digit clips can be had. Prepared once, in the background.
class KeypadVoice {
public:
    // Plays one sound file without waiting for it to end.
    using ClipPlayer = std::function<void(const QString& path)>;

    KeypadVoice(QString folder, ClipPlayer player);
    ~KeypadVoice();

    QCoro::Task<void> prepare();
    void play(qint64 digit);

    QString clipFile(qint64 digit, const QString& prefix = QStringLiteral("digit")) const;
    bool allDigitClips() const;
    QString speechScript() const;
    QString modernSpeechScript() const;

    // The program that speaks the digits on this system ("espeak-ng" here,
    // "powershell" on Windows); tests point it at nothing to force tones.
    void setSpeechProgram(const QString& program) { m_speechProgram = program; }

    QString folder() const { return m_folder; }
    bool ready() const { return m_ready; }
    bool preparing() const { return m_preparing; }
    bool useTones() const { return m_useTones; }

private:
    QCoro::Task<void> runSpeech();
    // Runs the speech program once; fails when it cannot start, times out,
    // crashes or is stopped because the voice goes.
    QCoro::Task<void> speak(QStringList arguments, int timeoutMs);

    QString m_folder;
    ClipPlayer m_player;
    QString m_speechProgram;
    bool m_ready = false;
    bool m_preparing = false;
    bool m_useTones = false;
    // Cleared on destruction, so a preparation still waiting for a speech
    // run ends without touching a deleted voice.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QPointer<QProcess> m_speech;   // the speech run under way, if any
};

// A 6658-byte 22.05 kHz mono WAV of the digit's two keypad frequencies, about 150 ms.
QByteArray dtmfToneWav(int digit);
// The sample j of that tone.
qint16 dtmfToneSample(int digit, int j);

// The words spoken for the digits, as a PowerShell array: 'zero','one',…
QString speechWords();
// The arguments of the "powershell" run of one speech script.
QStringList powershellArguments(const QString& script);
// PlaySoundW flags: SND_FILENAME | SND_NODEFAULT | SND_ASYNC.
constexpr unsigned kPlaySoundFlags = 0x20003;

} // namespace melorun
