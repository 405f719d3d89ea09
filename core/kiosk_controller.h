#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/data_file.h"
#include "core/coin_acceptor.h"
#include "core/settings.h"
#include "core/window_channel.h"
#include "platform/system_integration.h"
#include "songs/downloads.h"
#include "songs/growing_render.h"
#include "songs/kar_parser.h"
#include "songs/local_song.h"
#include "songs/playback_engine.h"
#include "songs/song_numbers.h"

namespace melorun {

class ClockTimer;
class KeypadVoice;
class RemotePairingStore;
class RemoteServer;

// Whether the start-with-the-system entry is registered.
QCoro::Task<bool> isStartOnBootRegistered();
// Restarts the PC for "restart", shuts it down for any other action; failures are logged.
QCoro::Task<void> runPowerAction(QString action, int delaySeconds = kPowerActionDelaySeconds,
                                 QString comment = QStringLiteral("Melorun"));
// The operator's restart or shutdown: once the system has it scheduled,
// Melorun closes its window, as the operator was told; failures are logged
// and Melorun stays open.
QCoro::Task<void> runOperatorPowerAction(QString action);

// One queue item: the entry id (unique for the process) and its song.
struct QueueEntry {
    qint64 id = 0;
    LocalSong song;
};

// How the controller is built: the kiosk with real output, or the headless
// tool and tests with players that make no sound and show no picture.
struct ControllerOptions {
    bool mediaOutput = true;
    // The most the render cache may hold, in bytes; -1: renderCacheLimit()
    // of the cache's disk.
    qint64 renderCacheLimitBytes = -1;
};

// The single controller of the kiosk: owns all kiosk state, dispatches the
// commands of both screens and broadcasts state. Its methods are split over
// several files by concern (kiosk_controller_*.cpp).
class KioskController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool adminOpen READ adminOpen WRITE setAdminOpen NOTIFY adminOpenChanged)
    Q_PROPERTY(bool adminRequested READ adminRequested WRITE setAdminRequested NOTIFY adminRequestedChanged)

