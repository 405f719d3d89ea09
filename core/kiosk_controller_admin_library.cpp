// Admin commands: the song library, its folders, the server's song list and
// song downloads.
#include "core/kiosk_controller.h"

#include "base/errors.h"
#include "base/log.h"
#include "base/values.h"
#include "platform/file_ops.h"
#include "songs/song_library.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QSet>
#include <QtConcurrent>

namespace melorun {

namespace {
// Runs the song library's commands: listing and deleting songs, tidying their file names, managing
// the library folders and passing on server requests. The commands read the library from
// m_localSongs, and deletions, completed renames and folder changes are followed by
// refreshLocalSongs to bring that list up to date. Folder changes are committed to the settings
// before the refresh. Renaming runs on a worker thread, one folder at a time, and its result comes
// back in this struct, so the song numbers are changed only after the worker has finished.
struct FolderFix {
    SongFileNameFixCounts counts;
    QString error;  // "" when the folder was done
};

// The renames of one folder; a failure comes back as text so that its
// message survives the worker.
FolderFix fixFolder(QString folder)
{
    FolderFix fix;
    try {
        // The counts are filled in through a reference, so what was done before an exception is
        // still in the result.
        fixSongFileNamesInFolder(folder, fix.counts);
    } catch (...) {
        fix.error = errorText(std::current_exception());
    }
    return fix;
}

// Whether a lower-cased path lies inside a lower-cased folder ("/songs2/a.kar"
// is not inside "/songs").
bool isPathUnder(const QString& lowerPath, QString lowerFolder)
{
    // Separators at the end are dropped first, so /songs/ is compared as /songs; a lone separator
    // stays.
    while (lowerFolder.size() > 1 && (lowerFolder.endsWith(QLatin1Char('/')) || lowerFolder.endsWith(QLatin1Char('\\'))))
        lowerFolder.chop(1);
    // The root is itself a separator, so the test further down would fail for it: in /a.kar the
    // character after the root is already the a.
    if (lowerFolder == QLatin1String("/"))
        return lowerPath.startsWith(lowerFolder);
    // The folder's own path does not count as inside it. The length test also keeps the index
    // below within the string.
    if (lowerFolder.isEmpty() || !lowerPath.startsWith(lowerFolder) || lowerPath.size() <= lowerFolder.size())
        return false;
    // For /songs/a.kar and /songs this is the character at index 6, a separator, so the file is
    // inside.
    const QChar next = lowerPath[lowerFolder.size()];
    return next == QLatin1Char('/') || next == QLatin1Char('\\');
}

// Builds the form in which both the add and the remove command store the libraryFolders setting.
QVariantList folderList(const QStringList& folders)
{
    QVariantList list;
    for (const QString& folder : folders)
        list.append(folder);
    return list;
}
} // namespace

QCoro::Task<QVariant> KioskController::cmdRefreshLocalSongs(QVariantMap)
{
    co_return co_await refreshLocalSongs();
}

QCoro::Task<QVariant> KioskController::cmdListLocalSongs(QVariantMap)
{
    QVariantList rows;
    rows.reserve(m_localSongs.size());
    for (const LocalSong& song : m_localSongs) {
        rows.append(QVariantMap{
            {QStringLiteral("id"), song.id},
            {QStringLiteral("title"), song.title},
            {QStringLiteral("songBookNumber"), song.songBookNumber},
            {QStringLiteral("size"), song.size},
            {QStringLiteral("artist"), song.artist},
            {QStringLiteral("mediaType"), song.mediaType()},
            {QStringLiteral("fileName"), song.fileName},
        });
    }
    co_return rows;
}

// Returns the number of files really removed. A file that cannot be removed and an id that is not
// in the library lower the count without raising an error: three ids with one such file give 2.
QCoro::Task<QVariant> KioskController::cmdDeleteLocalSongs(QVariantMap args)
{
    const QList<qint64> idList = argIntList(args, QStringLiteral("ids"));
    // The loop goes over the library and not over the ids, so a set keeps the lookup for each song
    // quick.
    const QSet<qint64> ids(idList.begin(), idList.end());
    // Song ids are unique per path, so only the listed songs' own files go.
    qint64 deleted = 0;
    const QList<LocalSong> songs = m_localSongs;
    for (const LocalSong& song : songs) {
        if (ids.contains(song.id) && QFile::remove(song.path))
            ++deleted;
    }
    co_await refreshLocalSongs();
    co_return deleted;
}

// Works through the folders in turn and adds up their counts. An error in one folder ends the
// command with that folder's message: renames made so far stay, and the folders after it are not
// touched.
QCoro::Task<QVariant> KioskController::cmdFixSongFileNames(QVariantMap)
{
    QPointer<KioskController> self(this);
    qint64 renamed = 0;
    qint64 unchanged = 0;
    qint64 conflicts = 0;
    const QStringList folders = libraryFolders();
    for (const QString& folder : folders) {
        // A folder that is not there at the moment is passed over and does not appear in the
        // counts.
        if (!isExistingFolder(folder))
            continue;
        const FolderFix fix = co_await QtConcurrent::run(fixFolder, folder);
        if (!self)
            co_return QVariant();
        // A renamed file is the same song: its number goes with it, also
        // for the renames made before a failure.
        for (const auto& [from, to] : fix.counts.renames) {
            // The flag is set only when move reports true, so a rename for which no number was
            // moved does not mark the numbers as unsaved.
            if (m_songNumbers.move(m_songNumbers.keyOf(from), m_songNumbers.keyOf(to)))
                m_localNumbersUnsaved = true;
        }
        if (!fix.error.isEmpty())
            throw StateError(fix.error);
        // These problems did not stop the folder, so they are logged and the command goes on.
        for (const QString& problem : fix.counts.problems)
            logFailure(QStringLiteral("song file rename"), problem);
        renamed = saturatingAdd(renamed, fix.counts.renamed);
        unchanged = saturatingAdd(unchanged, fix.counts.unchanged);
        conflicts = saturatingAdd(conflicts, fix.counts.conflicts);
    }
    co_await refreshLocalSongs();
    // numbered and duplicates are constants here, not results of the run.
    co_return QVariantMap{
        {QStringLiteral("renamed"), renamed},
        {QStringLiteral("unchanged"), unchanged},
        {QStringLiteral("conflicts"), conflicts},
        {QStringLiteral("numbered"), qint64(0)},
        {QStringLiteral("duplicates"), qint64(0)},
    };
}

// Compares the library before and after a refresh to tell what the chosen folder brought. With 10
// songs in the folder, 4 of them in the library before, the reply has found 10, added 6 and
// skipped 4. A cancelled choice gives an empty result and changes nothing.
QCoro::Task<QVariant> KioskController::cmdAddLibraryFolder(QVariantMap)
{
    QPointer<KioskController> self(this);
    const std::optional<QString> chosen = co_await pickSongFolder();
    if (!self || !chosen)
        co_return QVariant();
    // Has to be collected before the refresh; afterwards old and new songs could not be told
    // apart.
    QSet<QString> before;
    before.reserve(m_localSongs.size());
    for (const LocalSong& song : m_localSongs)
        before.insert(fileSystemPathKey(song.path));
    QStringList folders = libraryFolders();
    const QString lowerChosen = chosen->toLower();
    const bool listed =
        std::any_of(folders.cbegin(), folders.cend(), [&](const QString& f) { return f.toLower() == lowerChosen; });
    // A folder that is already listed, compared without regard to case, is not stored a second
    // time, but it is still scanned again and counted.
    if (!listed) {
        folders.append(*chosen);
        SettingsStore changed = m_settings;
        changed.set(QStringLiteral("libraryFolders"), folderList(folders));
        commitSettings(changed);
    }
    co_await refreshLocalSongs();
    if (!self)
        co_return QVariant();
    // The counts are of what the chosen folder brought, not of the whole library.
    qint64 found = 0;
    qint64 added = 0;
    qint64 numbered = 0;
    for (const LocalSong& song : m_localSongs) {
        if (!isPathUnder(song.path.toLower(), lowerChosen))
            continue;
        ++found;
        if (before.contains(fileSystemPathKey(song.path)))
            continue;
        ++added;
        bool ok = false;
        const qint64 number = song.number.toLongLong(&ok);
        // Only new songs get this far, and text that is not a whole number does not count: 900012
        // is counted, 4521 is not.
        if (ok && number >= 900000)
            ++numbered;
    }
    co_return QVariantMap{
        {QStringLiteral("found"), found},
        {QStringLiteral("added"), added},
        {QStringLiteral("skipped"), found - added},
        {QStringLiteral("failed"), qint64(0)},
        {QStringLiteral("numbered"), numbered},
    };
}

QCoro::Task<QVariant> KioskController::cmdGetLibraryFolders(QVariantMap)
{
    co_return libraryFolderInfo();
}

// Takes the folder out of the setting only; this command deletes no song files. A path that
// matches no listed folder keeps the list as it was, and the commit and the refresh still run.
QCoro::Task<QVariant> KioskController::cmdRemoveLibraryFolder(QVariantMap args)
{
    const QString lowerPath = argString(args, QStringLiteral("path")).toLower();
    QStringList kept;
    for (const QString& folder : libraryFolders()) {
        if (folder.toLower() != lowerPath)
            kept.append(folder);
    }
    SettingsStore changed = m_settings;
    changed.set(QStringLiteral("libraryFolders"), folderList(kept));
    commitSettings(changed);
    QPointer<KioskController> self(this);
    co_await refreshLocalSongs();
    if (!self)
        co_return QVariant();
    co_return libraryFolderInfo();
}

QCoro::Task<QVariant> KioskController::cmdLoadServerSongs(QVariantMap)
{
    co_return co_await loadServerSongs();
}

QCoro::Task<QVariant> KioskController::cmdCancelDownload(QVariantMap)
{
    co_await cancelDownload();
    co_return QVariant();
}

QCoro::Task<QVariant> KioskController::cmdDownloadSongs(QVariantMap args)
{
    co_return co_await downloadSongs(args);
}

} // namespace melorun
