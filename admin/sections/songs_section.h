#pragma once

// The song library screen of the console: the songs on this PC (search,
// tick, delete, rescan, add a folder, clean file names, remove duplicate
// copies), the library folders, and the kiosk server's songs to download.

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>

#include "admin/admin_section_page.h"
#include "admin/admin_state.h"

class QLabel;
class QVBoxLayout;

namespace melorun {

class AdminActionButton;
class AdminStatTile;
class AdminTabButton;
class AdminTextField;

// "0 KB" below one MiB (KiB rounded, halves up), else MiB with one decimal.
QString formatFileSize(qint64 size);

// Media type, reduced title and reduced artist: lower case with every run of
// characters outside a-z and 0-9 removed. A title that reduces to nothing
// (a non-Latin script, say) is keyed by its whole lower-cased text instead.
// Empty for a row with a blank title, which never counts as a duplicate.
QString duplicateKey(const LocalSongRow& row);
// The groups of two or more rows sharing a key; each group largest copy
// first (equal sizes: smaller id first), groups by their first copy's
// lower-cased title.
QList<QList<LocalSongRow>> duplicateGroups(const QList<LocalSongRow>& rows);
// The "Song Sync" tile's value for a status line: "Error" or "Ready".
QString songSyncValue(const QString& status);
// The message a failed command shows: the CommandError's text or the fallback.
QString failureText(std::exception_ptr error, const QString& fallback = QStringLiteral("Something went wrong."));

// The folders the library is read from, each with its song count, and the
// removal of a folder from the library (its files stay). Hidden until the
// controller has answered the list.
class LibraryFoldersCard : public QWidget {
    Q_OBJECT
public:
    // onChanged runs after a removal (the section reloads its songs).
    LibraryFoldersCard(AdminClient& client, std::function<QCoro::Task<void>()> onChanged, QWidget* parent = nullptr);

    QCoro::Task<void> load();
    QCoro::Task<void> remove(QString path);

    const std::optional<QList<QVariantMap>>& folders() const { return m_folders; }
    bool busy() const { return m_busy; }

private:
    bool stillShown() const;
    void redraw();

    AdminClient& m_client;
    std::function<QCoro::Task<void>()> m_onChanged;
    std::optional<QList<QVariantMap>> m_folders;
    bool m_busy = false;
    QVBoxLayout* m_layout;
    QWidget* m_card = nullptr;
};

class SongsSection : public AdminSectionScreen {
    Q_OBJECT
public:
    SongsSection(const AdminState& state, AdminClient& client, QWidget* parent = nullptr);

    void stateUpdated(const AdminState& state) override;

    // ---- frame ----
    void showLibraryTab(); // also reloads the local list, on every tap
    void showServerTab();
    bool showsServerTab() const { return m_showServerTab; }
    bool showsYouTubeNotice() const { return m_youtube; }
    const QString& syncStatus() const { return m_syncStatus; }

    // ---- library tab ----
    QCoro::Task<void> loadLocalSongs();
    QCoro::Task<void> deleteSelected(QList<qint64> ids, QString label);
    QCoro::Task<void> refreshSongs();
    QCoro::Task<void> fixNames();
    QCoro::Task<void> addFromLocal();
    QCoro::Task<void> removeDuplicateSongs();
    void toggleVisibleSelection();
    void setLocalQuery(const QString& query);
    void setLocalTicked(qint64 id, bool ticked);
    QList<LocalSongRow> visibleLocalSongs() const;
    const QList<LocalSongRow>& localSongs() const { return m_localSongs; }
    const QList<qint64>& selectedLocalIds() const { return m_selectedLocal; }
    bool localLoading() const { return m_localLoading; }
    LibraryFoldersCard* foldersCard() const { return m_foldersCard; }

    // ---- server tab ----
    QCoro::Task<void> loadServerSongs();
    QCoro::Task<void> downloadServerSongs(QList<qint64> ids);
    void setServerQuery(const QString& query);
    void setServerTicked(qint64 id, bool ticked);
    void setLimitText(const QString& typed);
    QList<ServerSongRow> visibleServerSongs() const;
    const QList<ServerSongRow>& serverSongs() const { return m_serverSongs; }
    const QList<qint64>& selectedServerIds() const { return m_selectedServer; }
    const QString& limitText() const { return m_limitText; }
    bool serverLoading() const { return m_serverLoading; }

private:
    static bool stillShown(const QPointer<SongsSection>& self) { return self && self->isShownSection(); }
    void buildFrame();
    void buildTab();
    QWidget* buildLibraryTab();
    QWidget* buildServerTab();
    void setSyncStatus(const QString& status);
    void updateSyncTile();
    void updateLocalControls();
    void redrawLocalList();
    void updateServerControls();
    void redrawServerList();
    void startLoadLocal();

    qint64 m_localSongCount = 0;
    bool m_youtube = false;
    bool m_showServerTab = true;

    QList<ServerSongRow> m_serverSongs;
    QList<qint64> m_selectedServer; // in the order ticked
    QString m_serverQuery;
    QString m_limitText;
    bool m_serverLoading = false;
    QString m_syncStatus;

    QList<LocalSongRow> m_localSongs;
    QList<qint64> m_selectedLocal;
    QString m_localQuery;
    bool m_localLoading = false;

    QVBoxLayout* m_column;
    QWidget* m_frame = nullptr;
    AdminTabButton* m_libraryTabButton = nullptr;
    AdminTabButton* m_serverTabButton = nullptr;
    QVBoxLayout* m_tabHolder = nullptr;
    QWidget* m_tab = nullptr;
    QVBoxLayout* m_syncHolder = nullptr;
    AdminStatTile* m_syncTile = nullptr;

    // library tab widgets (while it is shown)
    AdminStatTile* m_libraryTile = nullptr;
    LibraryFoldersCard* m_foldersCard = nullptr;
    AdminActionButton* m_duplicateButton = nullptr;
    AdminActionButton* m_selectButton = nullptr;
    AdminActionButton* m_deleteButton = nullptr;
    QVBoxLayout* m_localListHolder = nullptr;
    QWidget* m_localList = nullptr;

    // server tab widgets (while it is shown)
    AdminStatTile* m_serverTile = nullptr;
    AdminActionButton* m_loadServerButton = nullptr;
    AdminTextField* m_limitField = nullptr;
    QVBoxLayout* m_serverListHolder = nullptr;
    QWidget* m_serverList = nullptr;
};

} // namespace melorun
