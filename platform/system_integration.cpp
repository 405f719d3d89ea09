/*
 * Turns autostart and power requests into what each system understands: command lines for "reg"
 * and "shutdown" on Windows, a desktop entry file and "shutdown" elsewhere. The builders for both
 * systems are plain functions compiled everywhere, while the platform switch picks one set of
 * class methods. Those methods pass the built arguments to runProgram() and await it, or write and
 * remove the entry file directly. The notice shown to the operator uses the same minute rounding
 * as the Linux command, so the two agree.
 */
#include "platform/system_integration.h"

#include "base/atomic_file.h"
#include "base/errors.h"
#include "platform/process.h"

#include <QDir>
#include <QFile>

namespace melorun {

QStringList windowsRegAddArguments(const QString& programPath)
{
    // The quotes become part of the stored value, so a path with spaces is read as one program at
    // logon. "/f" overwrites an existing value without a prompt that nobody could answer.
    return {QStringLiteral("add"), kWindowsRunKey, QStringLiteral("/v"), QStringLiteral("Melorun"), QStringLiteral("/t"),
            QStringLiteral("REG_SZ"), QStringLiteral("/d"), QLatin1Char('"') + programPath + QLatin1Char('"'),
            QStringLiteral("/f")};
}

QStringList windowsRegDeleteArguments()
{
    return {QStringLiteral("delete"), kWindowsRunKey, QStringLiteral("/v"), QStringLiteral("Melorun"), QStringLiteral("/f")};
}

QStringList windowsRegQueryArguments()
{
    return {QStringLiteral("query"), kWindowsRunKey, QStringLiteral("/v"), QStringLiteral("Melorun")};
}

QStringList windowsShutdownArguments(const QString& action, int delaySeconds, const QString& comment)
{
    // Any action but "restart" shuts down, and the delay is passed in seconds as given, unlike on
    // Linux.
    return {action == QStringLiteral("restart") ? QStringLiteral("/r") : QStringLiteral("/s"), QStringLiteral("/t"),
            QString::number(delaySeconds), QStringLiteral("/c"), comment};
}

QStringList windowsShutdownCancelArguments() { return {QStringLiteral("/a")}; }

QString windowsPowerActionNotice(const QString&, int)
{
    // The text fits both actions and any short delay, so neither argument is used.
    return QStringLiteral("Melorun will close and the computer will do this in a few seconds.");
}

QString linuxAutostartFile()
{
    // An unset and an empty variable are treated alike; both fall back to .config in the home
    // folder.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/melorun.desktop");
}

QByteArray linuxAutostartEntry(const QString& programPath)
{
    // Inside a quoted Exec argument, ", `, $ and \ are escaped with a backslash,
    // and the backslash itself is doubled once more by the key-file format.
    QString quoted;
    // Each character is handled once, so added backslashes are not escaped again. A "$" becomes
    // two backslashes and "$", and a single backslash becomes four: the key-file reader halves
    // them, then the Exec quoting removes the rest.
    for (const QChar ch : programPath) {
        if (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$'))
            quoted += QStringLiteral("\\\\") + ch;
        else if (ch == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\\\\\");
        else
            quoted += ch;
    }
    const QString entry = QStringLiteral(
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Melorun\n"
                              "Comment=Karaoke kiosk\n"
                              "Exec=\"%1\"\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n")
                              .arg(quoted);
    return entry.toUtf8();
}

namespace {
// `shutdown` counts in whole minutes; a delay is rounded up, and "now" is
// never asked for.
int linuxShutdownMinutes(int delaySeconds) { return qMax(1, (qMax(0, delaySeconds) + 59) / 60); }
} // namespace

QStringList linuxShutdownArguments(const QString& action, int delaySeconds, const QString& comment)
{
    // With the rounding above, 5 seconds gives "+1", 61 gives "+2", and zero or a negative delay
    // gives "+1".
    return {action == QStringLiteral("restart") ? QStringLiteral("-r") : QStringLiteral("-P"),
            QLatin1Char('+') + QString::number(linuxShutdownMinutes(delaySeconds)), comment};
}

QStringList linuxShutdownCancelArguments() { return {QStringLiteral("-c")}; }

QString linuxPowerActionNotice(const QString& action, int delaySeconds)
{
    const int minutes = linuxShutdownMinutes(delaySeconds);
    const QString when = minutes == 1 ? QStringLiteral("in about a minute")
                                      : QStringLiteral("in about %1 minutes").arg(minutes);
    const QString what = action == QStringLiteral("restart") ? QStringLiteral("restart") : QStringLiteral("shut down");
    // Both values are filled in by one call, so text inserted for the first cannot be mistaken for
    // a place marker.
    return QStringLiteral("Melorun closes now; the computer will %1 %2.").arg(what, when);
}

QString powerActionNotice(const QString& action, int delaySeconds)
{
#ifdef Q_OS_WIN
    return windowsPowerActionNotice(action, delaySeconds);
#else
    return linuxPowerActionNotice(action, delaySeconds);
#endif
}

#ifdef Q_OS_WIN
QCoro::Task<void> SystemAutostart::apply(bool on, QString programPath)
{
    co_await runProgram(QStringLiteral("reg"), on ? windowsRegAddArguments(programPath) : windowsRegDeleteArguments());
}

QCoro::Task<bool> SystemAutostart::isRegistered()
{
    try {
        // "reg query" ends with 0 when the value exists; a failure to run it at all is reported as
        // not registered.
        co_return (co_await runProgram(QStringLiteral("reg"), windowsRegQueryArguments())) == 0;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> SystemPowerControl::powerAction(QString action, int delaySeconds, QString comment)
{
    co_await runProgram(QStringLiteral("shutdown"), windowsShutdownArguments(action, delaySeconds, comment));
}

QCoro::Task<void> SystemPowerControl::cancelShutdown()
{
    co_await runProgram(QStringLiteral("shutdown"), windowsShutdownCancelArguments());
}
#else
QCoro::Task<void> SystemAutostart::apply(bool on, QString programPath)
{
    const QString file = linuxAutostartFile();
    if (on) {
        // Writing replaces the whole entry, so applying again with another program path updates
        // it.
        writeFileAtomically(file, linuxAutostartEntry(programPath));
        // Limits the entry to reading and writing by its owner; a desktop entry needs no execute
        // permission to be started at login.
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } else if (QFile::exists(file) && !QFile::remove(file)) {
        throw StateError(QStringLiteral("Cannot remove %1").arg(file));
    }
    // Nothing is awaited in this method, so this statement is what makes it a coroutine and lets
    // its errors reach the caller through the task.
    co_return;
}

QCoro::Task<bool> SystemAutostart::isRegistered()
{
    // The file's presence is the whole test; its contents and the program path in it are not
    // compared.
    co_return QFile::exists(linuxAutostartFile());
}

QCoro::Task<void> SystemPowerControl::powerAction(QString action, int delaySeconds, QString comment)
{
    const int exitCode =
        co_await runProgram(QStringLiteral("shutdown"), linuxShutdownArguments(action, delaySeconds, comment));
    // runProgram() throws when the program cannot run, but a refusal by "shutdown" shows just in
    // its exit code, so that is turned into an error here.
    if (exitCode != 0)
        throw StateError(QStringLiteral("shutdown ended with exit code %1").arg(exitCode));
}

QCoro::Task<void> SystemPowerControl::cancelShutdown()
{
    co_await runProgram(QStringLiteral("shutdown"), linuxShutdownCancelArguments());
}
#endif

} // namespace melorun