public:
    using CommandHandler = std::function<QCoro::Task<QVariant>(const QVariantMap& args)>;

    explicit KioskController(ControllerOptions options = {}, QObject* parent = nullptr);
    ~KioskController() override;

    const ControllerOptions& options() const { return m_options; }

    // ---- channels and dispatch ----
    WindowChannel* homeChannel() const { return m_homeChannel; }
    WindowChannel* adminChannel() const { return m_adminChannel; }
    QCoro::Task<QVariant> handleHomeCommand(QString name, QVariant args);
    QCoro::Task<QVariant> handleAdminCommand(QString name, QVariant args);

    // ---- observable flags for the root view ----
    bool adminOpen() const { return m_adminOpen; }
    void setAdminOpen(bool open);
    bool adminRequested() const { return m_adminRequested; }
    void setAdminRequested(bool requested);

    // ---- settings ----
    QString getString(const QString& key, const QString& def = QString()) const { return m_settings.getString(key, def); }
    bool getBool(const QString& key, bool def = false) const { return m_settings.getBool(key, def); }
    qint64 getInt(const QString& key, qint64 def = 0) const { return m_settings.getInt(key, def); }
    bool isCoinOperated() const { return getBool(QStringLiteral("coinOperated"), false); }
    SettingsStore& settings() { return m_settings; }
    const SettingsStore& settings() const { return m_settings; }
    static QString settingsFile();
    void loadSettings();
    // Writes the settings for the kiosk's own changes (coin counts, the
    // volume from a phone, the passcode gate's wait): a failure is logged
    // "settings save failed: …" and listed for the operator as "<what> could
    // not be saved: <reason>"; the map stays in memory, so the next write of
    // the whole map carries it.
    void storeSettings(const QString& what = QStringLiteral("Settings"));
    // An operator's change of stored settings: `changed` is a copy of the
    // settings with the change made. It is written first and only then
    // becomes the settings in force, so that the caller's side effects
    // (players, the autostart entry, a rescan, a deleted file) follow only a
    // change that was stored. When it cannot be written: logged, "SAVE_FAILED"
    // "Settings could not be saved: <reason>", and nothing has changed.
    void commitSettings(const SettingsStore& changed, DataFile::Backup backup = DataFile::Backup::keepPrevious);

    // ---- stored data ----
    // The data files of the app data folder, by name.
    static QStringList dataFileNames();
    // Damaged data files found since start (file name, what was done), oldest
    // first, until the operator dismisses them.
    const QList<DataProblem>& dataProblems() const { return m_dataProblems; }

    // ---- lyric style ----
    // The "karStyle" map of the kar* settings (the keys of KarStyle::keys()), unclamped.
    QVariantMap karStyleMap() const;

    // ---- library ----
    const QList<LocalSong>& localSongs() const { return m_localSongs; }
    // Rescans every library folder; completes with the number of songs. Asked
    // for while a scan runs, it completes at once and the running scan makes
    // one more pass.
    QCoro::Task<qint64> refreshLocalSongs();
    bool scanRunning() const { return m_scanRunning; }
    static QString localNumbersFile();
    // local_numbers.json with its backup: a record of song numbers in
    // either form (parseSongNumbersJson).
    static DataFile localNumbersDataFile();
    void loadLocalNumbers();
    // The number each song holds, by path key (fileSystemPathKey).
    const QHash<QString, qint64>& localNumbers() const { return m_songNumbers.numbers; }
    // The "libraryFolders" setting; the default "songs" folder (created) when empty.
    QStringList libraryFolders() const;
    // The first library folder that exists, else the default "songs" folder.
    QString downloadFolder() const;
    // One map per library folder: "path", "exists", "count".
    QVariantList libraryFolderInfo() const;
    // The folder pick dialog; nullopt when the operator cancels.
    QCoro::Task<std::optional<QString>> pickSongFolder();

    // ---- queue and state ----
    const QList<QueueEntry>& queue() const { return m_queue; }
    qint64 credits() const { return m_credits; }
    QCoro::Task<void> broadcastState();
    QCoro::Task<void> refreshWindows();
    // Song credits per coin: "rateSongsPerCoin" (default 1 when null), clamped 1..99.
    qint64 songsPerCoin() const;
    // The credit check and queueing of "insertSelected".
    void requestInsert(QList<qint64> songIds);
    // Appends one queue entry per id found in the library, in the given order.
    void enqueueSongs(QList<qint64> songIds);
    // One "downloadProgress" push to the operator screen; completes when handed over.
    QCoro::Task<void> sendDownloadProgress(QString title, qint64 current, qint64 total, qint64 downloaded,
                                           qint64 skipped, qint64 failed, QString currentTitle);

    // ---- state snapshots ----
    QVariantMap homeStateMap() const;
    QVariantMap adminStateMap() const;
    QVariantMap remoteStatus() const;
    static QVariantMap songSummary(const LocalSong& song);
    qint64 tempoPercent() const { return m_tempoPercent; }
    qint64 keyShift() const { return m_keyShift; }
    bool isMuted() const { return m_muted; }
    bool insertCoinPromptShown() const { return m_showInsertCoinDialog; }
    QString pendingInsertTitle() const { return m_pendingInsertTitle; }
    QList<qint64> pendingSongIds() const { return m_pendingSongIds; }
    // The coin box's connection state ("Not bound", "Connecting", …) and its last error.
    QString coinStatusText() const;
    QString coinLastError() const;
    // The serial ports of the last scan as "espDevices" rows.
    QVariantList espDeviceRows() const;

    // ---- hooks of the playing queue, window, phone remotes and keypad voice ----
    // The players follow the head of the queue.
    QCoro::Task<void> syncPlayerWithQueue();
    // Re-renders the playing KAR song a moment after the last key change.
    void scheduleKeyRerender();
    // Asks the window to enter or leave full screen.
    QCoro::Task<void> setWindowFullscreen(bool fullscreen);
    // One state line to every authenticated phone remote.
    void pushRemoteStatus();
    // Sounds one keypad digit.
    void playKeypadDigit(qint64 digit);
    // Starts the playing song again from its beginning.
    void restartCurrentSong();

    // ---- system integration ----
    QCoro::Task<void> applyStartOnBoot();
    void startIdleTimer();
    QCoro::Task<void> idleShutdownTick();
    QCoro::Task<void> applyFullscreen(bool value);
    // Media volume, mute and mixer reach the players.
    void applyMediaSettings();

    // ---- keypad voice ----
    KeypadVoice& keypadVoice();
    // Plays short sound files for the keypad voice.
    std::function<void(const QString& path)> clipPlayer();

    // ---- phone remote ----
    RemotePairingStore& remotePairings();
    RemoteServer* remoteServer() const { return m_remoteServer; }
    void handleRemoteCommand(QVariantMap message);
    // Tempo and key steps shared by the screen and the phone remote.
    void changeTempo(qint64 delta);
    void changeKey(qint64 delta);

    // ---- admin commands: shared ----
    // The print history of the song book: the app data folder's songbook_history.json.
    static QString songbookHistoryFile();
    // The page format offered when a document is printed: A4 with 2 cm margins.
    static QPageLayout printPageLayout();

    // ---- collaborators started by initialize ----
    void startCoinAcceptor();
    void applyPlayerSettings();
    void updateRemoteServer();
    void startKeypadVoice();

    // ---- playback engine ----
    // The one engine of the process, made on first use (players without sound
    // or picture when built without media output); its completion runs "next".
    PlaybackEngine& playbackEngine();
    // ---- KAR rendering ----
    // Puts one render job on the render chain: it runs after every job queued
    // before it, and gives the path of the rendered WAV file. With `growing`,
    // the render can be played while it is written (a cache hit finishes
    // `growing` at once with the cached file).
    // With `joinAtMs` as well, a render that is not in the cache covers only
    // the song from the place that function gives when the job runs (for a
    // listener who joins there); its file is not kept.
    QCoro::Task<QString> queueKarRender(KarParseResult parse, LocalSong song, QString soundFont,
                                        std::shared_ptr<GrowingRender> growing = nullptr,
                                        std::function<qint64()> joinAtMs = {});
    // The job itself: cache lookup, render, result check.
    QCoro::Task<QString> renderKar(KarParseResult parse, LocalSong song, QString soundFont,
                                   std::shared_ptr<GrowingRender> growing = nullptr,
                                   std::function<qint64()> joinAtMs = {});
    // Brings the render cache within its bound before a new render.
    void makeRoomForRender(const QString& cacheFolder);
    // The eight instrument-group gains from "mixInstruments", each 0.0..1.5.
    QList<double> instrumentGains() const;
    // The SoundFont file to use, or none.
    std::optional<QString> soundFontFile() const;

