#pragma once

// The background videos: the local MP4 files, import from the PC, the kiosk
// server's offer with downloads, and removal.

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QVariantMap>
#include <optional>

#include "admin/admin_section_page.h"
#include "admin/admin_state.h"

class QVBoxLayout;

namespace melorun {

class AdminActionButton;
class AdminStatTile;

class BackgroundSection : public AdminSectionScreen {
    Q_OBJECT
public:
    explicit BackgroundSection(AdminClient& client, QWidget* parent = nullptr);

    QCoro::Task<void> loadFiles();
    QCoro::Task<void> importVideos();
    QCoro::Task<void> listServer();
    QCoro::Task<void> download(QVariantMap entry);
    QCoro::Task<void> remove(BackgroundFile file);

    const QList<BackgroundFile>& files() const { return m_files; }
    bool loading() const { return m_loading; }
    bool importing() const { return m_importing; }
    bool serverLoading() const { return m_serverLoading; }
    const std::optional<QList<QVariantMap>>& serverFiles() const { return m_serverFiles; }
    const QSet<QString>& downloading() const { return m_downloading; }

private:
    bool shown() const { return isShownSection(); }
    void redraw();

    QList<BackgroundFile> m_files;
    bool m_loading = true;
    bool m_importing = false;
    std::optional<QList<QVariantMap>> m_serverFiles;
    bool m_serverLoading = false;
    QSet<QString> m_downloading;

    AdminStatTile* m_tile;
    AdminActionButton* m_import;
    AdminActionButton* m_server;
    QVBoxLayout* m_serverRows;
    QVBoxLayout* m_localRows;
};

} // namespace melorun
