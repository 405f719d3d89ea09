#include "admin/sections/background_section.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "admin/sections/asset_rows.h"
#include "base/detached.h"

#include <QPointer>
#include <QVBoxLayout>

namespace melorun {

namespace {
constexpr char16_t kUploadIcon = 0xe2c6;
constexpr char16_t kCloudDownloadIcon = 0xe2c0;
} // namespace

BackgroundSection::BackgroundSection(AdminClient& client, QWidget* parent)
    : AdminSectionScreen(AdminSection::background, client, parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    m_tile = new AdminStatTile(QStringLiteral("Background Videos"), QStringLiteral("0"),
                               QStringLiteral("A random one plays (muted) behind the lyrics of each song."),
                               adminIcons::movie, adminColors::brand, this);
    m_tile->setObjectName(QStringLiteral("backgroundCount"));
    col->addWidget(m_tile);

    QPointer<BackgroundSection> self(this);
    m_import = new AdminActionButton(
        QStringLiteral("Import Videos (MP4)"),
        [self] {
            if (self)
                detached(self->importVideos(), QStringLiteral("importBackgrounds"));
        },
        kUploadIcon, false, this);
    m_import->setObjectName(QStringLiteral("importVideos"));
    col->addWidget(m_import);

    m_server = new AdminActionButton(
        QStringLiteral("Download from Server"),
        [self] {
            if (self)
                detached(self->listServer(), QStringLiteral("listServerBackgrounds"));
        },
        kCloudDownloadIcon, true, this);
    m_server->setObjectName(QStringLiteral("listServer"));
    col->addWidget(m_server);

    m_serverRows = new QVBoxLayout;
    m_serverRows->setSpacing(10);
    col->addLayout(m_serverRows);
    m_localRows = new QVBoxLayout;
    m_localRows->setSpacing(10);
    col->addLayout(m_localRows);
    col->addStretch(1);

    redraw();
    // The first listing starts once the console shows this screen, so its answer finds it shown.
    QMetaObject::invokeMethod(
        this,
        [this] { detached(loadFiles(), QStringLiteral("listBackgrounds")); },
        Qt::QueuedConnection);
}

void BackgroundSection::redraw()
{
    m_tile->setValue(QString::number(m_files.size()));
    m_import->setBusy(m_importing);
    m_server->setBusy(m_serverLoading);

    clearLayout(m_serverRows);
    if (m_serverFiles) {
        QSet<QString> installed;
        for (const BackgroundFile& f : m_files)
            installed.insert(f.name);
        QPointer<BackgroundSection> self(this);
        fillServerRows(
            m_serverRows, *m_serverFiles, m_downloading, installed,
            QStringLiteral("The server has no background videos yet."), assetText::formatFileSize,
            [self](QVariantMap entry) {
                if (self)
                    detached(self->download(entry), QStringLiteral("downloadBackground"));
            },
            this);
    }

    clearLayout(m_localRows);
    if (m_loading) {
        auto* spinner = new AdminSpinner(36, this);
        m_localRows->addWidget(spinner, 0, Qt::AlignHCenter);
    } else if (!m_files.isEmpty()) {
        QPointer<BackgroundSection> self(this);
        for (const BackgroundFile& f : m_files) {
            QWidget* bin = makeRemoveButton(
                [self, f] {
                    if (self)
                        detached(self->remove(f), QStringLiteral("deleteBackground"));
                },
                this);
            m_localRows->addWidget(new AssetRow(adminIcons::movie, f.name, assetText::formatFileSize(f.size), bin, this));
        }
    } else {
        m_localRows->addWidget(new AdminInfoNote(
            QStringLiteral("No background videos yet. Songs with lyrics will play on a black background until you "
                           "import some."),
            adminIcons::info, false, this));
    }
}

QCoro::Task<void> BackgroundSection::loadFiles()
{
    QPointer<BackgroundSection> self(this);
    std::exception_ptr failure;
    try {
        QList<BackgroundFile> files = co_await client().listBackgrounds();
        if (self && self->shown())
            self->m_files = files;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->shown())
        co_return;
    if (failure)
        self->showSectionMessage(assetText::failureText(failure));
    self->m_loading = false;
    self->redraw();
}

QCoro::Task<void> BackgroundSection::importVideos()
{
    QPointer<BackgroundSection> self(this);
    m_importing = true;
    redraw();
    try {
        const qint64 added = co_await client().importBackgrounds();
        if (self && self->shown()) {
            if (added > 0)
                self->showSectionMessage(QString::number(added) + QStringLiteral(" video(s) added."));
            co_await self->loadFiles();
        }
    } catch (...) {
        if (self)
            self->showSectionMessage(assetText::failureText(std::current_exception()));
    }
    if (self && self->shown()) {
        self->m_importing = false;
        self->redraw();
    }
}

QCoro::Task<void> BackgroundSection::listServer()
{
    QPointer<BackgroundSection> self(this);
    m_serverLoading = true;
    redraw();
    try {
        QList<QVariantMap> entries = co_await client().listServerBackgrounds();
        if (self && self->shown())
            self->m_serverFiles = entries;
    } catch (...) {
        if (self)
            self->showSectionMessage(assetText::failureText(std::current_exception()));
    }
    if (self && self->shown()) {
        self->m_serverLoading = false;
        self->redraw();
    }
}

QCoro::Task<void> BackgroundSection::download(QVariantMap entry)
{
    QPointer<BackgroundSection> self(this);
    const QString name = assetText::entryName(entry);
    m_downloading.insert(name);
    redraw();
    try {
        co_await client().downloadBackground(entry);
        if (self && self->shown()) {
            co_await self->loadFiles();
            if (self)
                self->showSectionMessage(name + QStringLiteral(" downloaded."));
        }
    } catch (...) {
        if (self)
            self->showSectionMessage(assetText::failureText(std::current_exception()));
    }
    if (self && self->shown()) {
        self->m_downloading.remove(name);
        self->redraw();
    }
}

QCoro::Task<void> BackgroundSection::remove(BackgroundFile file)
{
    QPointer<BackgroundSection> self(this);
    const bool go =
        co_await confirmed(this, QStringLiteral("Remove background video?"), file.name, QStringLiteral("Remove"));
    if (!go || !self || !self->shown())
        co_return;
    try {
        co_await self->client().deleteBackground(file.name);
        if (self && self->shown())
            co_await self->loadFiles();
    } catch (...) {
        if (self)
            self->showSectionMessage(assetText::failureText(std::current_exception()));
    }
}

} // namespace melorun
