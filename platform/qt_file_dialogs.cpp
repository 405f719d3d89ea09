/*
 * Shows file and folder dialogs without blocking and turns their signals into awaited results.
 * Each method creates a dialog, sets its mode, filter and starting folder, then hands it to
 * choose(), which shows it and suspends the coroutine until a promise is fulfilled. The dialog
 * deletes itself on closing, so the methods don't touch it again once choose() has answered. A
 * cancelled dialog comes back as nullopt, or as an empty list when several files were asked for.
 */
#include "platform/qt_file_dialogs.h"

#include "base/data_folders.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QFileDialog>
#include <QFileInfo>
#include <QPromise>
#include <memory>

namespace melorun {

namespace {
QFileDialog* newDialog()
{
    auto* dialog = new QFileDialog(QApplication::activeWindow());
    // Closing the dialog also destroys it, so nobody has to delete it; a caller must not use the
    // pointer after the answer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    return dialog;
}

// Shows the dialog and completes with the chosen paths; nullopt when it is
// rejected or destroyed unanswered (its window closed under it).
QCoro::Task<std::optional<QStringList>> choose(QFileDialog* dialog)
{
    // The promise is shared because the signal handlers keep copies of it, and one of them can
    // still run after this coroutine has finished and the dialog is being destroyed.
    auto promise = std::make_shared<QPromise<std::optional<QStringList>>>();
    promise->start();
    auto answer = [promise](std::optional<QStringList> paths) {
        // The first answer wins. A normal choice is followed by destroyed when the dialog goes,
        // and that late nullopt must not be added to a finished promise.
        if (promise->future().isFinished())
            return;
        promise->addResult(paths);
        promise->finish();
    };
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [answer](const QStringList& paths) { answer(paths); });
    QObject::connect(dialog, &QDialog::rejected, dialog, [answer] { answer(std::nullopt); });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    const QFuture<std::optional<QStringList>> future = promise->future();
    dialog->show();

    co_await future;
    co_return future.result();
}

// A documents sub-folder, or empty when it cannot be had.
QString documentsFolder(const QString& sub)
{
    try {
        return appDocumentsFolder(sub);
    } catch (...) {
        return QString();
    }
}

// A missing folder is skipped rather than set, which leaves the dialog at its own default
// directory.
void openIn(QFileDialog* dialog, const QString& folder)
{
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        dialog->setDirectory(folder);
}

// Merges the two ways of having nothing, no answer and an empty list, into nullopt.
std::optional<QString> firstOf(const std::optional<QStringList>& paths)
{
    if (!paths || paths->isEmpty())
        return std::nullopt;
    return paths->first();
}
} // namespace

QString fileDialogNameFilter(const FileTypeGroup& types)
{
    QStringList patterns;
    for (const QString& ext : types.extensions) {
        patterns << QStringLiteral("*.") + ext.toLower();
        // An extension without letters reads the same in both cases and is listed once. With the
        // label "Video", "mp4" gives "Video (*.mp4 *.MP4)", while "001" adds just "*.001".
        if (ext.toUpper() != ext.toLower())
            patterns << QStringLiteral("*.") + ext.toUpper();
    }
    return types.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString fileDialogFolder(const FileTypeGroup& types)
{
    // The checks below run in order and the first hit decides: a group holding both "mp4" and
    // "pdf" opens in backgrounds.
    const auto has = [&](const char* ext) {
        return types.extensions.contains(QLatin1String(ext), Qt::CaseInsensitive);
    };
    if (has("mp4"))
        return documentsFolder(QStringLiteral("backgrounds"));
    if (has("sf2"))
        return documentsFolder(QStringLiteral("soundfonts"));
    if (has("pdf")) {
        // The kiosk's own folder in the documents, beside songs and backgrounds.
        const QString songs = documentsFolder(QStringLiteral("songs"));
        // The parent of the songs folder is the documents folder wanted here; an empty songs path
        // must stay empty, since its parent would be taken from the working directory.
        return songs.isEmpty() ? QString() : QFileInfo(songs).absolutePath();
    }
    return QString();
}

QString folderPickFolder() { return documentsFolder(QStringLiteral("songs")); }

QCoro::Task<std::optional<QString>> QtFileDialogs::pickFolder(QString confirmText)
{
    QFileDialog* dialog = newDialog();
    openIn(dialog, folderPickFolder());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, confirmText);
    co_return firstOf(co_await choose(dialog));
}

QCoro::Task<std::optional<QString>> QtFileDialogs::openFile(FileTypeGroup types)
{
    QFileDialog* dialog = newDialog();
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(fileDialogNameFilter(types));
    openIn(dialog, fileDialogFolder(types));
    co_return firstOf(co_await choose(dialog));
}

QCoro::Task<QStringList> QtFileDialogs::openFiles(FileTypeGroup types)
{
    QFileDialog* dialog = newDialog();
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(fileDialogNameFilter(types));
    openIn(dialog, fileDialogFolder(types));
    co_return (co_await choose(dialog)).value_or(QStringList());
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFile(FileTypeGroup types, QString suggestedName)
{
    QFileDialog* dialog = newDialog();
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(fileDialogNameFilter(types));
    // A name typed without an extension gets the first one of the group, so the order of the
    // extensions matters here.
    if (!types.extensions.isEmpty())
        dialog->setDefaultSuffix(types.extensions.first());
    openIn(dialog, fileDialogFolder(types));
    // The name is selected after the folder is set, so that it applies to that folder.
    dialog->selectFile(suggestedName);
    co_return firstOf(co_await choose(dialog));
}

} // namespace melorun
