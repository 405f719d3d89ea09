#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

namespace melorun {

// One regular file found by walkFiles.
struct WalkedFile {
    QString path;           // the folder path as given, a separator, the file's path below it
    qsizetype nameStart = 0; // where the file name starts in path
    qint64 size = -1;       // length in bytes, or -1 when lengths were not asked for
};

// Walks a folder recursively. Symbolic links are neither listed nor
// followed (a link to a file is no file here), hidden files are included.
// `wanted` sees the name of each regular file and decides whether it is
// reported to `found`; only those are asked for their length, and only when
// readSizes is set. A folder that cannot be listed and a file whose length
// cannot be read are skipped, each with a line in problems (when given).
void walkFiles(const QString& root, const std::function<bool(QStringView name)>& wanted,
               const std::function<void(WalkedFile&&)>& found, bool readSizes, QStringList* problems);

} // namespace melorun
