// File operations on POSIX systems.
#include "platform/file_ops.h"

#include <QtGlobal>

#ifndef Q_OS_WIN

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace melorun {

namespace {
bool fail(QString* reason, int error)
{
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(error));
    return false;
}
} // namespace

bool pathEntryExists(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool renameWithoutReplacing(const QString& from, const QString& to, QString* reason)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return fail(reason, errno);
#endif
    // A file system without the no-replace flag: a hard link fails when the
    // target exists, so link and then drop the old name.
    if (::link(source.constData(), target.constData()) == 0) {
        if (::unlink(source.constData()) == 0)
            return true;
        const int error = errno;
        ::unlink(target.constData());
        return fail(reason, error);
    }
    if (errno == EEXIST)
        return fail(reason, EEXIST);
    // No hard links either (FAT on a USB drive): test, then rename.
    struct stat info;
    if (::lstat(target.constData(), &info) == 0)
        return fail(reason, EEXIST);
    if (errno != ENOENT)
        return fail(reason, errno);
    if (::rename(source.constData(), target.constData()) == 0)
        return true;
    return fail(reason, errno);
}

bool renameReplacing(const QString& from, const QString& to, QString* reason)
{
    // rename(2) swaps the name over to the new file atomically.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return fail(reason, errno);
}

} // namespace melorun

#endif
