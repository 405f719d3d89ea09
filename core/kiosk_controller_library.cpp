// The song library: rescans, library folders and song numbers.
#include "core/kiosk_controller.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <memory>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/detached.h"
#include "base/data_folders.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/log.h"
#include "base/values.h"
#include "platform/dialogs.h"
#include "platform/services.h"
#include "songs/song_library.h"
#include "songs/song_numbers.h"

namespace melorun {

namespace {

// What one worker hands back for one folder. It travels by value, so nothing of the controller is
// touched off its own thread.
struct FolderScan {
    QList<LocalSong> songs;
    QStringList problems;
};

FolderScan scanOneFolder(QString folder, std::shared_ptr<std::atomic<qint64>> filesRead)
{
    FolderScan result;
    result.songs = scanSongFolders(QStringList{folder}, &result.problems, filesRead.get());
    return result;
}

// At 250 ms the card is refreshed about four times a second while a folder is being read.
constexpr int kScanProgressMs = 250;

// Writes local_numbers.json; the text of the failure, or nothing.
QString writeSongNumbers(SongNumberRecord record)
{
    // An exception becomes text here because a failed save must not end the scan that asked for
    // it: thrown through the await, it would reach the scan's catch and the new song list would be
    // lost.
    try {
        KioskController::localNumbersDataFile().write(songNumbersJson(record));
    } catch (...) {
        return errorText(std::current_exception());
    }
    return QString();
}

// Text form of a setting element that is not text.
QString folderText(const QVariant& value)
{
    // Any element yields some text, so a malformed setting still gives a visible row instead of an
    // error: the number 12 becomes "12", and a nested list its compact JSON.
    if (isString(value))
        return value.toString();
    if (isNull(value))
        return QStringLiteral("null");
    if (isBool(value))
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isInteger(value))
        return QString::number(value.toLongLong());
    if (isNumber(value))
        return QString::number(value.toDouble());
    return QString::fromUtf8(compactJson(value));
}

// Outside Windows a backslash is an ordinary file name character, so it must not end a folder name
// there.
bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == u'/' || c == u'\\';
#else
    return c == u'/';
#endif
}

// Whether a lower-cased path lies under a lower-cased folder: the folder
// followed by a separator, so "/songs2/a.kar" is not under "/songs".
bool isUnderFolder(const QString& lowerPath, const QString& lowerFolder)
{
    // Every string starts with the empty one, so without the first test an empty folder would get
    // past the prefix check.
    if (lowerFolder.isEmpty() || !lowerPath.startsWith(lowerFolder))
        return false;
    // A folder such as "/" already ends in its separator; asking for another one after it would
    // reject its direct children.
    if (isSeparator(lowerFolder.back()))
        return true;
    // For "/songs" the character at index 6 decides: "/" in "/songs/a.kar" passes, "2" in
    // "/songs2/a.kar" does not. The size test keeps the index in range and means that a folder is
    // not under itself.
    return lowerPath.size() > lowerFolder.size() && isSeparator(lowerPath[lowerFolder.size()]);
}

} // namespace

QString KioskController::localNumbersFile()
{
    return appDataFolder() + QStringLiteral("/local_numbers.json");
}

DataFile KioskController::localNumbersDataFile()
{
    return DataFile(
        localNumbersFile(),
        [](const QByteArray& content) {
            requireJsonObject(content);
            if (!parseSongNumbersJson(content))
                throw StateError(QStringLiteral("not a JSON object of song numbers"));
        },
        QStringLiteral("song numbers load"));
}

