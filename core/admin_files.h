#pragma once

// File helpers shared by the admin commands.

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantList>
#include <functional>

namespace melorun {

class FileDialogs;

// The registered file dialogs; throws StateError when the system has none.
FileDialogs& requireFileDialogs();

// The part of a name after its last "/" or "\".
QString lastPathPart(const QString& name);

// False for "", "." and "..", which name no file of a folder.
bool isUsableFileName(const QString& name);

// One row "name", "size" per file directly in the folder that `accepts`
// takes, sorted by name; a symbolic link's row also has "link" true.
QVariantList assetRows(const QString& folder, const std::function<bool(const QString&)>& accepts);

// Copies source to target in a background worker; never replaces an existing
// target. Throws StateError with the reason when the copy fails.
QCoro::Task<void> copyFileInBackground(QString source, QString target);

// Writes a document the operator saves, whole and atomically, with the
// system's usual permissions. Throws StateError with the reason on failure;
// an earlier file of that name is then untouched.
void saveDocument(const QString& path, const QByteArray& bytes);

// Deletes folder/name when it is a regular file (not a link) directly in the
// folder and name is a usable file name; true when it was deleted, false when
// there was no such file. Throws StateError when the file cannot be deleted.
bool deleteFileInFolder(const QString& folder, const QString& name);

} // namespace melorun
