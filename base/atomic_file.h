#pragma once

#include <QByteArray>
#include <QString>

namespace melorun {

// Creates the folder with its parents; a folder this call creates gets mode 0700.
// Throws StateError("Creation failed, path = '<path>'") when it cannot.
void ensureFolder(const QString& path);

// Writes the whole file atomically (temporary file in the same folder, then
// rename): a reader sees the old content or the new one, never a torn file.
// The folder is created (0700) when missing; the file gets mode 0600.
// Throws StateError with the reason on failure; the old file is then untouched.
void writeFileAtomically(const QString& path, const QByteArray& data);

// Reads a whole file; throws StateError with the reason when it cannot.
QByteArray readWholeFile(const QString& path);

} // namespace melorun
