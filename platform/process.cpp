#include "platform/process.h"

#include "base/errors.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <coroutine>
#include <memory>

namespace melorun {

namespace {

// Waits until the process has ended (or could not start). The coroutine is
// resumed through the event loop, never from inside one of the process's own
// signals, so the process can be let go of right after.
class ProcessEnd {
public:
    ProcessEnd(QProcess* process, int timeoutMs) : m_process(process), m_timeoutMs(timeoutMs) {}

    bool await_ready() const { return m_process->state() == QProcess::NotRunning; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto state = std::make_shared<Waiting>();
        state->handle = handle;
        auto finish = [state] {
            if (state->done)
                return;
            state->done = true;
            for (const auto& c : state->connections)
                QObject::disconnect(c);
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h = state->handle] { h.resume(); },
                                      Qt::QueuedConnection);
        };
        QProcess* process = m_process;
        state->connections << QObject::connect(process, &QProcess::finished, process, finish);
        state->connections << QObject::connect(process, &QProcess::errorOccurred, process,
                                               [finish](QProcess::ProcessError error) {
                                                   if (error == QProcess::FailedToStart)
                                                       finish();
                                               });
        auto* timer = new QTimer(process);
        timer->setSingleShot(true);
        state->connections << QObject::connect(timer, &QTimer::timeout, process, [state, process, finish] {
            state->timedOut = true;
            process->kill();
            finish();
        });
        timer->start(m_timeoutMs);
        m_state = state;
    }

    // True when the time limit ran out first.
    bool await_resume() const { return m_state && m_state->timedOut; }

private:
    struct Waiting {
        std::coroutine_handle<> handle;
        QList<QMetaObject::Connection> connections;
        bool done = false;
        bool timedOut = false;
    };
    QProcess* m_process;
    int m_timeoutMs;
    std::shared_ptr<Waiting> m_state;
};

// Deletes the process through the event loop, after any signal it is still in.
struct LaterDeleter {
    void operator()(QProcess* p) const
    {
        if (p->state() != QProcess::NotRunning)
            p->kill();
        p->deleteLater();
    }
};

} // namespace

QCoro::Task<int> runProgram(QString program, QStringList arguments, int timeoutMs)
{
    const QString path = QStandardPaths::findExecutable(program);
    const QString commandLine = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    if (path.isEmpty())
        throw StateError(QStringLiteral("ProcessException: No such file or directory Command: %1").arg(commandLine));
    std::unique_ptr<QProcess, LaterDeleter> process(new QProcess());
    process->setProgram(path);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start();
    const bool timedOut = co_await ProcessEnd(process.get(), timeoutMs);
    if (timedOut)
        throw StateError(QStringLiteral("ProcessException: timed out Command: %1").arg(commandLine));
    if (process->error() == QProcess::FailedToStart)
        throw StateError(QStringLiteral("ProcessException: %1 Command: %2").arg(process->errorString(), commandLine));
    if (process->exitStatus() != QProcess::NormalExit)
        throw StateError(QStringLiteral("ProcessException: crashed Command: %1").arg(commandLine));
    co_return process->exitCode();
}

} // namespace melorun