// Runs one scan at a time and returns the number of songs. The controller can be destroyed during
// an await, hence the check of self before members are used again.
QCoro::Task<qint64> KioskController::refreshLocalSongs()
{
    // A call during a scan returns the present count at once and only asks for another pass;
    // several such calls share that one pass.
    if (m_scanRunning) {
        m_scanRerun = true;
        co_return qint64(m_localSongs.size());
    }
    m_scanRunning = true;
    QPointer<KioskController> self(this);

    std::exception_ptr failure;
    try {
        do {
            // Cleared before the folders are read, so a request arriving later in this pass still
            // causes another one with the newer setting.
            m_scanRerun = false;
            const QStringList folders = libraryFolders();
            // The card counts song files: those read so far, of about as many
            // as the library held before (more when the folders hold more).
            const qint64 expected = m_localSongs.size();
            auto filesRead = std::make_shared<std::atomic<qint64>>(0);
            auto report = [this, filesRead, expected](const QString& folder) {
                // Relaxed order is enough: the number is only displayed, and the songs themselves
                // arrive through the future.
                const qint64 read = filesRead->load(std::memory_order_relaxed);
                return sendDownloadProgress(QStringLiteral("Reading song folders"), read, std::max(expected, read), 0, 0,
                                            0, folder);
            };
            // Gathered over all folders first, so that duplicates between two folders are dropped
            // as well.
            QList<LocalSong> found;
            for (const QString& folder : folders) {
                co_await report(folder);
                if (!self)
                    co_return 0;
                // A missing folder adds no songs, so entries queued from it leave the queue below
                // unless another folder supplies the same id.
                if (!isExistingFolder(folder))
                    continue;
                QTimer ticker;
                ticker.setInterval(kScanProgressMs);
                QObject::connect(&ticker, &QTimer::timeout, this, [report, folder] {
                    detached(report(folder), QStringLiteral("scan progress"));
                });
                ticker.start();
                const FolderScan scan = co_await QtConcurrent::run(scanOneFolder, folder, filesRead);
                if (!self)
                    co_return 0;
                ticker.stop();
                for (const QString& problem : scan.problems)
                    logFailure(QStringLiteral("song folder scan"), problem);
                found += scan.songs;
            }

            QList<LocalSong> songs = dropDuplicateSongs(std::move(found));
            const bool assigned = assignSongNumbers(songs, m_songNumbers, currentClock().now().date());
            // The second condition retries an earlier failed save even when this scan assigned
            // nothing new.
            if (assigned || m_localNumbersUnsaved) {
                // A large library's record runs to megabytes: written by a
                // worker, from a copy, so the screens stay responsive.
                // A change made while the worker writes stays marked unsaved.
                m_localNumbersUnsaved = false;
                const QString why = co_await QtConcurrent::run(writeSongNumbers, m_songNumbers);
                if (!self)
                    co_return 0;
                if (!why.isEmpty()) {
                    // Kept in memory; written again at the next scan.
                    m_localNumbersUnsaved = true;
                    logFailure(QStringLiteral("song numbers save"), why);
                    noteSaveProblem(QStringLiteral("local_numbers.json"), QStringLiteral("Song numbers"), why);
                }
            }
            // Replaced only now, so the screens keep the old list during the scan and after a
            // failed one.
            m_localSongs = std::move(songs);

            QSet<qint64> ids;
            ids.reserve(m_localSongs.size());
            for (const LocalSong& song : m_localSongs)
                ids.insert(song.id);
            m_queue.removeIf([&](const QueueEntry& entry) { return !ids.contains(entry.song.id); });
        } while (m_scanRerun);
    } catch (...) {
        // Kept for later because C++ forbids co_await inside a catch handler, and the progress
        // message must still be sent.
        failure = std::current_exception();
    }

    m_scanRunning = false;
    if (failure) {
        // A failed send is swallowed so that the caller gets the scan's own error.
        try {
            co_await m_adminChannel->send(QStringLiteral("downloadProgress"), QVariant());
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    co_await m_adminChannel->send(QStringLiteral("downloadProgress"), QVariant());
    if (!self)
        co_return 0;
    co_await refreshWindows();
    if (!self)
        co_return 0;
    co_return qint64(m_localSongs.size());
}

// Belongs before the first scan, which numbers songs from m_songNumbers and may write that record
// over the file. Without usable content the record in memory stays.
void KioskController::loadLocalNumbers()
{
    try {
        const DataFileLoad loaded = localNumbersDataFile().load();
        noteDataProblem(loaded.problem);
        if (!loaded.content)
            return;
        auto record = parseSongNumbersJson(*loaded.content);
        if (!record)
            return;
        m_songNumbers = std::move(*record);
    } catch (...) {
        // The folder could not be made: the numbers stay as they were.
        logFailure(QStringLiteral("song numbers load"), errorText(std::current_exception()));
    }
}

// Never returns an empty list: a missing setting, one that is not a list and an empty list all
// give the default songs folder.
QStringList KioskController::libraryFolders() const
{
    QStringList folders;
    const QVariant setting = m_settings.value(QStringLiteral("libraryFolders"));
    if (isList(setting)) {
        for (const QVariant& element : setting.toList())
            folders.append(folderText(element));
    }
    if (folders.isEmpty())
        folders.append(appDocumentsFolder(QStringLiteral("songs")));
    return folders;
}

// Takes the first listed folder that exists: with "/a" missing and "/b" present, the result is
// "/b".
QString KioskController::downloadFolder() const
{
    for (const QString& folder : libraryFolders()) {
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return appDocumentsFolder(QStringLiteral("songs"));
}

// Counts come from the last scan but existence is checked now, so a newly added folder can show 0
// until a rescan. With nested folders a song counts in each one that contains it.
QVariantList KioskController::libraryFolderInfo() const
{
    QVariantList rows;
    for (const QString& folder : libraryFolders()) {
        const QString lowerFolder = folder.toLower();
        qint64 count = 0;
        for (const LocalSong& song : m_localSongs) {
            if (isUnderFolder(song.path.toLower(), lowerFolder))
                ++count;
        }
        rows.append(QVariantMap{
            {QStringLiteral("path"), folder},
            {QStringLiteral("exists"), QFileInfo(folder).isDir()},
            {QStringLiteral("count"), count},
        });
    }
    return rows;
}

QCoro::Task<std::optional<QString>> KioskController::pickSongFolder()
{
    FileDialogs* dialogs = PlatformServices::instance().get<FileDialogs>();
    // Thrown inside a coroutine, this reaches the caller when the task is awaited.
    if (!dialogs)
        throw StateError(QStringLiteral("No folder dialog is available on this system."));
    const QString confirmText = QStringLiteral("Use this folder for songs");
    co_return co_await dialogs->pickFolder(confirmText);
}

} // namespace melorun
