#pragma once

// The operator console's one connection to the controller: it keeps the
// last pushed kiosk snapshot and download progress as observables and offers
// one method per admin command, turning each answer into the value the
// calling section works with. Sections never touch the channel themselves.

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

#include "admin/admin_state.h"
#include "core/window_channel.h"
#include "songs/kar_style.h"

namespace melorun {

// A CommandError from the controller reaches the caller unchanged; an answer
// that does not fit its conversion fails with a StateError. Calls are not
// serialised; everything runs on the UI thread.
class AdminClient : public QObject {
    Q_OBJECT

public:
    // The console's client, made on first use on the admin channel of
    // channelFactory() and kept for the process (also while the console is closed).
    static AdminClient& instance();

    // A client on the given channel; it registers itself as the channel's push handler.
    explicit AdminClient(WindowChannel* channel, QObject* parent = nullptr);
    ~AdminClient() override;

    WindowChannel* channel() const { return m_channel; }

    // ---- observables ----
    const AdminState& state() const { return m_state; }
    const std::optional<DownloadProgress>& progress() const { return m_progress; }

    // ---- pushes ----
    // "stateUpdate" (a map) and "downloadProgress" (a map or null); other
    // names are ignored. A payload that fails to read throws and changes nothing.
    QCoro::Task<void> handleCall(QString name, QVariant payload);
    void handleMessage(const QString& name, const QVariant& payload);

    // ---- shell ----
    QCoro::Task<void> ready();
    QCoro::Task<void> closeAdmin();
    QCoro::Task<void> cancelDownload();

    // ---- settings and income: both answer the kiosk snapshot map; a change
    // the disk could not take fails with CommandError "SAVE_FAILED" ----
    QCoro::Task<QVariantMap> saveSettings(QVariantMap settings);
    QCoro::Task<QVariantMap> resetIncome();
    // The operator has read the damaged-data message: the kiosk forgets the problems.
    QCoro::Task<QVariantMap> dismissDataProblems();

    // ---- library ----
    QCoro::Task<qint64> refreshLocalSongs();
    QCoro::Task<QList<LocalSongRow>> listLocalSongs();
    QCoro::Task<qint64> deleteLocalSongs(QList<qint64> ids);
    QCoro::Task<QVariantMap> fixSongFileNames();
    // Null when the operator cancelled the folder dialog.
    QCoro::Task<std::optional<QVariantMap>> importLocalSongs();
    // Null also when the controller fails it with a CommandError.
    QCoro::Task<std::optional<QList<QVariantMap>>> getLibraryFolders();
    QCoro::Task<QList<QVariantMap>> removeLibraryFolder(QString path);
    QCoro::Task<QList<ServerSongRow>> loadServerSongs();
    // limit: null for no limit.
    QCoro::Task<QVariantMap> downloadSongs(QList<qint64> ids, std::optional<qint64> limit);

    // ---- song book documents ----
    QCoro::Task<QList<QVariantMap>> listSongbook();
    // Fails with CommandError "HISTORY_UNREADABLE" ("The print history could
    // not be read.") while the stored history is damaged, until a
    // setSongbookHistory succeeds; never gives an empty history in its place.
    QCoro::Task<QString> getSongbookHistory();
    // Fails with CommandError "SAVE_FAILED" and the reason when the history was not stored.
    QCoro::Task<void> setSongbookHistory(QString json);
    QCoro::Task<QVariantMap> openPdfPreview(QByteArray bytes);
    // Always asks for a page 1100 pixels wide.
    QCoro::Task<QByteArray> renderPdfPage(qint64 index);
    QCoro::Task<std::optional<QByteArray>> pickPdf();
    QCoro::Task<std::optional<QString>> savePdf(QByteArray bytes, QString name);
    QCoro::Task<void> printPdf(QByteArray bytes, QString name, QString paper, qint64 pages);

    // ---- backgrounds and sound fonts ----
    QCoro::Task<QList<BackgroundFile>> listBackgrounds();
    QCoro::Task<qint64> importBackgrounds();
    QCoro::Task<bool> deleteBackground(QString name);
    QCoro::Task<QList<QVariantMap>> listServerBackgrounds();
    // Sends "name", "size" and "url" of the server entry.
    QCoro::Task<QString> downloadBackground(QVariantMap entry);
    QCoro::Task<QList<QVariantMap>> listSoundFonts();
    QCoro::Task<QVariantMap> importSoundFonts();
    QCoro::Task<bool> deleteSoundFont(QString name);
    QCoro::Task<QList<QVariantMap>> listServerSoundFonts();
    QCoro::Task<QString> downloadSoundFont(QVariantMap entry);

    // ---- system ----
    QCoro::Task<void> powerAction(QString type);
    QCoro::Task<QVariantMap> getVolume();
    QCoro::Task<QVariantMap> setVolume(qint64 percent);
    QCoro::Task<QVariantMap> remoteInfo();
    QCoro::Task<QString> remoteNewCode();
    QCoro::Task<void> remoteRevokeAll();
    QCoro::Task<PermissionReport> checkPermissions();
    QCoro::Task<void> requestPermission(QString type);
    QCoro::Task<void> scanEspDevices();
    QCoro::Task<void> bindEspDevice(EspDeviceEntry device);
    QCoro::Task<void> unbindEspDevice();
    QCoro::Task<QVariantMap> checkForUpdate();
    QCoro::Task<QVariantMap> downloadAndInstallUpdate();
    QCoro::Task<KarStyle> getKarStyle();

signals:
    void stateChanged();
    void progressChanged();

private:
    QCoro::Task<QVariant> send(QString command, QVariant args = QVariant());
    QCoro::Task<QVariantMap> sendForMap(QString command, QVariant args, bool nullIsEmpty);
    QCoro::Task<QList<QVariantMap>> sendForMaps(QString command, QVariant args = QVariant());
    QCoro::Task<QString> sendForText(QString command, QVariant args);
    QCoro::Task<bool> sendForFlag(QString command, QVariant args);

    QPointer<WindowChannel> m_channel;
    AdminState m_state;
    std::optional<DownloadProgress> m_progress;
};

} // namespace melorun
