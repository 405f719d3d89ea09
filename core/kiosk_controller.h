#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "core/settings.h"
#include "core/window_channel.h"
#include "songs/kar_parser.h"
#include "songs/local_song.h"

namespace melorun {

class ClockTimer;

// One queue item: the entry id (unique for the process) and its song.
struct QueueEntry {
    qint64 id = 0;
    LocalSong song;
};

// How the controller is built: the kiosk with real output, or the headless
// tool and tests with players that make no sound and show no picture.
struct ControllerOptions {
    bool mediaOutput = true;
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
    void storeSettings();

    // ---- library ----
    const QList<LocalSong>& localSongs() const { return m_localSongs; }
    QCoro::Task<qint64> refreshLocalSongs();
    void loadLocalNumbers();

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

    // ---- collaborators started by initialize ----
    void startCoinAcceptor();
    void applyPlayerSettings();
    void updateRemoteServer();
    void startKeypadVoice();

    // ---- KAR rendering ----
    // Puts one render job on the render chain: it runs after every job queued
    // before it, and gives the path of the rendered WAV file.
    QCoro::Task<QString> queueKarRender(KarParseResult parse, LocalSong song, QString soundFont);
    // The job itself: cache lookup, render, result check.
    QCoro::Task<QString> renderKar(KarParseResult parse, LocalSong song, QString soundFont);
    // The eight instrument-group gains from "mixInstruments", each 0.0..1.5.
    QList<double> instrumentGains() const;
    // The SoundFont file to use, or none.
    std::optional<QString> soundFontFile() const;

signals:
    void adminOpenChanged(bool open);
    void adminRequestedChanged(bool requested);

private:
    void initialize();
    void registerCommands();
    void addHomeCommand(const QString& name, CommandHandler handler) { m_homeCommands.insert(name, std::move(handler)); }
    void addAdminCommand(const QString& name, CommandHandler handler) { m_adminCommands.insert(name, std::move(handler)); }
    static QCoro::Task<QVariant> dispatch(const QHash<QString, CommandHandler>& table, QString name, QVariant args);

    // Command groups, one per concern file.
    void registerHomeCommands();
    void registerAdminCommands();

    ControllerOptions m_options;
    QHash<QString, CommandHandler> m_homeCommands;
    QHash<QString, CommandHandler> m_adminCommands;

    // ---- fields, in the order of the controller's state ----
    WindowChannel* m_homeChannel = nullptr;
    WindowChannel* m_adminChannel = nullptr;
    bool m_adminOpen = false;
    bool m_adminRequested = false;
    SettingsStore m_settings;
    QHash<QString, qint64> m_localNumbers;           // lower-cased path -> assigned number
    QStringList m_localNumbersOrder;                 // insertion order of m_localNumbers
    bool m_scanRunning = false;
    bool m_scanRerun = false;
    QList<LocalSong> m_localSongs;
    QList<QueueEntry> m_queue;
    qint64 m_nextQueueEntryId = 1;
    qint64 m_credits = 0;
    qint64 m_pulseRemainder = 0;
    qint64 m_lastCoinCount = -1;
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
    std::optional<QByteArray> m_pdfPreviewBytes;
    double m_pdfPageWidth = 595.0;

    // ---- KAR rendering ----
    QFuture<void> m_renderChain = QtFuture::makeReadyFuture(); // completes when the last queued job has ended
};

} // namespace melorun