signals:
    void adminOpenChanged(bool open);
    void adminRequestedChanged(bool requested);

private:
    // Tests reach private state through this one door.
    friend struct ControllerProbe;

    void initialize();
    void registerCommands();
    void addHomeCommand(const QString& name, CommandHandler handler) { m_homeCommands.insert(name, std::move(handler)); }
    void addAdminCommand(const QString& name, CommandHandler handler) { m_adminCommands.insert(name, std::move(handler)); }
    static QCoro::Task<QVariant> dispatch(const QHash<QString, CommandHandler>& table, QString name, QVariant args);

    // The pairing and print-history files checked, so that damage shows at start.
    void checkDataFiles();
    // The partial files of downloads killed mid-way, in the folders the
    // kiosk downloads to, removed at start.
    void removeStalePartialDownloads();
    // Lists a problem for the operator; one of the same file and kind
    // already listed takes the new text in its place.
    void noteDataProblem(const std::optional<DataProblem>& problem);
    // "<what> could not be saved: <reason>" for the named data file.
    void noteSaveProblem(const QString& file, const QString& what, const QString& reason);
    // The print history's content; "HISTORY_UNREADABLE" while it cannot be read.
    QByteArray readSongbookHistory();

    // Command groups, one per concern file.
    void registerHomeCommands();
    void registerAdminCommands();

    // ---- home commands ----
    static QCoro::Task<QVariant> answerNothing();
    QCoro::Task<QVariant> cmdReady(QVariantMap args);
    QCoro::Task<QVariant> cmdInsertSelected(QVariantMap args);
    QCoro::Task<QVariant> cmdCancelInsertCoin(QVariantMap args);
    QCoro::Task<QVariant> cmdNext(QVariantMap args);
    QCoro::Task<QVariant> cmdRemoveQueueEntry(QVariantMap args);
    QCoro::Task<QVariant> cmdKarTempo(QVariantMap args);
    QCoro::Task<QVariant> cmdKarKey(QVariantMap args);
    QCoro::Task<QVariant> cmdSetFullscreen(QVariantMap args);
    QCoro::Task<QVariant> cmdOpenAdmin(QVariantMap args);
    QCoro::Task<QVariant> cmdPlayDigit(QVariantMap args);
    // ---- phone-remote admin commands ----
    void registerRemoteCommands();
    QCoro::Task<QVariant> cmdRemoteInfo(QVariantMap args);
    QCoro::Task<QVariant> cmdRemoteNewCode(QVariantMap args);
    QCoro::Task<QVariant> cmdRemoteRevokeAll(QVariantMap args);
    // ---- admin commands: console, settings and volume ----
    QCoro::Task<QVariant> cmdCloseAdmin(QVariantMap args);
    QCoro::Task<QVariant> cmdGetKarStyle(QVariantMap args);
    QCoro::Task<QVariant> cmdSaveSettings(QVariantMap args);
    QCoro::Task<QVariant> cmdResetIncome(QVariantMap args);
    QCoro::Task<QVariant> cmdDismissDataProblems(QVariantMap args);
    QCoro::Task<QVariant> cmdRemoveVideo(QVariantMap args);
    QCoro::Task<QVariant> cmdGetVolume(QVariantMap args);
    QCoro::Task<QVariant> cmdSetVolume(QVariantMap args);
    // "percent" (setting "mediaVolume") and "muted".
    QVariantMap volumeMap() const;
    // ---- admin commands: library and server songs ----
    QCoro::Task<QVariant> cmdRefreshLocalSongs(QVariantMap args);
    QCoro::Task<QVariant> cmdListLocalSongs(QVariantMap args);
    QCoro::Task<QVariant> cmdDeleteLocalSongs(QVariantMap args);
    QCoro::Task<QVariant> cmdFixSongFileNames(QVariantMap args);
    // "importLocalSongs" and "addLibraryFolder".
    QCoro::Task<QVariant> cmdAddLibraryFolder(QVariantMap args);
    QCoro::Task<QVariant> cmdGetLibraryFolders(QVariantMap args);
    QCoro::Task<QVariant> cmdRemoveLibraryFolder(QVariantMap args);
    QCoro::Task<QVariant> cmdLoadServerSongs(QVariantMap args);
    QCoro::Task<QVariant> cmdCancelDownload(QVariantMap args);
    QCoro::Task<QVariant> cmdDownloadSongs(QVariantMap args);
    // ---- admin commands: song book documents ----
    QCoro::Task<QVariant> cmdListSongbook(QVariantMap args);
    QCoro::Task<QVariant> cmdGetSongbookHistory(QVariantMap args);
    QCoro::Task<QVariant> cmdSetSongbookHistory(QVariantMap args);
    QCoro::Task<QVariant> cmdOpenPdfPreview(QVariantMap args);
    QCoro::Task<QVariant> cmdRenderPdfPage(QVariantMap args);
    QCoro::Task<QVariant> cmdPickPdf(QVariantMap args);
    QCoro::Task<QVariant> cmdSavePdf(QVariantMap args);
    QCoro::Task<QVariant> cmdPrintPdf(QVariantMap args);
    // ---- admin commands: power, permissions, coin box and update ----
    QCoro::Task<QVariant> cmdPowerAction(QVariantMap args);
    QCoro::Task<QVariant> cmdCheckPermissions(QVariantMap args);
    QCoro::Task<QVariant> cmdRequestPermission(QVariantMap args);
    QCoro::Task<QVariant> cmdScanEspDevices(QVariantMap args);
    QCoro::Task<QVariant> cmdBindEspDevice(QVariantMap args);
    QCoro::Task<QVariant> cmdUnbindEspDevice(QVariantMap args);
    QCoro::Task<QVariant> cmdCheckForUpdate(QVariantMap args);
    QCoro::Task<QVariant> cmdDownloadAndInstallUpdate(QVariantMap args);
    // ---- admin commands: backgrounds and SoundFonts ----
    QCoro::Task<QVariant> cmdListBackgrounds(QVariantMap args);
    QCoro::Task<QVariant> cmdImportBackgrounds(QVariantMap args);
    QCoro::Task<QVariant> cmdDeleteBackground(QVariantMap args);
    QCoro::Task<QVariant> cmdListServerBackgrounds(QVariantMap args);
    QCoro::Task<QVariant> cmdDownloadBackground(QVariantMap args);
    QCoro::Task<QVariant> cmdListSoundFonts(QVariantMap args);
    QCoro::Task<QVariant> cmdImportSoundFonts(QVariantMap args);
    QCoro::Task<QVariant> cmdDeleteSoundFont(QVariantMap args);
    QCoro::Task<QVariant> cmdListServerSoundFonts(QVariantMap args);
    QCoro::Task<QVariant> cmdDownloadSoundFont(QVariantMap args);
    // Whether the backgrounds folder holds a video.
    bool hasBackgroundVideo() const;

    // The ids of the list that name a library song, in the given order.
    QList<qint64> resolveSongIds(const QList<qint64>& songIds) const;

    ControllerOptions m_options;
    QHash<QString, CommandHandler> m_homeCommands;
    QHash<QString, CommandHandler> m_adminCommands;

    // ---- fields, in the order of the controller's state ----
    WindowChannel* m_homeChannel = nullptr;
    WindowChannel* m_adminChannel = nullptr;
    bool m_adminOpen = false;
    bool m_adminRequested = false;
    SettingsStore m_settings;
    SongNumberRecord m_songNumbers;                  // local_numbers.json: the number each song holds
    bool m_localNumbersUnsaved = false;              // a write of local_numbers.json failed; retried at the next scan
    QList<DataProblem> m_dataProblems;
    bool m_historyUnreadable = false;                // until a print history is stored again
    bool m_started = false;                          // construction has finished
    bool m_scanRunning = false;
    bool m_scanRerun = false;
    QList<LocalSong> m_localSongs;
    QList<QueueEntry> m_queue;
    qint64 m_nextQueueEntryId = 1;
    qint64 m_credits = 0;
    qint64 m_pulseRemainder = 0;
    qint64 m_lastCoinCount = -1;
    // A count that did not follow the last one, held until the next count
    // tells whether it was noise or a box that started counting anew; -1: none.
    qint64 m_suspectCoinCount = -1;
    qint64 m_tempoPercent = 100;
    qint64 m_keyShift = 0;
    bool m_isFullscreen = false;
    bool m_showInsertCoinDialog = false;
    QString m_pendingInsertTitle;
    QList<qint64> m_pendingSongIds;
    bool m_muted = false;
    bool m_autoplayDone = false;
    std::optional<qint64> m_currentAudioEntryId;
    bool m_prefetchRunning = false;
    bool m_fullscreenApplied = false;
    QDateTime m_lastActivity;
    bool m_shutdownPending = false;
    bool m_fullscreenDelayDone = false;
    bool m_downloadCancel = false;
    bool m_downloadRunning = false; // a song or asset download run is going
    std::optional<QByteArray> m_pdfPreviewBytes;
    double m_pdfPageWidth = 595.0;
    ClockTimer* m_idleTimer = nullptr;
    std::unique_ptr<KeypadVoice> m_keypadVoice;
    std::unique_ptr<RemotePairingStore> m_remotePairings;
    RemoteServer* m_remoteServer = nullptr;
    // Volume steps from phones are stored at most once per kVolumeStoreMs:
    // a phone sending steps without end must not rewrite settings.json for each.
    static constexpr qint64 kVolumeStoreMs = 1000;
    void storeVolumeSoon();
    ClockTimer* m_volumeStoreTimer = nullptr;
    bool m_volumeStorePending = false;

    // ---- coin box ----
