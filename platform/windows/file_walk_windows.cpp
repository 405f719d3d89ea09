// The folder walk on Windows, through std::filesystem (the directory entries
// carry type and length).
#include "platform/file_walk.h"

#include <filesystem>
#include <vector>

namespace melorun {

namespace fs = std::filesystem;

namespace {
void note(QStringList* problems, const char* what, const QString& path, const std::error_code& error)
{
    if (problems)
        problems->append(QStringLiteral("%1, path = '%2' (%3)")
                             .arg(QLatin1String(what), path, QString::fromLocal8Bit(error.message().c_str())));
}
} // namespace

// Folders wait on an explicit stack instead of recursion, so deep trees do not use up the call
// stack; the folder found last is read first. A failing entry is noted and skipped, and the walk
// goes on.
void walkFiles(const QString& root, const std::function<bool(QStringView name)>& wanted,
               const std::function<void(WalkedFile&&)>& found, bool readSizes, QStringList* problems)
{
    std::vector<QString> pending{root};
    while (!pending.empty()) {
        const QString folder = std::move(pending.back());
        pending.pop_back();
        // The prefix length tells where the name starts: "C:\songs" becomes "C:\songs\", so in
        // "C:\songs\a.txt" the name begins at index 9.
        QString prefix = folder;
        if (!prefix.endsWith(u'/') && !prefix.endsWith(u'\\'))
            prefix.append(u'\\');
        std::error_code error;
        fs::directory_iterator it(fs::path(folder.toStdWString()), error);
        // A failed step ends this folder's loop; files already handed to found stay reported, and
        // the error is noted below.
        for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
            const fs::directory_entry& entry = *it;
            const QString name = QString::fromStdWString(entry.path().filename().native());
            std::error_code typeError;
            // Does not follow symbolic links: a linked folder is neither entered nor reported,
            // which keeps a link to a parent from looping forever.
            const fs::file_status status = entry.symlink_status(typeError);
            if (typeError) {
                note(problems, "Cannot read file type", prefix + name, typeError);
                continue;
            }
            if (fs::is_directory(status)) {
                pending.push_back(prefix + name);
            } else if (fs::is_regular_file(status) && wanted(name)) {
                // Stays -1 when sizes are not asked for. A file whose size cannot be read is left
                // out.
                qint64 size = -1;
                if (readSizes) {
                    std::error_code sizeError;
                    size = qint64(entry.file_size(sizeError));
                    if (sizeError) {
                        note(problems, "Cannot retrieve length of file", prefix + name, sizeError);
                        continue;
                    }
                }
                found(WalkedFile{prefix + name, prefix.size(), size});
            }
        }
        if (error)
            note(problems, "Directory listing failed", folder, error);
    }
}

} // namespace melorun
