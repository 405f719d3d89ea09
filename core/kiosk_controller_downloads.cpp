// The kiosk server's lists and the downloads from it: songs into the library,
// backgrounds and SoundFonts, and the kiosk's own installer.
#include "core/kiosk_controller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <vector>

#include "base/clock.h"
#include "base/detached.h"
#include "base/errors.h"
#include "base/values.h"
#include "platform/file_ops.h"
#include "platform/services.h"
#include "platform/update_installer.h"
#include "songs/song_file_name.h"

#ifndef MELORUN_INSTALLER_PUBLISHER
#define MELORUN_INSTALLER_PUBLISHER ""
#endif

namespace melorun {

namespace {

constexpr int kSongDownloadWorkers = 3;
constexpr qint64 kMaxFailureStreak = 10;
constexpr qint64 kProgressIntervalMs = 250;
constexpr int kNamedFailures = 5;

const QString kDownloadProgress = QStringLiteral("downloadProgress");

// Marks the controller's one download run as going for as long as it lives.
class DownloadRunFlag {
public:
    DownloadRunFlag(KioskController* owner, bool& flag) : m_owner(owner), m_flag(flag) { m_flag = true; }
    ~DownloadRunFlag()
    {
        if (m_owner)
            m_flag = false;
    }
    DownloadRunFlag(const DownloadRunFlag&) = delete;
    DownloadRunFlag& operator=(const DownloadRunFlag&) = delete;

private:
    QPointer<KioskController> m_owner;
    bool& m_flag;
};

// The checks a downloaded song passes before it takes its name: a KAR song
// must be a standard MIDI file, any other song must not be empty.
PartialFileCheck songFileCheck(const QString& mediaType)
{
    const bool kar = mediaType == QLatin1String("kar");
    return [kar](QString partialPath) -> QCoro::Task<void> {
        if (kar && !isMidiFile(partialPath))
            throw StateError(QStringLiteral("Download failed: file is not a valid KAR/MIDI file."));
        if (!kar && QFileInfo(partialPath).size() <= 0)
            throw StateError(QStringLiteral("Download failed: the server sent an empty file."));
        co_return;
    };
}

// Two runs at once would fetch the same files into the same partial files
// and delete each other's work, so a second one is refused.
CommandError downloadBusy()
{
    return CommandError(QStringLiteral("DOWNLOAD_BUSY"), QStringLiteral("A download is already running."));
}

} // namespace

// The state of one song download run, shared by its workers. They take turns
// on the UI thread, so each read and change happens between two waits.
struct KioskController::SongDownloadRun {
    QList<ServerSong> songs;
    qsizetype next = 0;
    qint64 handled = 0;
    qint64 downloaded = 0;
    qint64 skipped = 0;
    qint64 failed = 0;
    qint64 failureStreak = 0;
    QString lastError;
    QVariantList failures; // the first few failed songs: "title" and "error"
    qint64 lastReportMs = 0;
    qint64 reportedHandled = -1;  // the count of the last report sent
    QString lastTitle;            // the song handled last
    bool reportOwed = false;      // a throttled report waits for the interval's end
    bool ended = false;           // every worker is done: no more interim reports
    QString folder;
    // File names in the library or being fetched, as the file system tells
    // names apart (fileSystemPathKey).
    QSet<QString> knownNames;
    // Names this run is fetching now, and the titles of later songs of the
    // same name: they are decided when that fetch ends.
    QSet<QString> fetching;
    QHash<QString, QStringList> waitingOnFetch;
    QVariantList skippedFiles; // the first few songs not fetched, by file name
    std::exception_ptr workerError;
    bool stopped = false; // the operator stopped the run before every song was handled
};

void KioskController::setServerSongs(QList<ServerSong> songs)
{
    // In place: a list of many songs is not copied to drop its repeated ids.
    QHash<qint64, qsizetype> indexById;
    indexById.reserve(songs.size());
    qsizetype kept = 0;
    for (qsizetype i = 0; i < songs.size(); ++i) {
        const auto it = indexById.constFind(songs[i].id);
        if (it != indexById.constEnd()) {
            songs[it.value()] = std::move(songs[i]);
            continue;
        }
        indexById.insert(songs[i].id, kept);
        if (kept != i)
            songs[kept] = std::move(songs[i]);
        ++kept;
    }
    songs.resize(kept);
    m_serverSongs = std::move(songs);
}

QCoro::Task<QVariantList> KioskController::loadServerSongs()
{
    QPointer<KioskController> self(this);
    const QString baseUrl = getString(QStringLiteral("apiBaseUrl"));
    QList<ServerSong> fetched;
    std::exception_ptr failure;
    try {
        const QStringList mediaTypes{QStringLiteral("kar"), QStringLiteral("mp3"), QStringLiteral("mp4")};
        // One bound on songs and bytes for the whole list, all media types together.
        SongListBudget budget;
        for (const QString& mediaType : mediaTypes) {
            const ServerClient client(baseUrl);
            QList<ServerSong> songs = co_await client.fetchSongs(mediaType, &budget);
            // Taken over whole where it can be: a long list is not copied.
            if (fetched.isEmpty())
                fetched = std::move(songs);
            else
                fetched += std::move(songs);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw toCommandError(QStringLiteral("SERVER_SONGS_FAILED"), failure);
    if (!self)
        co_return QVariantList();
    QVariantList rows;
    rows.reserve(fetched.size());
    for (const ServerSong& song : std::as_const(fetched))
        rows.append(song.toRow());
    setServerSongs(std::move(fetched));
    co_return rows;
}

QCoro::Task<void> KioskController::clearDownloadProgress()
{
    co_await m_adminChannel->send(kDownloadProgress, QVariant());
}

QCoro::Task<void> KioskController::cancelDownload()
{
    m_downloadCancel = true;
    co_await clearDownloadProgress();
}

QCoro::Task<QVariantMap> KioskController::downloadSongs(QVariantMap args)
{
    if (m_downloadRunning)
        throw downloadBusy();
    const QList<qint64> idList = argIntList(args, QStringLiteral("ids"));
    const QSet<qint64> ids(idList.begin(), idList.end());
    QList<ServerSong> selected;
    for (const ServerSong& song : m_serverSongs) {
        if (ids.contains(song.id))
            selected.append(song);
    }
    if (selected.isEmpty())
        throw CommandError(QStringLiteral("NO_SELECTION"), QStringLiteral("Select at least one server song to download."));
    const std::optional<qint64> limit = numberToInt(args.value(QStringLiteral("limit")));
    if (limit && *limit >= 1 && *limit <= selected.size() - 1)
        selected = selected.mid(0, *limit);

    const DownloadRunFlag running(this, m_downloadRunning);
    // A stop asked for before this run belongs to no run; one asked for from
    // here on is kept until the run ends.
    m_downloadCancel = false;
    auto run = std::make_shared<SongDownloadRun>();
    run->songs = selected;
    run->folder = downloadFolder();
    // The library as last read; the disk itself is asked before each fetch
    // and again when a download takes its name, as a scan may still be
    // running and files may have been copied in since.
    for (const LocalSong& song : m_localSongs)
        run->knownNames.insert(fileSystemPathKey(cleanSongFileName(song.fileName)));
    run->lastReportMs = currentClock().monotonicMs();

    QPointer<KioskController> self(this);
    std::vector<QCoro::Task<void>> workers;
    for (int i = 0; i < kSongDownloadWorkers; ++i)
        workers.push_back(songDownloadWorker(run));
    // The operator sees the run from its start, a single song included.
    co_await reportSongDownloadProgress(run, QString(), true);
    for (QCoro::Task<void>& worker : workers)
        co_await worker;
    run->ended = true;
    if (!self)
        co_return QVariantMap();
    if (run->workerError)
        std::rethrow_exception(run->workerError);
    run->stopped = m_downloadCancel && run->handled < run->songs.size();

    co_await reportSongDownloadProgress(run, QString(), true);
    if (!self)
        co_return QVariantMap();
    co_await clearDownloadProgress();
    if (!self)
        co_return QVariantMap();
    co_await refreshLocalSongs();

    if (run->failureStreak >= kMaxFailureStreak)
        throw CommandError(QStringLiteral("DOWNLOAD_FAILED"),
                           QStringLiteral("Too many failed downloads in a row. Last error: ") + run->lastError);
    co_return QVariantMap{
        {QStringLiteral("requested"), qint64(run->songs.size())},
        {QStringLiteral("downloaded"), run->downloaded},
        {QStringLiteral("skipped"), run->skipped},
        {QStringLiteral("failed"), run->failed},
        {QStringLiteral("stopped"), run->stopped},
        {QStringLiteral("failures"), run->failures},
        {QStringLiteral("skippedFiles"), run->skippedFiles},
    };
}

QCoro::Task<void> KioskController::songDownloadWorker(std::shared_ptr<SongDownloadRun> run)
{
    QPointer<KioskController> self(this);
    try {
        while (!m_downloadCancel && run->failureStreak < kMaxFailureStreak && !run->workerError) {
            if (run->next >= run->songs.size())
                break;
            const ServerSong song = run->songs.at(run->next++);
            const QString fileName = cleanSongFileName(serverSongRawFileName(song));
            const QString key = fileSystemPathKey(fileName);
            const QString target = run->folder + QLatin1Char('/') + fileName;
            const auto skip = [&] {
                ++run->skipped;
                if (run->skippedFiles.size() < kNamedFailures)
                    run->skippedFiles.append(fileName);
            };

            const auto fail = [&](const QString& title) {
                ++run->failed;
                if (run->failures.size() < kNamedFailures)
                    run->failures.append(
                        QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("error"), run->lastError}});
            };

            if (run->fetching.contains(key)) {
                run->waitingOnFetch[key].append(song.title);
            } else if (run->knownNames.contains(key)) {
                skip();
            } else {
                // Claimed now, so no other worker writes the same file meanwhile.
                run->knownNames.insert(key);
                run->fetching.insert(key);
                std::exception_ptr failure;
                bool saved = false;
                try {
                    checkSongDownloadName(serverSongRawFileName(song)); // as the server sent it
                    checkSongDownloadName(fileName);
                    // A song file of that name on disk is kept, and nothing is
                    // fetched; a folder or anything else there is no song.
                    if (pathEntryExists(target) && !QFileInfo(target).isFile())
                        throw StateError(QStringLiteral("Something that is not a song file already has the name %1.")
                                             .arg(fileName));
                    if (!pathEntryExists(target))
                        saved = co_await downloadFile(song.downloadUrl, target, m_downloadLimits,
                                                      songFileCheck(song.mediaType), ExistingFile::keep, song.size);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!self)
                    co_return;
                run->fetching.remove(key);
                const QStringList waiting = run->waitingOnFetch.take(key);
                if (failure) {
                    run->knownNames.remove(key);
                    ++run->failureStreak;
                    run->lastError = errorText(failure);
                    fail(song.title);
                    for (const QString& title : waiting)
                        fail(title);
                } else {
                    if (saved) {
                        ++run->downloaded;
                        run->failureStreak = 0;
                    } else {
                        skip(); // there before, or appeared while it was fetched
                    }
                    for (qsizetype i = 0; i < waiting.size(); ++i)
                        skip();
                }
            }
            ++run->handled;
            co_await reportSongDownloadProgress(run, song.title);
            if (!self)
                co_return;
        }
    } catch (...) {
        if (!run->workerError)
            run->workerError = std::current_exception();
    }
}

QCoro::Task<void> KioskController::reportSongDownloadProgress(std::shared_ptr<SongDownloadRun> run, QString currentTitle,
                                                              bool force)
{
    const qint64 now = currentClock().monotonicMs();
    run->lastTitle = currentTitle;
    if (!force && run->handled < run->songs.size() && now - run->lastReportMs < kProgressIntervalMs) {
        // Too soon after the last report; the songs handled meanwhile still
        // show when the interval is over, not only when another song ends
        // (which, for a large file, may take long).
        if (!run->reportOwed) {
            run->reportOwed = true;
            detached(sendOwedSongDownloadProgress(run, kProgressIntervalMs - (now - run->lastReportMs)),
                     QStringLiteral("download progress"));
        }
        co_return;
    }
    run->lastReportMs = now;
    run->reportedHandled = run->handled;
    co_await sendDownloadProgress(QStringLiteral("Downloading Songs"), run->handled, run->songs.size(), run->downloaded,
                                  run->skipped, run->failed, currentTitle);
}

QCoro::Task<void> KioskController::sendOwedSongDownloadProgress(std::shared_ptr<SongDownloadRun> run, qint64 waitMs)
{
    QPointer<KioskController> self(this);
    try {
        co_await sleepFor(waitMs, this);
    } catch (const StateError&) {
        co_return; // the controller is gone
    }
    if (!self)
        co_return;
    run->reportOwed = false;
    // The run's own last reports follow; and a report sent meanwhile may
    // already hold every song handled.
    if (run->ended || run->handled == run->reportedHandled)
        co_return;
    co_await reportSongDownloadProgress(run, run->lastTitle);
}

QCoro::Task<QVariantList> KioskController::listServerAssets(QString path, QString listKey, QString errorCode)
{
    const ServerClient client(getString(QStringLiteral("apiBaseUrl")));
    QList<ServerAsset> assets;
    std::exception_ptr failure;
    try {
        assets = co_await client.fetchAssets(path, listKey);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw toCommandError(errorCode, failure);
    QVariantList rows;
    for (const ServerAsset& asset : assets) {
        rows.append(QVariantMap{
            {QStringLiteral("name"), asset.name},
            {QStringLiteral("fileName"), safeAssetFileName(asset.name)},
            {QStringLiteral("size"), asset.size},
            {QStringLiteral("url"), asset.downloadUrl},
        });
    }
    co_return rows;
}

QCoro::Task<QString> KioskController::downloadServerAsset(QVariantMap args, QString folder, QString extension,
                                                          QString errorCode, bool validateSoundFont,
                                                          bool reloadBackground)
{
    if (m_downloadRunning)
        throw downloadBusy();
    const DownloadRunFlag running(this, m_downloadRunning);
    QPointer<KioskController> self(this);
    std::exception_ptr failure;
    QString name;
    try {
        name = safeAssetFileName(jsonValueText(args.value(QStringLiteral("name"))));
        if (!name.toLower().endsWith(extension.toLower()))
            throw StateError(QStringLiteral("Not a ") + extension + QStringLiteral(" file."));
        const QString target = folder + QLatin1Char('/') + name;
        // A SoundFont is checked before it replaces a file of that name.
        co_await downloadFile(jsonValueText(args.value(QStringLiteral("url"))), target, m_downloadLimits,
                              validateSoundFont ? PartialFileCheck(checkDownloadedSoundFont) : PartialFileCheck());
        if (reloadBackground && self) {
            forgetChosenBackground();
            co_await broadcastState();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw toCommandError(errorCode, failure);
    co_return name;
}

// The players choose their background anew at the next broadcast.
void KioskController::forgetChosenBackground()
{
    // An engine not made yet has chosen nothing.
    if (m_playbackEngine)
        m_playbackEngine->forgetBackground();
}

QCoro::Task<QVariantMap> KioskController::downloadAndInstallUpdate()
{
    std::exception_ptr failure;
    try {
        const QString address = getString(QStringLiteral("updateUrl"));
        if (address.isEmpty())
            throw StateError(QStringLiteral("No Windows update address is set. Use Check for update first."));

        // A private folder (mode 0700, random name): no other user can place
        // or swap a file under the name that is opened later.
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/Melorun-update-XXXXXX"));
        if (!folder.isValid())
            throw StateError(QStringLiteral("Could not create a folder for the installer: ") + folder.errorString());
        const QString extension = address.toLower().contains(QLatin1String(".msi")) ? QStringLiteral(".msi")
                                                                                      : QStringLiteral(".exe");
        const QString target = folder.path() + QStringLiteral("/Melorun-update") + extension;
        co_await downloadFile(address, target, m_downloadLimits);

        UpdateInstaller* installer = PlatformServices::instance().get<UpdateInstaller>();
        if (!installer)
            installer = platformUpdateInstaller().get();
        // Nothing is opened unless the check passes; a failure removes the
        // folder with the file.
        co_await installer->verify(target, QStringLiteral(MELORUN_INSTALLER_PUBLISHER));
        installer->open(target);
        folder.setAutoRemove(false); // the installer runs from it
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw toCommandError(QStringLiteral("UPDATE_DOWNLOAD_FAILED"), failure);
    co_return QVariantMap{{QStringLiteral("message"), QStringLiteral("Update downloaded. The installer was opened.")}};
}

} // namespace melorun
