// The Library tab of the Songs section: the songs on this PC, their folders,
// and the operator's library actions.
#include "admin/sections/songs_section.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "admin/sections/admin_song_list.h"
#include "base/detached.h"
#include "home/app_fonts.h"
#include "home/dialogs.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QHBoxLayout>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace melorun {

namespace {


// A task that is already complete, for callbacks that must return one when the section is gone.
QCoro::Task<void> nothingToDo() { co_return; }

// Titles are lowercased in setLocalRows, so the query has to be lowercased too for the match to
// ignore case.
QString localQueryOf(const QString& typed) { return typed.trimmed().toLower(); }

} // namespace

// Turns the counts of an import into one message; zero counts of failed and numbered songs are
// left out. With 5 found, 4 added, 1 failed and 2 numbered it reads "Added 4 song(s) from that
// folder. 1 failed. 2 song(s) without a number were numbered."
QString addFromLocalMessage(const QVariantMap& answer)
{
    if (countOf(answer, "found") == 0)
        return QStringLiteral("No song files (.kar .mid .midi .mp3 .mp4) found in that folder.");
    QString text = QStringLiteral("Added %1 song(s) from that folder.").arg(countOf(answer, "added"));
    if (const qint64 failed = countOf(answer, "failed"); failed > 0)
        text += QStringLiteral(" %1 failed.").arg(failed);
    if (const qint64 numbered = countOf(answer, "numbered"); numbered > 0)
        text += QStringLiteral(" %1 song(s) without a number were numbered.").arg(numbered);
    return text;
}

// Builds the tab's widgets and keeps those that change later in members, which showLocalList and
// updateLocalControls then drive. The song list itself is not loaded here; the tab shows what
// m_localModel holds at this moment.
QWidget* SongsSection::buildLibraryTab()
{
    auto* tab = new QWidget(m_frame);
    tab->setObjectName(QStringLiteral("libraryTabContent"));
    auto* col = new QVBoxLayout(tab);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    m_libraryTile = new AdminStatTile(QStringLiteral("Song Library"), QString::number(m_localSongCount),
                                      QStringLiteral("Songs downloaded on this device."), adminIcons::libraryMusic,
                                      adminColors::brand, tab);
    m_libraryTile->setObjectName(QStringLiteral("songLibrary"));
    col->addWidget(m_libraryTile);

    // The callbacks below can run after the section has been destroyed, so they hold a guarded
    // pointer and test it instead of capturing this.
    QPointer<SongsSection> self(this);
    // The lambda is no coroutine itself: it passes on the task of loadLocalSongs, so no coroutine
    // frame depends on the lambda's captures.
    m_foldersCard = new LibraryFoldersCard(
        client(), [self]() -> QCoro::Task<void> { return self ? self->loadLocalSongs() : nothingToDo(); }, tab);
    col->addWidget(m_foldersCard);
    QPointer<LibraryFoldersCard> card(m_foldersCard);
    // Deferred to the next turn of the event loop, so the folders load after this function has
    // finished building the tab. With the card as context, the timer does nothing if the card is
    // deleted first.
    QTimer::singleShot(0, m_foldersCard, [card] {
        if (card)
            detached(card->load(), QStringLiteral("getLibraryFolders"));
    });

    // Wraps a member coroutine as a button callback: it checks that the section still exists, then
    // starts the flow detached, as a click handler cannot await it. The context string is the
    // label given to detached.
    auto run = [self](QCoro::Task<void> (SongsSection::*flow)(), const char* context) {
        return [self, flow, context] {
            if (self)
                detached((self.data()->*flow)(), QString::fromLatin1(context));
        };
    };
    auto* refresh = new AdminActionButton(QStringLiteral("Refresh Songs"),
                                          run(&SongsSection::refreshSongs, "refreshLocalSongs"), std::nullopt, false, tab);
    // Created without an action, like the select and delete buttons below; updateLocalControls
    // sets their handlers and enabled state.
    m_duplicateButton = new AdminActionButton(QStringLiteral("Remove Duplicate"), {}, std::nullopt, false, tab);
    auto* add = new AdminActionButton(QStringLiteral("Add From Local"), run(&SongsSection::addFromLocal, "importLocalSongs"),
                                      std::nullopt, false, tab);
    auto* fix = new AdminActionButton(QStringLiteral("Fix Names & Add Numbers"),
                                      run(&SongsSection::fixNames, "fixSongFileNames"), std::nullopt, false, tab);
    // Two by two, so the list below keeps its room on a 720-pixel screen.
    auto* actions = new QGridLayout;
    actions->setSpacing(12);
    actions->addWidget(refresh, 0, 0);
    actions->addWidget(m_duplicateButton, 0, 1);
    actions->addWidget(add, 1, 0);
    actions->addWidget(fix, 1, 1);
    col->addLayout(actions);

    // Starts with the stored query, so a rebuilt tab shows the text that the model is still
    // filtered by.
    auto* search = new AdminTextField(QStringLiteral("Search Songs"), m_localQuery, false, tab);
    search->setObjectName(QStringLiteral("searchSongs"));
    connect(search, &AdminTextField::edited, this, &SongsSection::setLocalQuery);
    col->addWidget(search);

    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    m_selectButton = new AdminActionButton(QStringLiteral("Select All"), {}, std::nullopt, true, tab);
    m_deleteButton = new AdminActionButton(QStringLiteral("Delete Selected (0)"), {}, std::nullopt, false, tab);
    m_selectButton->setObjectName(QStringLiteral("toggleSelection"));
    m_deleteButton->setObjectName(QStringLiteral("deleteSelected"));
    pair->addWidget(m_selectButton, 1);
    pair->addWidget(m_deleteButton, 1);
    col->addLayout(pair);

    auto* delegate = new AdminSongRowDelegate(true, tab);
    // The bin on a row deletes that one song, whatever is ticked.
    connect(delegate, &AdminSongRowDelegate::binPressed, this, [self](qint64 id, const QString& title) {
        if (self)
            detached(self->deleteSelected({id}, title), QStringLiteral("deleteLocalSongs"));
    });
    m_localView = new AdminSongListView(m_localModel, delegate, tab);
    m_localView->setObjectName(QStringLiteral("localSongList"));
    m_localView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // List, spinner and empty text each have stretch 1, but showLocalList keeps just one of them
    // visible, and that one takes the remaining height.
    col->addWidget(m_localView, 1);
    m_localSpinner = centredSpinner(tab);
    col->addWidget(m_localSpinner, 1);
    m_localEmpty = centredText(QString(), tab);
    m_localEmpty->setObjectName(QStringLiteral("localSongsEmpty"));
    col->addWidget(m_localEmpty, 1, Qt::AlignTop);
    // Has to come last: it uses the view, the spinner, the empty text and the buttons created
    // above.
    showLocalList();
    return tab;
}

