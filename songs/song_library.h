#pragma once

#include <QList>
#include <QPair>
#include <atomic>
#include <QString>
#include <QStringList>
#include <vector>

#include "songs/local_song.h"

namespace melorun {

// Indices of the songs in order of lower-cased file name, comparing code unit
// by code unit. Songs with equal names stay in list order, or go by path
// when pathBreaksTies is set.
std::vector<qsizetype> songOrderByFileName(const QList<LocalSong>& songs, bool pathBreaksTies = false);

// The extensions of song files, lower case.
const QStringList& songFileExtensions();

// True when the text after the last "." of the path (a "." at position 1 or
// later) is a song extension in any letter case.
bool hasSongExtension(const QString& path);

// The song id of a path: a 31-bit hash of the path's file-system key
// (fileSystemPathKey), or, when another path already holds that id, the next
// free one. Paths the file system tells apart (on Linux "Zed.kar" and
// "zed.kar") get two ids; the same file always gets the same id for the life
// of the process.
qint64 songIdForPath(const QString& path);
// The first-choice id of a path key (the plain 31-bit hash).
qint64 songPathHash(const QString& pathKey);

// The songs without repeats of a file: the first occurrence stays, so a file
// reached through two overlapping folders counts once, under the earlier
// folder. Paths are compared as the file system compares them.
QList<LocalSong> dropDuplicateSongs(QList<LocalSong> songs);

// Whether the path is an existing folder (links followed). Throws StateError
// "Exists failed, path = '<path>' (<reason>)" when the system cannot tell.
bool isExistingFolder(const QString& path);

// Every song file under the folder, recursively; links (to files or folders)
// are neither listed nor followed, hidden files are included. Empty when the
// folder does not exist. A sub-folder that cannot be read is skipped; its
// reason is appended to problems.
QStringList listSongFiles(const QString& folder, QStringList* problems = nullptr);

// The body of the library's background worker: the songs of every given
// folder that exists, sorted by lower-cased file name. Files and sub-folders
// that cannot be read are skipped, each with a line in problems. filesRead,
// when given, counts the song files read so far, for another thread to show.
QList<LocalSong> scanSongFolders(const QStringList& folders, QStringList* problems = nullptr,
                                 std::atomic<qint64>* filesRead = nullptr);

// What fixSongFileNamesInFolder did.
struct SongFileNameFixCounts {
    qint64 conflicts = 0;
    qint64 renamed = 0;
    qint64 unchanged = 0;
    QStringList problems;   // sub-folders that could not be read
    QList<QPair<QString, QString>> renames; // each file renamed: its old path and its new one
};

// Renames every song file under the folder to its clean name. A file whose
// clean name is taken by another file, or whose rename fails, counts as a
// conflict and stays; no existing file is ever replaced. Throws StateError
// "Cannot check existence of file, path = '<path>' (<reason>)" when the
// system cannot tell whether a target exists; renames made before stay.
// Runs in a background worker.
SongFileNameFixCounts fixSongFileNamesInFolder(const QString& folder);
// The same, counting into `counts` as it goes, so that the renames made
// before a failure are known.
void fixSongFileNamesInFolder(const QString& folder, SongFileNameFixCounts& counts);

} // namespace melorun
