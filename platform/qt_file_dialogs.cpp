#include "platform/qt_file_dialogs.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QFileDialog>
#include <QPromise>
#include <memory>

namespace melorun {

QCoro::Task<std::optional<QString>> QtFileDialogs::pickFolder(QString confirmText)
{
    auto* dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, confirmText);
    dialog->setWindowModality(Qt::ApplicationModal);

    // The answer comes through the dialog's signals; a dialog destroyed
    // unanswered (its window closed under it) counts as cancelled.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    auto answer = [promise](std::optional<QString> folder) {
        if (promise->future().isFinished())
            return;
        promise->addResult(folder);
        promise->finish();
    };
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer](const QString& folder) { answer(folder); });
    QObject::connect(dialog, &QDialog::rejected, dialog, [answer] { answer(std::nullopt); });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    const QFuture<std::optional<QString>> future = promise->future();
    dialog->show();

    co_await future;
    co_return future.result();
}

} // namespace melorun