// Replaces the stored songs and rebuilds the model's entries from them. Entries must stay in the
// same order as m_localSongs, because visibleLocalSongs uses the model's indices to look up rows
// there.
void SongsSection::setLocalRows(QList<LocalSongRow> rows)
{
    m_localSongs = std::move(rows);
    std::vector<AdminSongListEntry> entries;
    entries.reserve(size_t(m_localSongs.size()));
    const QString separator = QStringLiteral(" \u00b7 ");
    for (const LocalSongRow& row : m_localSongs) {
        AdminSongListEntry e;
        e.id = row.id;
        e.title = row.title;
        const QString size = formatFileSize(row.size);
        // A song numbered 120 shows "#120 · " and its size; one without a number shows the size
        // alone, with no stray separator.
        e.subtitle = row.songBookNumber.isEmpty() ? size : QLatin1Char('#') + row.songBookNumber + separator + size;
        e.matchFirst = row.title.toLower();
        e.matchSecond = row.songBookNumber; // the artist is not searched
        entries.push_back(std::move(e));
    }
    m_localModel->setEntries(std::move(entries));
    // Runs after setEntries, so the ticks are settled against the new list and not the old one.
    m_localModel->keepListedTicks();
}

QList<LocalSongRow> SongsSection::visibleLocalSongs() const
{
    QList<LocalSongRow> out;
    out.reserve(qsizetype(m_localModel->visible().size()));
    // The model gives positions in the full list, not song ids, and in the filtered order; they
    // are valid only while m_localSongs and the entries come from the same setLocalRows call.
    for (int i : m_localModel->visible())
        out.append(m_localSongs[i]);
    return out;
}

QList<qint64> SongsSection::selectedLocalIds() const { return m_localModel->ticks().ordered(); }

