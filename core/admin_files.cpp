/*
 * Lists, copies, writes and deletes files by path, and checks the names it is given. The functions
 * share no state, so no order of calls is needed. A failed copy, save or deletion ends in a
 * StateError with Qt's reason, while a name or path that does not qualify for deletion only gives
 * false.
 */
#include "core/admin_files.h"

#include "base/errors.h"
#include "platform/dialogs.h"
#include "platform/services.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>

namespace melorun {

FileDialogs& requireFileDialogs()
{
    FileDialogs* dialogs = PlatformServices::instance().get<FileDialogs>();
    if (!dialogs)
        throw StateError(QStringLiteral("No file dialog is available on this system."));
    return *dialogs;
}

QString lastPathPart(const QString& name)
{
    // lastIndexOf gives -1 for a missing separator, so a bare name comes back whole. In
    // "a\b/c.mp4" the separators are at 1 and 3, and the part from 4 is "c.mp4".
    return name.mid(qMax(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/'))) + 1);
}

bool isUsableFileName(const QString& name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..");
}

QVariantList assetRows(const QString& folder, const std::function<bool(const QString&)>& accepts)
{
    QVariantList rows;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& file : files) {
        if (!accepts(file.filePath()))
            continue;
        QVariantMap row{{QStringLiteral("name"), file.fileName()}, {QStringLiteral("size"), qint64(file.size())}};
        // A link is never deleted from the console, so it is marked as such.
        if (file.isSymLink())
            row.insert(QStringLiteral("link"), true);
        rows.append(row);
    }
    return rows;
}

namespace {
// The reason the copy failed, or "" when it worked.
QString copyFile(QString source, QString target)
{
    QFile file(source);
    if (file.copy(target))
        return {};
    return QStringLiteral("Could not copy %1: %2").arg(QFileInfo(source).fileName(), file.errorString());
}
} // namespace

QCoro::Task<void> copyFileInBackground(QString source, QString target)
{
    // The worker hands the reason back as text; the exception is raised only here, after the
    // await.
    const QString problem = co_await QtConcurrent::run(copyFile, source, target);
    if (!problem.isEmpty())
        throw StateError(problem);
}

void saveDocument(const QString& path, const QByteArray& bytes)
{
    // QSaveFile collects the bytes in a temporary file, and only commit() puts that in place of
    // the target.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw StateError(QStringLiteral("Cannot open file, path = '%1' (%2)").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        // Read the reason before cancelWriting(), which changes the file's error state.
        const QString why = file.errorString();
        file.cancelWriting();
        throw StateError(QStringLiteral("Cannot write file, path = '%1' (%2)").arg(path, why));
    }
    if (!file.commit())
        throw StateError(QStringLiteral("Cannot write file, path = '%1' (%2)").arg(path, file.errorString()));
}

bool deleteFileInFolder(const QString& folder, const QString& name)
{
    // A separator could lead out of the folder: "../a.mp4" gives false.
    if (!isUsableFileName(name) || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    const QString path = folder + QLatin1Char('/') + name;
    const QFileInfo info(path);
    // isFile() follows links, so a link to a regular file would pass it without the separate test.
    if (info.isSymLink() || !info.isFile())
        return false;
    QFile file(path);
    if (!file.remove())
        throw StateError(QStringLiteral("Could not delete %1: %2").arg(name, file.errorString()));
    return true;
}

} // namespace melorun
