#pragma once

#include <QByteArray>
#include <QString>

namespace melorun {

// Creates the folder with its parents; a folder this call creates gets mode 0700.
// Throws StateError("Creation failed, path = '<path>'") when it cannot.
void ensureFolder(const QString& path);

// Writes the whole file atomically: the data goes to the temporary file
// temporaryFileFor(path) (mode 0600 before any byte is written), is flushed
// to the disk, and the temporary file is then renamed over the file, so a
// reader sees the old content or the new one, never a torn file. The folder
// is created (0700) when missing. Throws StateError with the reason on
// failure; the old file is then untouched.
void writeFileAtomically(const QString& path, const QByteArray& data);

// The temporary file writeFileAtomically uses for path: "<path>.tmp". A
// process killed mid-write can leave it behind (see removeStaleTemporaryFiles).
QString temporaryFileFor(const QString& path);

// Reads a whole file; throws StateError with the reason when it cannot.
QByteArray readWholeFile(const QString& path);

} // namespace melorun
