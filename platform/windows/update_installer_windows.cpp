// The installer check and start on Windows: the code signature is read by
// PowerShell's Get-AuthenticodeSignature, the installer opened through "cmd".
#include "platform/update_installer.h"

#include <QCoro/QCoroProcess>
#include <QProcess>
#include <QProcessEnvironment>

#include "base/errors.h"

namespace melorun {

namespace {

class WindowsUpdateInstaller : public UpdateInstaller {
public:
    // Path and publisher are taken by value because the coroutine still needs them after it has
    // been suspended. Each way of not getting a clear answer, from a failed start to a timeout,
    // ends in a StateError; only an empty problem text completes normally.
    QCoro::Task<void> verify(QString path, QString publisher) override
    {
        QProcess process;
        // The process gets exactly this environment, so it starts from the system's own and adds
        // the path to it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kInstallerPathVariable), windowsNativePath(path));
        process.setProcessEnvironment(env);
        // Keeps error output out of the two lines that windowsSignatureProblem() reads.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        const bool started = co_await qCoro(process).start(QStringLiteral("powershell"), windowsSignatureCheckArguments());
        if (!started)
            throw StateError(QStringLiteral("The installer could not be verified: the signature check could not start."));
        const bool finished = co_await qCoro(process).waitForFinished(std::chrono::seconds(60));
        if (!finished) {
            process.kill();
            throw StateError(QStringLiteral("The installer could not be verified: the signature check did not finish."));
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            throw StateError(QStringLiteral("The installer could not be verified: the signature check failed."));
        const QString problem = windowsSignatureProblem(process.readAllStandardOutput(), publisher);
        if (!problem.isEmpty())
            throw StateError(QStringLiteral("The installer could not be verified: ") + problem + QLatin1Char('.'));
    }

    // Call only after verify() has completed for the same path. Success means that "cmd" started,
    // not that the installer did.
    void open(QString path) override
    {
        if (!QProcess::startDetached(QStringLiteral("cmd"), windowsOpenFileArguments(path)))
            throw StateError(QStringLiteral("The installer could not be opened."));
    }
};

} // namespace

std::shared_ptr<UpdateInstaller> platformUpdateInstaller()
{
    // Created on the first call and shared by all callers; it holds no state between calls.
    static const auto installer = std::make_shared<WindowsUpdateInstaller>();
    return installer;
}

} // namespace melorun
