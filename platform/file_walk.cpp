// The folder walk on POSIX systems: the file type comes from the directory
// entry, and lengths are read relative to the open folder, so no path is
// looked up twice.
#include "platform/file_walk.h"

#include <QtGlobal>

#ifndef Q_OS_WIN

#include <QFile>
#include <QVarLengthArray>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace melorun {

namespace {

void note(QStringList* problems, const char* what, const QString& path, int error)
{
    if (problems)
        problems->append(QStringLiteral("%1, path = '%2' (%3)")
                             .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(error))));
}

// A folder still to be listed, in two spellings: native holds the bytes handed to the system
// calls, path the text that callers see. Both are kept because decoding a name that is not valid
// in the local encoding cannot always be reversed.
struct PendingFolder {
    QByteArray native;
    QString path;
    bool isRoot = false;
};

} // namespace

// Works through a stack of folders instead of recursing, so depth costs no call stack and only one
// folder is open at a time. Subfolders are pushed while their parent is read and opened after it
// is closed, the last one pushed first.
void walkFiles(const QString& root, const std::function<bool(QStringView name)>& wanted,
               const std::function<void(WalkedFile&&)>& found, bool readSizes, QStringList* problems)
{
    QVarLengthArray<char16_t, 256> wide;
    std::vector<PendingFolder> pending;
    pending.push_back({QFile::encodeName(root), root, true});
    while (!pending.empty()) {
        PendingFolder folder = std::move(pending.back());
        pending.pop_back();

        // The root may be a link to a folder; below it nothing is followed.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder.isRoot ? 0 : O_NOFOLLOW);
        const int fd = ::open(folder.native.constData(), flags);
        if (fd < 0) {
            // A root that does not exist counts as an empty walk without a problem line; a
            // subfolder that vanished since it was listed does leave one.
            if (!(folder.isRoot && errno == ENOENT))
                note(problems, "Directory listing failed", folder.path, errno);
            continue;
        }
        // From here the stream owns fd and closedir closes it; only when fdopendir fails is it
        // closed directly.
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            note(problems, "Directory listing failed", folder.path, errno);
            ::close(fd);
            continue;
        }

        QString prefix = folder.path;
        QByteArray nativePrefix = folder.native;
        // The root "/" already ends in the separator; another would turn "/etc" into "//etc".
        if (!prefix.endsWith(u'/')) {
            prefix.append(u'/');
            nativePrefix.append('/');
        }
        for (;;) {
            // readdir returns null both at the end and on failure; only errno, cleared beforehand,
            // tells the two apart.
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry) {
                if (errno != 0)
                    note(problems, "Directory listing failed", folder.path, errno);
                break;
            }
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;

            unsigned char type = entry->d_type;
            struct stat info;
            bool haveInfo = false;
            // Some file systems leave the type out of the entry, so it is asked for here; haveInfo
            // then saves the second query for the length.
            if (type == DT_UNKNOWN) {
                if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                    note(problems, "Cannot read file type", prefix + QFile::decodeName(name), errno);
                    continue;
                }
                haveInfo = true;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                pending.push_back({nativePrefix + name, prefix + QFile::decodeName(name), false});
                continue;
            }
            if (type != DT_REG)
                continue;

            // Plain ASCII names (nearly all) are widened in place; others decoded.
            const size_t length = std::strlen(name);
            bool ascii = true;
            for (size_t i = 0; i < length; ++i)
                ascii = ascii && static_cast<unsigned char>(name[i]) < 0x80;
            // fileName only points into wide or decoded, so both must outlive the branch that
            // fills them.
            QString decoded;
            QStringView fileName;
            if (ascii) {
                wide.resize(qsizetype(length));
                for (size_t i = 0; i < length; ++i)
                    wide[qsizetype(i)] = char16_t(name[i]);
                fileName = QStringView(wide.constData(), wide.size());
            } else {
                decoded = QFile::decodeName(name);
                fileName = decoded;
            }
            if (!wanted(fileName))
                continue;

            QString path(prefix.size() + fileName.size(), Qt::Uninitialized);
            std::copy(prefix.constBegin(), prefix.constEnd(), path.begin());
            std::copy(fileName.begin(), fileName.end(), path.begin() + prefix.size());
            qint64 size = -1;
            if (readSizes) {
                if (!haveInfo && ::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                    note(problems, "Cannot retrieve length of file", path, errno);
                    continue;
                }
                // The entry may have been replaced since it was listed, so the fresh mode decides
                // whether this is still a regular file.
                if (!S_ISREG(info.st_mode))
                    continue;
                size = qint64(info.st_size);
            }
            // For b.kar in "/music/a" the prefix is "/music/a/", so nameStart is 9.
            found(WalkedFile{std::move(path), prefix.size(), size});
        }
        ::closedir(dir);
    }
}

} // namespace melorun

#endif
