/*
 * Declares the section as a ServerAssetSection whose protected overrides fill in the
 * video-specific steps. Its state is the local file list and a loading flag, both written by
 * loadFiles and drawn by redraw.
 */
#pragma once

// The background videos: the local MP4 files, import from the PC, the kiosk
// server's offer with downloads, and removal.

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QVariantMap>
#include <optional>

#include "admin/admin_state.h"
#include "admin/sections/asset_rows.h"

class QVBoxLayout;

class QLabel;

namespace melorun {

class AdminActionButton;
class AdminStatTile;

class BackgroundSection : public ServerAssetSection {
    Q_OBJECT
public:
    explicit BackgroundSection(AdminClient& client, QWidget* parent = nullptr);

    QCoro::Task<void> loadFiles();
    QCoro::Task<void> importVideos();
    QCoro::Task<void> remove(BackgroundFile file);

    // Refers to the live list, which the next successful load replaces; copy it to keep it across
    // a wait.
    const QList<BackgroundFile>& files() const { return m_files; }
    bool loading() const { return m_loading; }
    // Without a value the server list is not known, which differs from an empty list.
    const std::optional<QList<QVariantMap>>& serverFiles() const { return m_serverEntries; }

protected:
    QCoro::Task<QString> fetchImport() override;
    QCoro::Task<QList<QVariantMap>> fetchServerList() override;
    QCoro::Task<QString> fetchDownload(QVariantMap entry) override;
    QCoro::Task<void> reloadLocal() override;
    QString downloadedText(const QString& name) const override;
    void redraw() override;

private:
    bool shown() const { return isShownSection(); }

    QList<BackgroundFile> m_files;
    // Starts true, so the first drawing shows a spinner rather than the note about having no
    // videos.
    bool m_loading = true;

    AdminStatTile* m_tile;
    AdminActionButton* m_import;
    AdminActionButton* m_server;
    QLabel* m_serverHeading;
    QVBoxLayout* m_serverRows;
    QVBoxLayout* m_localRows;
};

} // namespace melorun
