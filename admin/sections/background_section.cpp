/*
 * Builds the admin screen for background videos and runs its listing, import and removal. The
 * constructor makes the fixed widgets and queues a first loadFiles, which stores the client's
 * answer in m_files and calls redraw; redraw then rebuilds both lists from m_files and the
 * inherited server entries. The fetch overrides, reloadLocal and downloadedText supply
 * ServerAssetSection with the parts that are specific to videos. loadFiles and remove hold a
 * QPointer to the section across their waits, because it can be destroyed before an answer
 * arrives.
 */
#include "admin/sections/background_section.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "admin/sections/asset_rows.h"
#include "base/detached.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace melorun {

BackgroundSection::BackgroundSection(AdminClient& client, QWidget* parent)
    : ServerAssetSection(AdminSection::background, client, parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    // The "0" stands only until redraw() at the end of the constructor puts in the size of
    // m_files.
    m_tile = new AdminStatTile(QStringLiteral("Background Videos"), QStringLiteral("0"),
                               QStringLiteral("A random one plays (muted) behind the lyrics of each song."),
                               adminIcons::movie, adminColors::brand, this);
    m_tile->setObjectName(QStringLiteral("backgroundCount"));
    col->addWidget(m_tile);

    m_import = makeImportButton(QStringLiteral("Import Videos (MP4)"), QStringLiteral("importVideos"),
                                QStringLiteral("importBackgrounds"));
    col->addWidget(m_import);

    m_server = makeServerButton(QStringLiteral("listServerBackgrounds"));
    col->addWidget(m_server);

    // Two lists that look alike: each under its own heading.
    m_serverHeading = listHeading(QStringLiteral("From the server"), this);
    m_serverHeading->setObjectName(QStringLiteral("serverHeading"));
    col->addWidget(m_serverHeading);
    m_serverRows = new QVBoxLayout;
    m_serverRows->setSpacing(10);
    col->addLayout(m_serverRows);
    auto* localHeading = listHeading(QStringLiteral("On this kiosk"), this);
    localHeading->setObjectName(QStringLiteral("localHeading"));
    col->addWidget(localHeading);
    m_localRows = new QVBoxLayout;
    m_localRows->setSpacing(10);
    col->addLayout(m_localRows);
    col->addStretch(1);

    // Must follow the creation of all widgets above, since redraw() uses them without null checks.
    // m_loading is still true here, so the local list starts as a spinner.
    redraw();
    // The first listing starts once the console shows this screen, so its answer finds it shown.
    QMetaObject::invokeMethod(
        this,
        [this] { detached(loadFiles(), QStringLiteral("listBackgrounds")); },
        Qt::QueuedConnection);
}

// Safe to call again at any time after construction: the fixed widgets are updated in place, while
// the local rows are cleared and made anew from m_files.
void BackgroundSection::redraw()
{
    m_tile->setValue(QString::number(m_files.size()));
    m_import->setBusy(m_importing);
    m_server->setBusy(m_serverLoading);

    // Names of the local files, handed to the server offer below; a name that occurs twice counts
    // once.
    QSet<QString> installed;
    for (const BackgroundFile& f : m_files)
        installed.insert(f.name);
    // The heading depends on whether the server has answered, not on what it answered: an empty
    // list still shows it.
    m_serverHeading->setVisible(m_serverEntries.has_value());
    fillServerOffer(m_serverRows, installed, QStringLiteral("The server has no background videos yet."),
                    assetText::formatFileSize, QStringLiteral("downloadBackground"));

    clearLayout(m_localRows);
    // True only until the first listing has been handled. Later reloads keep the old rows on
    // screen instead of a spinner.
    if (m_loading) {
        auto* spinner = new AdminSpinner(36, this);
        m_localRows->addWidget(spinner, 0, Qt::AlignHCenter);
    } else if (!m_files.isEmpty()) {
        // The remove handlers below capture this pointer and a copy of f, because m_files may be
        // replaced before a button is clicked.
        QPointer<BackgroundSection> self(this);
        for (const BackgroundFile& f : m_files) {
            // A link is never deleted from here, so it gets no bin.
            QWidget* bin = f.link ? nullptr : makeRemoveButton(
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
    // Checked after the wait in place of this, which may be gone by then.
    QPointer<BackgroundSection> self(this);
    std::exception_ptr failure;
    try {
        QList<BackgroundFile> files = co_await client().listBackgrounds();
        if (self && self->shown())
            self->m_files = files;
    } catch (...) {
        // Kept until the check below has shown that there is still a screen to report on. m_files
        // keeps its former content after a failure.
        failure = std::current_exception();
    }
    if (!self || !self->shown())
        co_return;
    if (failure)
        self->showSectionMessage(assetText::failureText(failure));
    // Cleared after a failure as well, so the spinner does not stay.
    self->m_loading = false;
    self->redraw();
}

QCoro::Task<void> BackgroundSection::importVideos() { return importFiles(); }

QCoro::Task<QString> BackgroundSection::fetchImport()
{
    // A count of 3 gives "3 video(s) added."; a count of 0 gives an empty string instead of a
    // message about nothing.
    const qint64 added = co_await client().importBackgrounds();
    co_return added > 0 ? QString::number(added) + QStringLiteral(" video(s) added.") : QString();
}

// Not a coroutine itself: it hands on the client's task, so a failure surfaces where the caller
// awaits it.
QCoro::Task<QList<QVariantMap>> BackgroundSection::fetchServerList() { return client().listServerBackgrounds(); }

QCoro::Task<QString> BackgroundSection::fetchDownload(QVariantMap entry) { return client().downloadBackground(entry); }

QCoro::Task<void> BackgroundSection::reloadLocal() { return loadFiles(); }

QString BackgroundSection::downloadedText(const QString& name) const { return name + QStringLiteral(" downloaded."); }

// Takes the file by value, so the name stays valid while the dialog is open even if m_files is
// replaced.
QCoro::Task<void> BackgroundSection::remove(BackgroundFile file)
{
    QPointer<BackgroundSection> self(this);
    const bool go =
        co_await confirmed(this, QStringLiteral("Remove background video?"), file.name, QStringLiteral("Remove"));
    // The section may have been left or destroyed while the question was open; then nothing is
    // deleted, even after a yes.
    if (!go || !self || !self->shown())
        co_return;
    try {
        // The row is not taken out of m_files by hand; the new listing decides what is shown.
        // loadFiles catches a failed listing itself, so the handler below is there for a failed
        // delete.
        co_await self->client().deleteBackground(file.name);
        if (self && self->shown())
            co_await self->loadFiles();
    } catch (...) {
        if (self)
            self->showSectionMessage(assetText::failureText(std::current_exception()));
    }
}

} // namespace melorun
