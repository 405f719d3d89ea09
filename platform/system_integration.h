#pragma once

// Start with the system and power control, behind interfaces so a Windows
// build, the Linux build and tests each bring their own.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace melorun {

// Starting the kiosk together with the operating system.
class Autostart {
public:
    virtual ~Autostart() = default;
    // Registers (on) or removes (off) the start entry for the program.
    virtual QCoro::Task<void> apply(bool on, QString programPath) = 0;
    virtual QCoro::Task<bool> isRegistered() = 0;
};

// Restart and shutdown of the PC.
class PowerControl {
public:
    virtual ~PowerControl() = default;
    // "restart" restarts; any other action shuts down, after the delay, with the comment.
    virtual QCoro::Task<void> powerAction(QString action, int delaySeconds, QString comment) = 0;
    // Cancels a pending shutdown.
    virtual QCoro::Task<void> cancelShutdown() = 0;
};

// The delay an operator's restart or shutdown is asked with.
inline constexpr int kPowerActionDelaySeconds = 5;

// What the operator is told before a restart ("restart") or a shutdown (any
// other action) asked with that delay: what this system then does, and that
// Melorun closes.
QString powerActionNotice(const QString& action, int delaySeconds = kPowerActionDelaySeconds);

// ---- Windows command lines (pure, so they are tested everywhere) ----
inline const QString kWindowsRunKey = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
QStringList windowsRegAddArguments(const QString& programPath);
QStringList windowsRegDeleteArguments();
QStringList windowsRegQueryArguments();
QStringList windowsShutdownArguments(const QString& action, int delaySeconds, const QString& comment);
QStringList windowsShutdownCancelArguments();
// Windows closes the programs itself when the delay is over.
QString windowsPowerActionNotice(const QString& action, int delaySeconds);

// ---- Linux ----
// $XDG_CONFIG_HOME/autostart/melorun.desktop
QString linuxAutostartFile();
// The desktop entry that starts the program; Exec holds the quoted path.
QByteArray linuxAutostartEntry(const QString& programPath);
// shutdown -r|-P +<whole minutes, rounded up> <comment>
QStringList linuxShutdownArguments(const QString& action, int delaySeconds, const QString& comment);
QStringList linuxShutdownCancelArguments();
// `shutdown` takes whole minutes: the power action comes a minute or more
// later, and Melorun closes as soon as it is scheduled.
QString linuxPowerActionNotice(const QString& action, int delaySeconds);

// The implementations for this machine: an XDG autostart entry and
// `shutdown` on Linux; "reg" and "shutdown" on Windows.
class SystemAutostart : public Autostart {
public:
    QCoro::Task<void> apply(bool on, QString programPath) override;
    QCoro::Task<bool> isRegistered() override;
};

// On Linux a power action that `shutdown` refuses (its exit code is not 0)
// fails, so Melorun stays open when nothing was scheduled.
class SystemPowerControl : public PowerControl {
public:
    QCoro::Task<void> powerAction(QString action, int delaySeconds, QString comment) override;
    QCoro::Task<void> cancelShutdown() override;
};

} // namespace melorun
