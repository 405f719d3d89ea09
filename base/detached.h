#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "base/errors.h"
#include "base/log.h"

namespace melorun {

namespace detail {
template <typename T>
QCoro::Task<void> runDetached(QCoro::Task<T> task, QString context)
{
    try {
        co_await std::move(task);
    } catch (...) {
        logFailure(context, errorText(std::current_exception()));
    }
}
} // namespace detail

// Starts a task nobody waits for. A failure is logged as "<context> failed: <text>";
// no exception ever reaches the event loop.
template <typename T>
void detached(QCoro::Task<T>&& task, const QString& context)
{
    detail::runDetached<T>(std::move(task), context);
}

} // namespace melorun
