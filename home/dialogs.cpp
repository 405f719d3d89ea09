/*
 * Lets a coroutine wait for a dialog by opening it and suspending until it finishes or is
 * destroyed, whichever comes first.
 */
#include "home/dialogs.h"

#include <QCoreApplication>
#include <coroutine>

namespace melorun {

namespace {

struct DialogEnd {
    explicit DialogEnd(QPointer<QDialog> d) : dialog(std::move(d)) {}

    QPointer<QDialog> dialog;
    int result = QDialog::Rejected;
    QMetaObject::Connection finished;
    QMetaObject::Connection destroyed;

    // The dialog may already be gone after open(); then nothing could signal, so the wait ends at
    // once with Rejected.
    bool await_ready() const noexcept { return dialog.isNull(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        // Both connections are cut first because a coroutine handle may be resumed only once, and
        // a finished dialog is usually destroyed later.
        auto resume = [this, handle] {
            QObject::disconnect(finished);
            QObject::disconnect(destroyed);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        };
        finished = QObject::connect(dialog.data(), &QDialog::finished, [this, resume](int code) {
            result = code;
            resume();
        });
        destroyed = QObject::connect(dialog.data(), &QObject::destroyed, [resume] { resume(); });
    }

    int await_resume() const noexcept { return result; }
};

} // namespace

QCoro::Task<int> showDialog(QPointer<QDialog> dialog)
{
    if (!dialog)
        co_return QDialog::Rejected;
    dialog->open();
    co_return co_await DialogEnd(dialog);
}

} // namespace melorun
