#include "platform/process.h"

#include "base/errors.h"

#include <QCoroProcess>
#include <QProcess>
#include <QStandardPaths>
#include <memory>

namespace melorun {

QCoro::Task<int> runProgram(QString program, QStringList arguments, int timeoutMs)
{
    const QString path = QStandardPaths::findExecutable(program);
    const QString commandLine = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    if (path.isEmpty())
        throw StateError(QStringLiteral("ProcessException: No such file or directory Command: %1").arg(commandLine));
    auto process = std::make_unique<QProcess>();
    process->setProgram(path);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    const bool started = co_await qCoro(process.get()).start();
    if (!started)
        throw StateError(QStringLiteral("ProcessException: %1 Command: %2").arg(process->errorString(), commandLine));
    const bool finished = co_await qCoro(process.get()).waitForFinished(timeoutMs);
    if (!finished) {
        process->kill();
        throw StateError(QStringLiteral("ProcessException: timed out Command: %1").arg(commandLine));
    }
    if (process->exitStatus() != QProcess::NormalExit)
        throw StateError(QStringLiteral("ProcessException: crashed Command: %1").arg(commandLine));
    co_return process->exitCode();
}

} // namespace melorun
