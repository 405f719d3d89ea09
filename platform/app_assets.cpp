/*
 * Finds the application's asset folder: an override, returned unchecked, or else the first
 * existing directory of two candidates, beside the binary holding this code and below the
 * program's folder.
 */
#include "platform/app_assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <dlfcn.h>
#endif

namespace melorun {

namespace {

QString& overrideFolder()
{
    static QString folder;
    return folder;
}

// The folder of the file (module or program) this code was linked into.
QString moduleFolder()
{
#ifdef Q_OS_UNIX
    Dl_info info{};
    // The address of a function linked in here makes dladdr name that shared library, not the
    // program that loaded it.
    if (dladdr(reinterpret_cast<const void*>(&appAssetsFolder), &info) != 0 && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
    return QString();
}

} // namespace

QString appAssetsFolder()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    QStringList candidates;
    const QString module = moduleFolder();
    if (!module.isEmpty())
        candidates << module + QStringLiteral("/app_assets/assets");
    if (QCoreApplication::instance())
        candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/data/app_assets/assets");
    for (const QString& c : candidates)
        if (QFileInfo(c).isDir())
            return QDir::cleanPath(c);
    return QString();
}

// An empty path brings the search back.
void setAppAssetsFolder(const QString& path) { overrideFolder() = path; }

} // namespace melorun
