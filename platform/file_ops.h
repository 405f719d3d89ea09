#pragma once

#include <QString>

namespace melorun {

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
