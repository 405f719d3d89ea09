/*
 * Finds the folders for the program's data, documents and cache from environment variables, with a
 * fallback for each that is unset or empty, and creates a folder before giving its path. The two
 * functions that take the variables as arguments only join strings with backslashes; the others
 * read the environment at each call, and an error from ensureFolder reaches their caller.
 */
#include "base/data_folders.h"

#include "base/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace melorun {

QString windowsAppDataFolder(const QString& appData, const QString& tempFolder)
{
    return (appData.isEmpty() ? tempFolder : appData) + QStringLiteral("\\Melorun");
}

QString windowsDocumentsFolder(const QString& userProfile, const QString& appDataFolder, const QString& sub)
{
    // Without a profile the documents go below the data folder: "C:\T\Melorun" with sub "x" gives
    // "C:\T\Melorun\Documents\Melorun\x".
    const QString base = userProfile.isEmpty() ? appDataFolder : userProfile;
    return base + QStringLiteral("\\Documents\\Melorun\\") + sub;
}

namespace {
QString xdgDataHome()
{
    QString dir = qEnvironmentVariable("XDG_DATA_HOME");
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share");
    return dir;
}

QString xdgDocuments()
{
    QString dir = qEnvironmentVariable("XDG_DOCUMENTS_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/Documents");
    return dir;
}
} // namespace

QString appDataFolder()
{
    QString path;
#ifdef Q_OS_WIN
    path = QDir::fromNativeSeparators(windowsAppDataFolder(qEnvironmentVariable("APPDATA"), QDir::tempPath()));
#else
    const QString appData = qEnvironmentVariable("APPDATA");
    // APPDATA takes precedence here too; the XDG folder is used only when it is empty.
    path = appData.isEmpty() ? xdgDataHome() + QStringLiteral("/Melorun")
                             : QDir::fromNativeSeparators(appData) + QStringLiteral("/Melorun");
#endif
    ensureFolder(path);
    return path;
}

QString appDocumentsFolder(const QString& sub)
{
    QString path;
#ifdef Q_OS_WIN
    // The argument appDataFolder() is evaluated even when USERPROFILE is set, so this call also
    // creates the data folder.
    path = QDir::fromNativeSeparators(windowsDocumentsFolder(qEnvironmentVariable("USERPROFILE"),
                                                             QDir::toNativeSeparators(appDataFolder()), sub));
#else
    const QString profile = qEnvironmentVariable("USERPROFILE");
    path = profile.isEmpty() ? xdgDocuments() + QStringLiteral("/Melorun/") + sub
                             : QDir::fromNativeSeparators(profile) + QStringLiteral("/Documents/Melorun/") + sub;
#endif
    ensureFolder(path);
    return path;
}

QString privateCacheFolder(const QString& name)
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    const QString path = base + QLatin1Char('/') + name;
    ensureFolder(path);
    // ensureFolder sets the mode only on a folder it creates; this narrows one that already
    // existed.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace melorun