// Brings the three state-dependent buttons in line with the model. It has to run after each change
// of rows, ticks or loading state, since labels and enabled states are computed here and not bound
// to the model.
void SongsSection::updateLocalControls()
{
    // The model can change while the tab's buttons do not exist, and then there is nothing to
    // update.
    if (!m_selectButton)
        return;
    QPointer<SongsSection> self(this);
    // Off while a load is running, because removeDuplicateSongs begins with a load of its own.
    setActionEnabled(m_duplicateButton, !m_localLoading, [self] {
        if (self)
            detached(self->removeDuplicateSongs(), QStringLiteral("removeDuplicateSongs"));
    });
    // Uses the same test as toggleVisibleSelection, so the label names what the next press does.
    m_selectButton->setText(m_localModel->allVisibleTicked() ? QStringLiteral("Clear Selection")
                                                             : QStringLiteral("Select All"));
    setActionEnabled(m_selectButton, m_localModel->rowCount() > 0, [self] {
        if (self)
            self->toggleVisibleSelection();
    });
    // Counts every tick, including those on rows hidden by the search; the delete button acts on
    // the same set.
    const qsizetype ticked = m_localModel->ticks().size();
    m_deleteButton->setText(QStringLiteral("Delete Selected (%1)").arg(ticked));
    setActionEnabled(m_deleteButton, ticked > 0, [self] {
        if (!self)
            return;
        // The ids are read when the button is pressed, so the deletion uses the ticks of that
        // moment and not those of the last update.
        const QList<qint64> ids = self->selectedLocalIds();
        detached(self->deleteSelected(ids, QStringLiteral("%1 selected song(s)").arg(ids.size())),
                 QStringLiteral("deleteLocalSongs"));
    });
}

void SongsSection::showLocalList()
{
    updateLocalControls();
    if (!m_localView)
        return;
    // One of three states: the spinner while loading, the list when rows match, otherwise the
    // text. A reload therefore hides the old rows until it ends.
    const bool rows = m_localModel->rowCount() > 0;
    m_localSpinner->setVisible(m_localLoading);
    m_localView->setVisible(!m_localLoading && rows);
    m_localEmpty->setVisible(!m_localLoading && !rows);
    // No rows can mean an empty library or a search without a match. m_localSongs is not filtered,
    // so it tells the two apart.
    if (!m_localLoading && !rows)
        static_cast<QLabel*>(m_localEmpty)
            ->setText(m_localSongs.isEmpty() ? QStringLiteral("No songs on this device yet. Download some from the Server tab.")
                                             : QStringLiteral("No songs match your search."));
}

void SongsSection::setLocalQuery(const QString& query)
{
    // Kept as typed for the search field, while the model gets the trimmed, lowercased form.
    m_localQuery = query;
    m_localModel->setQuery(localQueryOf(query));
    showLocalList();
}

void SongsSection::setLocalTicked(qint64 id, bool ticked) { m_localModel->setTicked(id, ticked); }

void SongsSection::toggleVisibleSelection()
{
    // Under a search only the visible rows change; ticks that it hides stay.
    m_localModel->setVisibleTicked(!m_localModel->allVisibleTicked());
}

// Fetches the song list and shows it, with the spinner up in between. A failure of the request is
// reported as a message and not rethrown, so callers that await this carry on either way, with the
// earlier rows still in place.
QCoro::Task<void> SongsSection::loadLocalSongs()
{
    QPointer<SongsSection> self(this);
    m_localLoading = true;
    showLocalList();
    // The failure is stored instead of handled in the catch block, so both outcomes pass the same
    // check of self and both clear the loading flag.
    std::exception_ptr failure;
    QList<LocalSongRow> rows;
    try {
        rows = co_await client().listLocalSongs();
    } catch (...) {
        failure = std::current_exception();
    }
    // The section may have been destroyed during the await; from here on, members may be touched
    // only if it still exists.
    if (!self)
        co_return;
    if (!failure && stillShown(self))
        setLocalRows(std::move(rows));
    else if (failure)
        showSectionMessage(failureText(failure));
    // Also reached when the section is no longer shown and the rows were dropped; otherwise the
    // spinner would still be up on return.
    m_localLoading = false;
    showLocalList();
}

QCoro::Task<void> SongsSection::reloadLibrary()
{
    if (m_foldersCard) {
        QPointer<LibraryFoldersCard> card(m_foldersCard);
        // The folders load on their own while the songs load; only the songs are awaited, so this
        // task can finish before the card is up to date.
        detached(card->load(), QStringLiteral("getLibraryFolders"));
    }
    co_await loadLocalSongs();
}

// The arguments are taken by value because the ids are needed after the confirmation, when the
// caller's own copies may be gone.
QCoro::Task<void> SongsSection::deleteSelected(QList<qint64> ids, QString label)
{
    if (ids.isEmpty())
        co_return;
    QPointer<SongsSection> self(this);
    const bool yes = co_await confirmed(this, QStringLiteral("Delete from this device?"),
                                        label + QStringLiteral(" will be removed from this device."),
                                        QStringLiteral("Delete"));
    // Checked again after the dialog, since the operator may have left the section while it was
    // open.
    if (!yes || !stillShown(self))
        co_return;
    co_await deleteAndReload(ids, QStringLiteral("%1 song(s) deleted."));
}

