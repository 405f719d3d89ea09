#pragma once

// Waiting for coroutines in tests: the event loop spins until the task ends.

#include <QCoro/QCoroTask>
#include <QTest>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace melorun::test {

namespace detail {
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* out, std::exception_ptr* error, bool* done)
{
    try {
        *out = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::exception_ptr* error, bool* done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}
} // namespace detail

// Runs the event loop until the task completes; rethrows its error.
template <typename T>
T awaitTask(QCoro::Task<T>&& task, int timeoutMs = 20000)
{
    bool done = false;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        detail::captureVoid(std::move(task), &error, &done);
        if (!done && !QTest::qWaitFor([&] { return done; }, timeoutMs))
            throw std::runtime_error("task did not complete in time");
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> out;
        detail::capture<T>(std::move(task), &out, &error, &done);
        if (!done && !QTest::qWaitFor([&] { return done; }, timeoutMs))
            throw std::runtime_error("task did not complete in time");
        if (error)
            std::rethrow_exception(error);
        return std::move(*out);
    }
}

// Runs the event loop for a while (timers, queued calls, workers).
inline void spin(int ms) { QTest::qWait(ms); }

} // namespace melorun::test
