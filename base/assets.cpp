#include "base/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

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
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleFolder), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QCoreApplication::applicationDirPath();
}

QString appAssetsFolder()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    const QString module = moduleFolder();
    for (const QString& candidate : {module + QStringLiteral("/app_assets"), module + QStringLiteral("/data/app_assets"),
                                     QCoreApplication::applicationDirPath() + QStringLiteral("/data/app_assets")}) {
        if (QDir(candidate).exists())
            return candidate;
    }
    return module + QStringLiteral("/app_assets");
}

void setAppAssetsFolder(const QString& folder) { overrideFolder() = folder; }

QString appAssetPath(const QString& relative) { return appAssetsFolder() + QLatin1Char('/') + relative; }

} // namespace melorun