public:
    CoinAcceptor* coinAcceptor() const { return m_coinAcceptor.get(); }
    // A cumulative pulse count from the coin box: new pulses become income
    // and song credits; songs waiting for coins are queued once covered.
    void applyCoinCount(qint64 count);
    // The coin box changed its status or error text: broadcast, not waited for.
    void onCoinStatus();
    qint64 pulseRemainder() const { return m_pulseRemainder; }
    qint64 lastCoinCount() const { return m_lastCoinCount; }
    // The held count that the next report confirms or drops; -1 when none.
    qint64 suspectCoinCount() const { return m_suspectCoinCount; }
    // Forgets the last and the held count: the next report is a baseline.
    void forgetCoinCounts();
    const QList<CoinPortInfo>& scannedPorts() const { return m_scannedPorts; }

private:
    std::unique_ptr<CoinAcceptor> m_coinAcceptor;
    QList<CoinPortInfo> m_scannedPorts;

    // ---- server and downloads ----
public:
    // The server's songs of the last loadServerSongs, one per id, in fetch order.
    const QList<ServerSong>& serverSongs() const { return m_serverSongs; }
    // Replaces them; a later entry with an id already seen replaces the earlier one in its place.
    void setServerSongs(QList<ServerSong> songs);
    // Fetches the server's "kar", "mp3" and "mp4" songs; answers their rows.
    // Fails with "SERVER_SONGS_FAILED", keeping the previous list.
    QCoro::Task<QVariantList> loadServerSongs();
    // Asks a running song download run to stop; clears the progress display.
    QCoro::Task<void> cancelDownload();
    // Downloads the chosen server songs ("ids", "limit") into the library.
    QCoro::Task<QVariantMap> downloadSongs(QVariantMap args);
    // One map "name", "size", "url" per asset the server lists under path.
    QCoro::Task<QVariantList> listServerAssets(QString path, QString listKey, QString errorCode);
    // Downloads one background or SoundFont ("name", "url") into folder; answers the saved name.
    QCoro::Task<QString> downloadServerAsset(QVariantMap args, QString folder, QString extension, QString errorCode,
                                             bool validateSoundFont = false, bool reloadBackground = false);
    // Downloads the installer named by "updateUrl", verifies it and opens it.
    QCoro::Task<QVariantMap> downloadAndInstallUpdate();
    // Time limits of file downloads (tests shorten them).
    void setDownloadLimits(HttpLimits limits) { m_downloadLimits = limits; }

