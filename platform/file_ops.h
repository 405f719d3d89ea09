#pragma once

#include <QString>

#include "base/lower_cased.h"

namespace melorun {

// Whether this system's file system tells file names apart by letter case:
// not on Windows ("Song.kar" and "song.kar" are one file there), but on
// Linux, where they are two.
#ifdef Q_OS_WIN
inline constexpr bool kFileNamesIgnoreCase = true;
#else
inline constexpr bool kFileNamesIgnoreCase = false;
#endif

// The text under which the file system tells paths apart: two paths name
// the same file exactly when their keys are equal. The path as it stands
// where letter case counts, the lower-cased path where it does not.
inline QString fileSystemPathKey(const QString& path, bool ignoreCase = kFileNamesIgnoreCase)
{
    return ignoreCase ? lowerCased(path) : path;
}

// Whether anything has this path: a file, a folder or a link (a link that
// leads nowhere included).
bool pathEntryExists(const QString& path);

// Renames (moves within one file system) a file, never replacing a file that
// exists at the target, also when one appears while the rename runs. False
// with the system's reason when the file was not renamed.
bool renameWithoutReplacing(const QString& from, const QString& to, QString* reason = nullptr);

// Renames (moves within one file system) a file over the target in one step:
// readers see either the old file whole or the new one, and when the rename
// fails the old file stays as it was. False with the system's reason when
// the file was not renamed.
bool renameReplacing(const QString& from, const QString& to, QString* reason = nullptr);

} // namespace melorun
