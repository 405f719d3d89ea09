#pragma once

// Runs a coroutine to its end from a test: runs the event loop until the
// task completes, then returns its value or rethrows its error. A task that
// does not end in time fails with std::runtime_error (never hangs).

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace melorun::test {

namespace detail {

struct TaskStateBase {
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
    void finish()
    {
        done = true;
        if (loop)
            loop->quit();
    }
};

template <typename T>
struct TaskState : TaskStateBase {
    std::optional<T> value;
};

template <>
struct TaskState<void> : TaskStateBase {};

template <typename T>
QCoro::Task<void> runInto(QCoro::Task<T> task, std::shared_ptr<TaskState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finish();
}

} // namespace detail

template <typename T>
T waitTask(QCoro::Task<T> task, int timeoutMs = 30000)
{
    auto state = std::make_shared<detail::TaskState<T>>();
    auto runner = detail::runInto<T>(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        state->loop = &loop;
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done)
        throw std::runtime_error("the task did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

} // namespace melorun::test