private:
    struct SongDownloadRun;
    QCoro::Task<void> songDownloadWorker(std::shared_ptr<SongDownloadRun> run);
    QCoro::Task<void> reportSongDownloadProgress(std::shared_ptr<SongDownloadRun> run, QString currentTitle,
                                                 bool force = false);
    // The report a throttled one left owed, sent when the interval is over.
    QCoro::Task<void> sendOwedSongDownloadProgress(std::shared_ptr<SongDownloadRun> run, qint64 waitMs);
    QCoro::Task<void> clearDownloadProgress();
    void forgetChosenBackground();

    QList<ServerSong> m_serverSongs;
    HttpLimits m_downloadLimits = fileDownloadLimits();
    std::unique_ptr<PlaybackEngine> m_playbackEngine;

    // ---- KAR rendering ----
    QFuture<void> m_renderChain = QtFuture::makeReadyFuture(); // completes when the last queued job has ended

    // ---- queue-head playback ----
public:
    // Starts the KAR/MIDI or MP3 entry at the head: lyrics to the screen,
    // render, audio player and play clock. Completes when the entry plays, has
    // failed, or was given up because another entry took its place; never fails.
    QCoro::Task<void> startAudioEntry(QueueEntry entry);
    // One "karClock" push with the audio player's position, when an audio entry is current.
    void sendKarClock();
    // Pre-renders the KAR songs among the two entries after the head; one run
    // at a time; never fails.
    QCoro::Task<void> prefetchKar();
    // No audio entry is current any more: timers off, audio stopped, lyrics cleared.
    void clearKarPlayback();
    // Renders the playing KAR song again in the new key and reopens it where it was.
    QCoro::Task<void> rerenderForKey();
    const std::optional<qint64>& currentAudioEntryId() const { return m_currentAudioEntryId; }

