#pragma once

// The song library screen of the console: the songs on this PC (search,
// tick, delete, rescan, add a folder, clean file names, remove duplicate
// copies), the library folders, and the kiosk server's songs to download.
// The frame is in songs_section.cpp, the two tabs in songs_library_tab.cpp
// and songs_server_tab.cpp.

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <optional>

#include "admin/admin_section_page.h"
#include "admin/admin_state.h"
#include "admin/sections/library_folders_card.h"
#include "admin/sections/song_duplicates.h"
#include "admin/sections/songs_widgets.h"

class QVBoxLayout;
class QAbstractScrollArea;

namespace melorun {

class AdminActionButton;
class AdminStatTile;
class AdminTabButton;
class AdminTextField;
class AdminSongListModel;
class AdminSongListView;

// "0 KB" below one MiB (KiB rounded, halves up), else MiB with one decimal.
QString formatFileSize(qint64 size);
// The "Song Sync" tile's value: "Error" after a failed load or download, else "Ready".
QString songSyncValue(bool failed);
// The status line after a download run: the counts, whether it was stopped,
// the files already on this device that were kept, and the failed songs the
// answer names.
QString downloadSummary(const QVariantMap& answer);
// The message after "Add From Local" chose a folder.
QString addFromLocalMessage(const QVariantMap& answer);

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
    bool syncFailed() const { return m_syncFailed; }

    // ---- library tab ----
    QCoro::Task<void> loadLocalSongs();
    QCoro::Task<void> deleteSelected(QList<qint64> ids, QString label);
    // Deletes the songs, says how many went (doneText holds "%1") or why
    // nothing did, and reloads the list.
    QCoro::Task<void> deleteAndReload(QList<qint64> ids, QString doneText);
    QCoro::Task<void> refreshSongs();
    QCoro::Task<void> fixNames();
    QCoro::Task<void> addFromLocal();
    QCoro::Task<void> removeDuplicateSongs();
    void toggleVisibleSelection();
    void setLocalQuery(const QString& query);
    void setLocalTicked(qint64 id, bool ticked);
    QList<LocalSongRow> visibleLocalSongs() const;
    const QList<LocalSongRow>& localSongs() const { return m_localSongs; }
    // The ticked library songs, in the order they were ticked.
    QList<qint64> selectedLocalIds() const;
    bool localLoading() const { return m_localLoading; }
    LibraryFoldersCard* foldersCard() const { return m_foldersCard; }
    AdminSongListModel* localModel() const { return m_localModel; }
    AdminSongListView* localList() const { return m_localView; }

    // ---- server tab ----
    QCoro::Task<void> loadServerSongs();
    QCoro::Task<void> downloadServerSongs(QList<qint64> ids);
    void setServerQuery(const QString& query);
    void setServerTicked(qint64 id, bool ticked);
    void setLimitText(const QString& typed);
    QList<ServerSongRow> visibleServerSongs() const;
    const QList<ServerSongRow>& serverSongs() const { return m_serverSongs; }
    QList<qint64> selectedServerIds() const;
    const QString& limitText() const { return m_limitText; }
    bool serverLoading() const { return m_serverLoading; }
    bool downloading() const { return m_downloading; }
    AdminSongListModel* serverModel() const { return m_serverModel; }
    AdminSongListView* serverList() const { return m_serverView; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool stillShown(const QPointer<SongsSection>& self) { return self && self->isShownSection(); }
    void buildFrame();
    void buildTab();
    QWidget* buildLibraryTab();
    QWidget* buildServerTab();
    void setSyncStatus(const QString& status, bool failed = false);
    void updateSyncTile();
    void updateLocalControls();
    void showLocalList();
    void updateServerControls();
    void showServerList();
    void startLoadLocal();
    // Reloads the folders card and the song list after a change to the library.
    QCoro::Task<void> reloadLibrary();
    void setLocalRows(QList<LocalSongRow> rows);
    void setServerRows(QList<ServerSongRow> rows);
    // The console's scrolling page area the section sits in. The shown list
    // is as tall as it and scrolls joined with it: one scroll for the finger
    // and the wheel, the controls above first, then the rows.
    void findPage();
    void fitListsToPage();
    AdminSongListView* shownList() const;

    qint64 m_localSongCount = 0;
    bool m_youtube = false;
    bool m_showServerTab = true;

    QList<ServerSongRow> m_serverSongs;
    AdminSongListModel* m_serverModel;
    QString m_serverQuery;
    QString m_limitText;
    bool m_serverLoading = false;
    bool m_downloading = false;
    QString m_syncStatus;
    bool m_syncFailed = false;

    QList<LocalSongRow> m_localSongs;
    AdminSongListModel* m_localModel;
    QString m_localQuery;
    bool m_localLoading = false;

    QPointer<QAbstractScrollArea> m_page;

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
    AdminSongListView* m_localView = nullptr;
    QWidget* m_localSpinner = nullptr;
    QWidget* m_localEmpty = nullptr;

    // server tab widgets (while it is shown)
    AdminStatTile* m_serverTile = nullptr;
    AdminActionButton* m_loadServerButton = nullptr;
    AdminActionButton* m_downloadSelectedButton = nullptr;
    AdminActionButton* m_downloadAllButton = nullptr;
    AdminTextField* m_limitField = nullptr;
    AdminSongListView* m_serverView = nullptr;
    QWidget* m_serverEmpty = nullptr;
};

} // namespace melorun
