#pragma once

// Waiting for coroutines in tests: the event loop spins until the task ends.

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace melorun::test {

namespace detail {
// Set when the task ends; quits the loop that waits for it.
struct Completion {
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
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* out, std::exception_ptr* error, Completion* done)
{
    try {
        *out = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    done->finish();
}

inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::exception_ptr* error, Completion* done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    done->finish();
}

// Runs the event loop until the task has ended or the time is up; wakes at
// once when it ends (no polling naps).
inline bool waitFor(Completion& done, int timeoutMs)
{
    if (!done.done) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        done.loop = &loop;
        loop.exec();
        done.loop = nullptr;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return done.done;
}
} // namespace detail

// Runs the event loop until the task completes; rethrows its error.
template <typename T>
T awaitTask(QCoro::Task<T>&& task, int timeoutMs = 20000)
{
    detail::Completion done;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        detail::captureVoid(std::move(task), &error, &done);
        if (!detail::waitFor(done, timeoutMs))
            throw std::runtime_error("task did not complete in time");
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> out;
        detail::capture<T>(std::move(task), &out, &error, &done);
        if (!detail::waitFor(done, timeoutMs))
            throw std::runtime_error("task did not complete in time");
        if (error)
            std::rethrow_exception(error);
        return std::move(*out);
    }
}

// Runs the event loop for a while (timers, queued calls, workers).
inline void spin(int ms) { QTest::qWait(ms); }

} // namespace melorun::test
