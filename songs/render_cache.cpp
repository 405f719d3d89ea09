/*
 * Keeps a folder of files within a byte limit, with modification times as the only record of play:
 * markRenderPlayed renews them and trimRenderCache deletes from the oldest on.
 */
#include "songs/render_cache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

namespace melorun {

qint64 renderCacheLimit(const QString& folder)
{
    const QStorageInfo disk(folder);
    if (!disk.isValid())
        return kMaxRenderCacheBytes;
    // With 50 GB available the limit is 5 GB; from 100 GB on, the constant caps it. A negative
    // count is taken as 0, which makes the limit 0.
    return std::min(kMaxRenderCacheBytes, std::max<qint64>(disk.bytesAvailable(), 0) / 10);
}

QStringList trimRenderCache(const QString& folder, qint64 limitBytes)
{
    QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    qint64 total = 0;
    for (const QFileInfo& file : files)
        total += file.size();
    QStringList removed;
    if (total <= limitBytes)
        return removed;
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime at = a.lastModified(), bt = b.lastModified();
        // Files with equal times go in name order, so the choice does not depend on how the folder
        // was listed.
        return at != bt ? at < bt : a.fileName() < b.fileName();
    });
    for (const QFileInfo& file : std::as_const(files)) {
        if (total <= limitBytes)
            break;
        if (!QFile::remove(file.filePath()))
            continue;
        total -= file.size();
        removed << file.fileName();
    }
    return removed;
}

void markRenderPlayed(const QString& path)
{
    QFile file(path);
    // Opened for appending without writing: the content stays as it is.
    if (file.open(QIODevice::Append))
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

} // namespace melorun