// Shared by the plain deletion and the removal of duplicates; it asks nothing, so callers must
// have confirmed first. doneText needs a %1, which takes the count the client returns and not the
// number of ids sent. A failed deletion shows its message and skips the reload.
QCoro::Task<void> SongsSection::deleteAndReload(QList<qint64> ids, QString doneText)
{
    QPointer<SongsSection> self(this);
    qint64 deleted = 0;
    try {
        deleted = co_await client().deleteLocalSongs(ids);
    } catch (...) {
        if (stillShown(self))
            self->showSectionMessage(failureText(std::current_exception()));
        co_return;
    }
    if (!stillShown(self))
        co_return;
    showSectionMessage(doneText.arg(deleted));
    co_await reloadLibrary();
}

QCoro::Task<void> SongsSection::refreshSongs()
{
    QPointer<SongsSection> self(this);
    // A failed rescan is left to the caller's log: no message, no reload.
    const qint64 count = co_await client().refreshLocalSongs();
    // Only the section's existence matters here: the reload goes ahead even if another section is
    // showing, while the message below also needs this one on screen.
    if (!self)
        co_return;
    co_await reloadLibrary();
    if (stillShown(self))
        showSectionMessage(QStringLiteral("Songs refreshed (%1).").arg(count));
}

QCoro::Task<void> SongsSection::fixNames()
{
    QPointer<SongsSection> self(this);
    QVariantMap answer;
    try {
        answer = co_await client().fixSongFileNames();
    } catch (...) {
        if (stillShown(self))
            self->showSectionMessage(failureText(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    // Reloaded before the message, so the list already has the new names and numbers when the
    // result is read.
    co_await reloadLibrary();
    if (!stillShown(self))
        co_return;
    // The first two counts are always given, the others only when above zero. With 3 renamed, 40
    // unchanged and 1 conflict: "Renamed 3 file(s), 40 already fine, 1 left as is (a file with the
    // clean name already exists)."
    QString text = QStringLiteral("Renamed %1 file(s), %2 already fine")
                       .arg(countOf(answer, "renamed"))
                       .arg(countOf(answer, "unchanged"));
    if (const qint64 numbered = countOf(answer, "numbered"); numbered > 0)
        text += QStringLiteral(", %1 song(s) given a new number").arg(numbered);
    if (const qint64 conflicts = countOf(answer, "conflicts"); conflicts >= 1)
        text += QStringLiteral(", %1 left as is (a file with the clean name already exists)").arg(conflicts);
    showSectionMessage(text + QLatin1Char('.'));
}

QCoro::Task<void> SongsSection::addFromLocal()
{
    QPointer<SongsSection> self(this);
    // The client may return no answer at all. The library is still reloaded then, but no message
    // is shown.
    std::optional<QVariantMap> answer;
    try {
        answer = co_await client().importLocalSongs();
    } catch (...) {
        if (stillShown(self))
            self->showSectionMessage(failureText(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    co_await reloadLibrary();
    if (!stillShown(self) || !answer)
        co_return;
    showSectionMessage(addFromLocalMessage(*answer));
}

QCoro::Task<void> SongsSection::removeDuplicateSongs()
{
    QPointer<SongsSection> self(this);
    // Loads again before grouping, because rows fetched earlier may no longer match the library.
    // This await also means the section has to be checked before going on.
    co_await loadLocalSongs();
    if (!stillShown(self))
        co_return;
    const QList<QList<LocalSongRow>> groups = duplicateGroups(m_localSongs);
    if (groups.isEmpty()) {
        showSectionMessage(QStringLiteral("No duplicate songs found."));
        co_return;
    }
    QList<qint64> ids;
    // Starts at 1, so the first song of each group is kept. Groups of 3 and 2 songs give 2 + 1 = 3
    // ids, the number passed to the dialog.
    for (const QList<LocalSongRow>& g : groups)
        for (qsizetype i = 1; i < g.size(); ++i)
            ids.append(g[i].id);
    QPointer<QDialog> dialog = duplicatesDialog(this, groups, ids.size());
    const int result = co_await showDialog(dialog);
    if (result != QDialog::Accepted || !stillShown(self))
        co_return;
    // Goes straight to the deletion, as the dialog above was already the confirmation.
    co_await deleteAndReload(ids, QStringLiteral("%1 duplicate song(s) removed."));
}

} // namespace melorun
