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
// signals, so the process can be let go of right after. The wait never
// outlives the event loop: when the application leaves it first, the
// coroutine is resumed there and then, while everything it returns to still
// exists, instead of staying suspended for ever.
class ProcessEnd {
public:
    enum class Outcome { Ended, TimedOut, Closing };

    ProcessEnd(QProcess* process, int timeoutMs) : m_process(process), m_timeoutMs(timeoutMs) {}

    bool await_ready() const { return m_process->state() == QProcess::NotRunning; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto state = std::make_shared<Waiting>();
        state->handle = handle;
        const auto stopWaiting = [state] {
            if (state->done)
                return false;
            state->done = true;
            for (const auto& c : state->connections)
                QObject::disconnect(c);
            return true;
        };
        auto finish = [state, stopWaiting] {
            if (stopWaiting())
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
            state->outcome = Outcome::TimedOut;
            process->kill();
            finish();
        });
        state->connections << QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, process,
                                               [state, stopWaiting] {
                                                   if (!stopWaiting())
                                                       return;
                                                   state->outcome = Outcome::Closing;
                                                   state->handle.resume();
                                               });
        timer->start(m_timeoutMs);
        m_state = state;
    }

    Outcome await_resume() const { return m_state ? m_state->outcome : Outcome::Ended; }

private:
    struct Waiting {
        std::coroutine_handle<> handle;
        QList<QMetaObject::Connection> connections;
        bool done = false;
        Outcome outcome = Outcome::Ended;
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
    const ProcessEnd::Outcome outcome = co_await ProcessEnd(process.get(), timeoutMs);
    if (outcome == ProcessEnd::Outcome::TimedOut)
        throw StateError(QStringLiteral("ProcessException: timed out Command: %1").arg(commandLine));
    if (outcome == ProcessEnd::Outcome::Closing) {
        // No event loop runs any more to delete the process later; this is
        // not one of its signals, so it goes now (ending the program).
        delete process.release();
        throw StateError(QStringLiteral("ProcessException: the application closed first Command: %1").arg(commandLine));
    }
    if (process->error() == QProcess::FailedToStart)
        throw StateError(QStringLiteral("ProcessException: %1 Command: %2").arg(process->errorString(), commandLine));
    if (process->exitStatus() != QProcess::NormalExit)
        throw StateError(QStringLiteral("ProcessException: crashed Command: %1").arg(commandLine));
    co_return process->exitCode();
}

} // namespace melorun
