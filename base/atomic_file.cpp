#include "base/atomic_file.h"

#include "base/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace melorun {

void ensureFolder(const QString& path)
{
    QDir dir(path);
    if (dir.exists())
        return;
    if (!QDir().mkpath(path))
        throw StateError(QStringLiteral("Creation failed, path = '%1'").arg(path));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void writeFileAtomically(const QString& path, const QByteArray& data)
{
    const QString folder = QFileInfo(path).absolutePath();
    ensureFolder(folder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw StateError(QStringLiteral("Cannot open file, path = '%1' (%2)").arg(path, file.errorString()));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        throw StateError(QStringLiteral("Cannot write file, path = '%1' (%2)").arg(path, why));
    }
    if (!file.commit())
        throw StateError(QStringLiteral("Cannot write file, path = '%1' (%2)").arg(path, file.errorString()));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("Cannot open file, path = '%1' (%2)").arg(path, file.errorString()));
    return file.readAll();
}

} // namespace melorun
