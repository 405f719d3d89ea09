// The folder scan of the song library.
#include "songs/song_library.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/errors.h"
#include "platform/file_ops.h"
#include "platform/file_walk.h"
#include "songs/song_file_name.h"
#include "songs/song_numbers.h"

namespace melorun {

namespace fs = std::filesystem;

namespace {

// Windows gets the wide string; elsewhere the bytes come from QFile::encodeName, the encoding Qt
// itself uses for file names, so std::filesystem and Qt's file classes name the same file.
fs::path toNative(const QString& path)
{
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

QString reasonText(const std::error_code& error)
{
    return QString::fromLocal8Bit(error.message().c_str());
}

// Outside Windows a backslash is an ordinary character of a file name, so splitting there would
// cut a name in two.
bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == u'/' || c == u'\\';
#else
    return c == u'/';
#endif
}

// Gives 0 for a path without a separator and the path's length for one ending in a separator, so
// left() and mid() at the result always rebuild the path.
qsizetype nameStartOf(const QString& path)
{
    qsizetype start = path.size();
    while (start > 0 && !isSeparator(path[start - 1]))
        --start;
    return start;
}

enum class SongKind { None, Kar, Video, Mp3 };

// The kind of song a file name stands for, by its lower-cased extension.
SongKind songKindOf(QStringView name, bool dotMayLead)
{
    // Callers with a bare name let the dot lead, so ".kar" counts as a song; with dotMayLead false
    // a dot at position 0 is no extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < (dotMayLead ? 0 : 1))
        return SongKind::None;
    const QStringView ext = name.mid(dot + 1);
    // Besides ruling out other lengths early, this bound keeps the writes into lower[4] within the
    // array. A new extension of another length needs both changed.
    if (ext.size() < 3 || ext.size() > 4)
        return SongKind::None;
    // Generic because it is called with a QString on the slow path and a string_view on the fast
    // one.
    const auto kindOf = [](auto folded) {
        if (folded == "kar" || folded == "mid" || folded == "midi")
            return SongKind::Kar;
        if (folded == "mp4")
            return SongKind::Video;
        if (folded == "mp3")
            return SongKind::Mp3;
        return SongKind::None;
    };
    // Letter case folded as toLower does; a few non-ASCII letters fold to
    // ASCII ones, so only plain ASCII text takes the short way.
    char lower[4];
    for (qsizetype i = 0; i < ext.size(); ++i) {
        const char16_t c = ext[i].unicode();
        // An example is the Kelvin sign U+212A, which lower-cases to "k": followed by "ar" it is
        // still a karaoke extension.
        if (c >= 0x80)
            return kindOf(ext.toString().toLower());
        lower[i] = char(c >= u'A' && c <= u'Z' ? c + 32 : c);
    }
    return kindOf(std::string_view(lower, size_t(ext.size())));
}

// The mutex guards both containers, which change together: each id in byPath is also in taken.
// Entries are not removed, which keeps an id fixed once it is given.
struct IdRegistry {
    QMutex mutex;
    QHash<QString, qint64> byPath;
    QSet<qint64> taken;
};

IdRegistry& idRegistry()
{
    static IdRegistry registry;
    return registry;
}

// Search and insertion happen under one lock, so two threads asking for the same key get the same
// id. If two keys both hash to 5, the one asked for first gets 5 and the other 6; after 0x7fffffff
// the search goes on at 0. Which key gets the plain hash therefore depends on the order of the
// calls, and an id should not be stored across runs.
qint64 idForPathKey(const QString& key)
{
    IdRegistry& registry = idRegistry();
    QMutexLocker lock(&registry.mutex);
    const auto it = registry.byPath.constFind(key);
    if (it != registry.byPath.constEnd())
        return it.value();
    qint64 id = songPathHash(key);
    while (registry.taken.contains(id))
        id = (id + 1) & 0x7fffffff;
    registry.taken.insert(id);
    registry.byPath.insert(key, id);
    return id;
}

} // namespace


// Sorts indices and leaves the list alone. Lower-casing is done once per song beforehand, not in
// each comparison.
std::vector<qsizetype> songOrderByFileName(const QList<LocalSong>& songs, bool pathBreaksTies)
{
    // The first four code units packed into one number decide most
    // comparisons; the order of the packed numbers is the order of the text.
    struct Key {
        quint64 head;
        QString name;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(songs.size()));
    for (const LocalSong& song : songs) {
        QString name = lowerCased(song.fileName);
        // Missing units count as 0, so "ab" packs to 0x0061006200000000 and sorts before "abc"
        // with 0x0061006200630000. Equal heads settle nothing and fall through to the full
        // comparison.
        quint64 head = 0;
        for (qsizetype i = 0; i < 4; ++i)
            head = (head << 16) | (i < name.size() ? name[i].unicode() : 0);
        keys.push_back({head, std::move(name)});
    }
    const auto before = [&](qsizetype a, qsizetype b) {
        const Key& x = keys[size_t(a)];
        const Key& y = keys[size_t(b)];
        if (x.head != y.head)
            return x.head < y.head;
        const std::u16string_view xs(reinterpret_cast<const char16_t*>(x.name.constData()), size_t(x.name.size()));
        const std::u16string_view ys(reinterpret_cast<const char16_t*>(y.name.constData()), size_t(y.name.size()));
        const int byName = xs.compare(ys);
        if (byName != 0 || !pathBreaksTies)
            return byName < 0;
        return songs[a].path < songs[b].path;
    };
    std::vector<qsizetype> order(size_t(songs.size()));
    std::iota(order.begin(), order.end(), 0);
    // An ordered list needs no sort, and as equal names are still in list order, the result is
    // what the stable sort would give.
    if (std::is_sorted(order.begin(), order.end(), before))
        return order;
    if (pathBreaksTies)
        std::sort(order.begin(), order.end(), before);   // a total order: no ties left
    else
        std::stable_sort(order.begin(), order.end(), before);
    return order;
}

// songKindOf spells out the same five extensions itself, so a new one has to go into both places.
const QStringList& songFileExtensions()
{
    static const QStringList extensions{
        QStringLiteral("mp4"), QStringLiteral("kar"), QStringLiteral("mid"), QStringLiteral("midi"), QStringLiteral("mp3")};
    return extensions;
}

bool hasSongExtension(const QString& path)
{
    return songKindOf(path, false) != SongKind::None;
}

// The unsigned product wraps modulo 2^32, as the hash needs, and the mask drops the top bit so
// that the id is never negative. The empty key gives 18652613.
qint64 songPathHash(const QString& pathKey)
{
    // FNV-1a over the UTF-16 code units: the same on every platform and run.
    quint32 hash = 2166136261u;
    for (QChar c : pathKey)
        hash = (hash ^ c.unicode()) * 16777619u;
    return qint64(hash & 0x7fffffffu);
}

qint64 songIdForPath(const QString& path)
{
    return idForPathKey(fileSystemPathKey(path));
}

// Relies on each song's id coming from songIdForPath; songs left with a shared default id would
// collapse into one.
QList<LocalSong> dropDuplicateSongs(QList<LocalSong> songs)
{
    // Ids stand for path keys one to one, so they serve as the key.
    QSet<qint64> seen;
    seen.reserve(songs.size());
    QList<LocalSong> kept;
    kept.reserve(songs.size());
    for (LocalSong& song : songs) {
        if (seen.contains(song.id))
            continue;
        seen.insert(song.id);
        kept.append(std::move(song));
    }
    return kept;
}

bool isExistingFolder(const QString& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(toNative(path), error);
    // A missing path may set the error code as well, so the type is tested first; the other way
    // round a missing folder would throw.
    if (status.type() == fs::file_type::not_found)
        return false;
    if (error)
        throw StateError(QStringLiteral("Exists failed, path = '%1' (%2)").arg(path, reasonText(error)));
    return fs::is_directory(status);
}

QStringList listSongFiles(const QString& folder, QStringList* problems)
{
    QStringList files;
    std::error_code error;
    // Any failure to query the folder also ends here with an empty list, without an exception or a
    // line in problems.
    if (!fs::is_directory(toNative(folder), error))
        return files;
    walkFiles(
        folder, [](QStringView name) { return songKindOf(name, true) != SongKind::None; },
        [&](WalkedFile&& file) {
            // The filter saw the bare name with a leading dot allowed; the whole path is now
            // judged by the stricter rule. A file ".kar" still passes when a folder stands before
            // it in the path.
            if (hasSongExtension(file.path))
                files.append(std::move(file.path));
        },
        false, problems);
    return files;
}

QList<LocalSong> scanSongFolders(const QStringList& folders, QStringList* problems, std::atomic<qint64>* filesRead)
{
    QList<LocalSong> songs;
    for (const QString& folder : folders) {
        std::error_code error;
        if (!fs::is_directory(toNative(folder), error))
            continue;
        walkFiles(
            folder, [](QStringView name) { return songKindOf(name, true) != SongKind::None; },
            [&](WalkedFile&& file) {
                LocalSong song;
                // The name and the id are taken from file.path before it is moved into the song;
                // later they would be read from a moved-from string.
                song.fileName = file.path.mid(file.nameStart);
                const SongKind kind = songKindOf(song.fileName, true);
                const SongFileName parsed = parseSongFileName(song.fileName);
                song.id = songIdForPath(file.path);
                song.path = std::move(file.path);
                // "500731 - .kar" has a number but no title, so the whole file name, extension
                // included, is shown as the title.
                song.title = parsed.title.isEmpty() ? song.fileName : parsed.title;
                song.artist = parsed.artist;
                song.number = parsed.number;
                // Provisional: assignSongNumbers sets this again when it gives the song its
                // number.
                song.songBookNumber = songBookNumberFor(parsed.number);
                song.isVideo = kind == SongKind::Video;
                song.isMp3 = kind == SongKind::Mp3;
                song.size = file.size;
                songs.append(std::move(song));
                // Relaxed order is enough for a progress count, as no other data is published
                // through it.
                if (filesRead)
                    filesRead->fetch_add(1, std::memory_order_relaxed);
            },
            true, problems);
    }

    // Equal names go by path, so the order never depends on the listing.
    const std::vector<qsizetype> order = songOrderByFileName(songs, true);
    QList<LocalSong> sorted;
    sorted.reserve(songs.size());
    // Each index occurs once in order, so no song is moved from twice.
    for (qsizetype i : order)
        sorted.append(std::move(songs[i]));
    return sorted;
}

SongFileNameFixCounts fixSongFileNamesInFolder(const QString& folder)
{
    SongFileNameFixCounts counts;
    fixSongFileNamesInFolder(folder, counts);
    return counts;
}

void fixSongFileNamesInFolder(const QString& folder, SongFileNameFixCounts& counts)
{
    // The list is complete before the first rename, so a file is not met again under its new name.
    for (const QString& path : listSongFiles(folder, &counts.problems)) {
        const qsizetype nameStart = nameStartOf(path);
        const QString name = path.mid(nameStart);
        const QString clean = cleanSongFileName(name);
        if (clean == name) {
            ++counts.unchanged;
            continue;
        }
        const QString target = path.left(nameStart) + clean;
        std::error_code error;
        // Looks at the link itself: a link whose target is missing still occupies the name, though
        // fs::status would report it as not found.
        const fs::file_status status = fs::symlink_status(toNative(target), error);
        const bool targetExists = status.type() != fs::file_type::not_found;
        if (error && targetExists)
            throw StateError(QStringLiteral("Cannot check existence of file, path = '%1' (%2)").arg(target, reasonText(error)));
        // Where names differ only in letter case for a file system that
        // ignores it, the file found at the target is the file itself.
        if (targetExists && fileSystemPathKey(target) != fileSystemPathKey(path)) {
            ++counts.conflicts;
            continue;
        }
        // A false result leaves the file out of renames, which holds just the pairs that
        // succeeded.
        if (renameWithoutReplacing(path, target)) {
            ++counts.renamed;
            counts.renames.append({path, target});
        } else {
            ++counts.conflicts;
        }
    }
}

} // namespace melorun