private:
    QCoro::Task<void> startKarEntry(QueueEntry entry);
    QCoro::Task<void> startMp3Entry(QueueEntry entry);
    QCoro::Task<void> playEntryAudio(QString path, qint64 entryId);
    void startKarClock();
    // Pushes a "karSong" message (a map, or null to clear the lyrics).
    QCoro::Task<void> sendKarSong(QVariant message);

    std::optional<KarParseResult> m_currentKarParse;   // the parse of the current entry, once done
    std::optional<LocalSong> m_currentAudioSong;       // the song of the current entry
    ClockTimer* m_karClockTimer = nullptr;             // 400 ms "karClock" timer while an entry plays
    ClockTimer* m_keyChangeTimer = nullptr;            // 500 ms delay after a key change
    // Renders for the current entry's playback: they stop when it stops being
    // current. Look-ahead renders run on, and stop when the controller goes.
    GrowingRenders m_entryRenders;
    GrowingRenders m_keyCacheRenders; // after a key change joined the song: its whole render, for the cache
    // The render of the latest key change until it takes over the song; a
    // newer key change stops it, so presses never queue renders of keys
    // nobody will hear.
    std::shared_ptr<GrowingRender> m_keyRenderWaiting;
    quint64 m_keyChangeSerial = 0; // counts key-change renders; the latest alone may take over
    GrowingRenders m_prefetchRenders;
    std::unique_ptr<MediaPlayer> m_clipPlayer;         // the keypad voice's player, made on first use
};

} // namespace melorun
