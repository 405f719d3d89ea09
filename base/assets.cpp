/*
 * Finds the folder of the application's assets and builds paths into it. A folder set by
 * setAppAssetsFolder() comes first, then one beside the loaded module, then one below the
 * program's folder. The search runs anew on each call, so a later override takes effect at once.
 */
#include "base/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_WIN
#include <windows.h>
#include <vector>
#else
#include <dlfcn.h>
#endif

namespace melorun {

namespace {
QString& overrideFolder()
{
    static QString folder;
    return folder;
}
} // namespace

QString moduleFolder()
{
    QString file;
#ifdef Q_OS_WIN
    HMODULE module = nullptr;
    // Looking up the address of this very function finds the module that contains it, which need
    // not be the main program. The reference count is left unchanged, so there is no handle to
    // release.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&moduleFolder), &module)) {
        std::vector<wchar_t> buffer(32768);
        const DWORD n = GetModuleFileNameW(module, buffer.data(), DWORD(buffer.size()));
        // Zero means failure, and a result equal to the buffer size means the name was cut off;
        // both leave file empty.
        if (n > 0 && n < buffer.size())
            file = QString::fromWCharArray(buffer.data(), int(n));
    }
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleFolder), &info) && info.dli_fname)
        file = QFile::decodeName(info.dli_fname);
#endif
    // The main program may be reported by the name it was started with;
    // only an absolute path is trusted, else the program's own folder.
    if (!file.isEmpty() && QDir::isAbsolutePath(file))
        return QFileInfo(file).absolutePath();
    return QCoreApplication::applicationDirPath();
}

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
    // The first candidate that exists as a folder wins.
    for (const QString& c : candidates)
        if (QFileInfo(c).isDir())
            return QDir::cleanPath(c);
    return QString();
}

void setAppAssetsFolder(const QString& path) { overrideFolder() = path; }

QString appAssetPath(const QString& name)
{
    const QString prefix = QStringLiteral("assets/");
    // The prefix is optional: "assets/a.png" and "a.png" lead to the same file.
    const QString relative = name.startsWith(prefix) ? name.mid(prefix.size()) : name;
    return appAssetsFolder() + QLatin1Char('/') + relative;
}

} // namespace melorun
