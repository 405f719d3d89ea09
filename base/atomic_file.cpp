#include "base/atomic_file.h"

#include "base/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace melorun {

namespace {

std::filesystem::path nativePath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Flushes what the system holds of an open file to the disk, so that the
// rename that follows cannot land before the data does.
bool syncToDisk(QFile& file)
{
#ifdef Q_OS_UNIX
    return ::fsync(file.handle()) == 0;
#else
    Q_UNUSED(file);
    return true;
#endif
}

// Makes a rename in the folder durable; failures change nothing for the caller.
void syncFolder(const QString& folder)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

} // namespace

void ensureFolder(const QString& path)
{
    QDir dir(path);
    if (dir.exists())
        return;
    if (!QDir().mkpath(path))
        throw StateError(QStringLiteral("Creation failed, path = '%1'").arg(path));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString temporaryFileFor(const QString& path) { return path + QStringLiteral(".tmp"); }

void writeFileAtomically(const QString& path, const QByteArray& data)
{
    const QString folder = QFileInfo(path).absolutePath();
    ensureFolder(folder);
    const QString temp = temporaryFileFor(path);
    // Never written through a link standing at the temporary name: the
    // content would land wherever it points, and the link would take the
    // file's place.
    if (QFileInfo(temp).isSymLink())
        throw StateError(QStringLiteral("Cannot open file, path = '%1' (a link stands there)").arg(temp));
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw StateError(QStringLiteral("Cannot open file, path = '%1' (%2)").arg(temp, file.errorString()));
    // Private before the first byte: the files hold the passcode and the pairing secrets.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    auto fail = [&](const QString& why) {
        file.close();
        QFile::remove(temp);
        throw StateError(QStringLiteral("Cannot write file, path = '%1' (%2)").arg(path, why));
    };
    if (file.write(data) != data.size() || !file.flush())
        fail(file.errorString());
    if (!syncToDisk(file))
        fail(QStringLiteral("the data could not be flushed to the disk"));
    file.close();
    std::error_code error;
    std::filesystem::rename(nativePath(temp), nativePath(path), error);
    if (error) {
        QFile::remove(temp);
        throw StateError(QStringLiteral("Cannot write file, path = '%1' (%2)")
                             .arg(path, QString::fromLocal8Bit(error.message().c_str())));
    }
    syncFolder(folder);
}

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("Cannot open file, path = '%1' (%2)").arg(path, file.errorString()));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw StateError(QStringLiteral("Cannot read file, path = '%1' (%2)").arg(path, file.errorString()));
    return data;
}

} // namespace melorun
