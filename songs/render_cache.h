#pragma once

// The cache of rendered songs is only a cache: a render that is gone is made
// again when its song plays. Its size is bounded so that a day of songs (or
// of hostile ones) cannot fill the disk; the renders played least recently go
// first.

#include <QString>
#include <QStringList>

namespace melorun {

// The most the cache may hold: 10 GB, or a tenth of the free space of the
// disk that holds the folder, whichever is less.
inline constexpr qint64 kMaxRenderCacheBytes = 10'000'000'000;
qint64 renderCacheLimit(const QString& folder);

// Removes files from the folder, the least recently played (or made) first,
// until what it holds is within limitBytes. A file that cannot be removed
// (one a player holds open on Windows) is passed over. Returns the names of
// the files removed.
QStringList trimRenderCache(const QString& folder, qint64 limitBytes);

// Notes that a render was played: it becomes the most recently played, and
// its modification time (the cache's record of that) becomes now.
void markRenderPlayed(const QString& path);

} // namespace melorun
