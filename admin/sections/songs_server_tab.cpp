// The Server tab of the Songs section: the kiosk server's song list and the
// download of the chosen songs into the library.
#include "admin/sections/songs_section.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "admin/sections/admin_song_list.h"
#include "base/detached.h"
#include "base/heap.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace melorun {

namespace {
// Shows the server's songs as a searchable list with ticks and sends the chosen ids off to be
// downloaded. A load sorts the fetched rows, keeps them in m_serverSongs and gives the model one
// entry per row in the same order, so the model's indexes can be used to find the full rows.
// Edits, ticks and finished runs change the model or the section's fields first, and
// showServerList or updateServerControls then redraws from them. Both coroutines hold a QPointer
// to the section and test it after their wait, before they touch a member.
constexpr char16_t kCloudIcon = 0xe2c0;
} // namespace

// Three downloaded, one skipped and five requested give "Download finished. Downloaded 3, skipped
// 1, requested 5." A missing "stopped" entry counts as false.
QString downloadSummary(const QVariantMap& answer)
{
    const bool stopped = answer.value(QStringLiteral("stopped")).toBool();
    QString text = (stopped ? QStringLiteral("Download stopped. Downloaded %1, skipped %2, requested %3.")
                            : QStringLiteral("Download finished. Downloaded %1, skipped %2, requested %3."))
                       .arg(countOf(answer, "downloaded"))
                       .arg(countOf(answer, "skipped"))
                       .arg(countOf(answer, "requested"));
    // Songs skipped because a file of that name is on this device: named, so
    // the operator knows which files were kept.
    QStringList kept;
    // At most five names are listed to keep the tile short. They are joined on after the counts
    // are filled in, so a "%1" inside a file name stays plain text.
    for (const QVariant& name : answer.value(QStringLiteral("skippedFiles")).toList()) {
        kept.append(name.toString());
        if (kept.size() == 5)
            break;
    }
    if (!kept.isEmpty())
        text += QStringLiteral(" Already on this device: ") + kept.join(QStringLiteral("; ")) + QLatin1Char('.');
    // The count covers every failure, while at most five are named: with eight failed songs the
    // text says 8 and lists five titles with their errors.
    if (const qint64 failed = countOf(answer, "failed"); failed > 0) {
        text += QStringLiteral(" %1 failed - tap Download again to retry them.").arg(failed);
        QStringList named;
        for (const QVariant& item : answer.value(QStringLiteral("failures")).toList()) {
            const QVariantMap failure = item.toMap();
            named.append(failure.value(QStringLiteral("title")).toString() + QStringLiteral(" (") +
                         failure.value(QStringLiteral("error")).toString() + QLatin1Char(')'));
            if (named.size() == 5)
                break;
        }
        if (!named.isEmpty())
            text += QStringLiteral(" Failed: ") + named.join(QStringLiteral("; ")) + QLatin1Char('.');
    }
    return text;
}

// Called by buildTab after it has cleared the widget pointers. The limit and search fields start
// from the section's stored texts, so what was typed survives a change of tab. showServerList
// comes last because it writes to the tile, the buttons, the list and the empty text made here.
QWidget* SongsSection::buildServerTab()
{
    auto* tab = new QWidget(m_frame);
    tab->setObjectName(QStringLiteral("serverTabContent"));
    auto* col = new QVBoxLayout(tab);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    m_serverTile = new AdminStatTile(QStringLiteral("Server Songs"), QStringLiteral("0"), QStringLiteral("0 selected"),
                                     kCloudIcon, adminColors::brand, tab);
    m_serverTile->setObjectName(QStringLiteral("serverSongs"));
    col->addWidget(m_serverTile);

    QPointer<SongsSection> self(this);
    auto* loadRow = new QHBoxLayout;
    loadRow->setSpacing(12);
    m_loadServerButton = new AdminActionButton(
        QStringLiteral("Load Server Songs"),
        [self] {
            // A second tap while a load is running does nothing; loadServerSongs itself has no
            // such check.
            if (self && !self->m_serverLoading)
                detached(self->loadServerSongs(), QStringLiteral("loadServerSongs"));
        },
        std::nullopt, false, tab);
    loadRow->addWidget(m_loadServerButton, 1, Qt::AlignBottom);
    m_limitField = new AdminTextField(QStringLiteral("Limit"), m_limitText, false, tab);
    m_limitField->setObjectName(QStringLiteral("limit"));
    m_limitField->setFixedWidth(140);
    // This only suggests a keyboard to the system; setLimitText is what removes other characters.
    m_limitField->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(m_limitField, &AdminTextField::edited, this, &SongsSection::setLimitText);
    loadRow->addWidget(m_limitField);
    col->addLayout(loadRow);

    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    // Both buttons start without an action. updateServerControls gives them one, together with
    // their enabled state.
    m_downloadSelectedButton = new AdminActionButton(QStringLiteral("Download Selected"), {}, std::nullopt, false, tab);
    m_downloadAllButton = new AdminActionButton(QStringLiteral("Download All"), {}, std::nullopt, true, tab);
    m_downloadSelectedButton->setObjectName(QStringLiteral("downloadSelected"));
    m_downloadAllButton->setObjectName(QStringLiteral("downloadAll"));
    pair->addWidget(m_downloadSelectedButton, 1);
    pair->addWidget(m_downloadAllButton, 1);
    col->addLayout(pair);

    auto* search = new AdminTextField(QStringLiteral("Search Server Songs"), m_serverQuery, false, tab);
    search->setObjectName(QStringLiteral("searchServerSongs"));
    connect(search, &AdminTextField::edited, this, &SongsSection::setServerQuery);
    col->addWidget(search);

    // The model belongs to the section, so the rows outlive this view and a rebuilt tab shows them
    // without a new load.
    m_serverView = new AdminSongListView(m_serverModel, new AdminSongRowDelegate(false, tab), tab);
    m_serverView->setObjectName(QStringLiteral("serverSongList"));
    m_serverView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    col->addWidget(m_serverView, 1);
    m_serverEmpty = centredText(QString(), tab);
    m_serverEmpty->setObjectName(QStringLiteral("serverSongsEmpty"));
    col->addWidget(m_serverEmpty, 1, Qt::AlignTop);
    showServerList();
    return tab;
}

// Expects rows already sorted. Entry i must describe m_serverSongs[i], so sorting or trimming just
// one of the two lists would make visibleServerSongs return the wrong songs.
void SongsSection::setServerRows(QList<ServerSongRow> rows)
{
    m_serverSongs = std::move(rows);
    std::vector<AdminSongListEntry> entries;
    entries.reserve(size_t(m_serverSongs.size()));
    for (const ServerSongRow& row : m_serverSongs) {
        AdminSongListEntry e;
        e.id = row.id;
        e.title = row.title; // the artist is not shown
        // Stored in lower case because setServerQuery lowers the query too. The artist is passed
        // along for matching although the row does not display it.
        e.matchFirst = row.title.toLower();
        e.matchSecond = row.artist.toLower();
        e.enabled = row.isReady;
        if (!row.isReady)
            e.badge = QStringLiteral("Not ready");
        entries.push_back(std::move(e));
    }
    m_serverModel->setEntries(std::move(entries));
    m_serverModel->keepListedTicks();
}

QList<ServerSongRow> SongsSection::visibleServerSongs() const
{
    QList<ServerSongRow> out;
    out.reserve(qsizetype(m_serverModel->visible().size()));
    for (int i : m_serverModel->visible())
        out.append(m_serverSongs[i]);
    return out;
}

QList<qint64> SongsSection::selectedServerIds() const { return m_serverModel->ticks().ordered(); }

// Also runs on every ticksChanged signal, which can come while the Library tab is open and the
// tile is null. That one test stands for the whole tab: the buttons below are used without their
// own.
void SongsSection::updateServerControls()
{
    if (!m_serverTile)
        return;
    // This counts the rows that match the search, not all loaded songs.
    m_serverTile->setValue(QString::number(m_serverModel->rowCount()));
    if (m_serverTile->subtitleLabel())
        m_serverTile->subtitleLabel()->setText(QStringLiteral("%1 selected").arg(m_serverModel->ticks().size()));
    m_loadServerButton->setBusy(m_serverLoading);
    if (m_limitField)
        m_limitField->setValue(m_limitText);
    // One run at a time: the buttons wait until the run this screen started has answered.
    QPointer<SongsSection> self(this);
    // The ids are read when the button is tapped, so ticks changed since this call are included.
    setActionEnabled(m_downloadSelectedButton, !m_downloading, [self] {
        if (self)
            detached(self->downloadServerSongs(self->selectedServerIds()), QStringLiteral("downloadSongs"));
    });
    // "All" means the songs left by the current search: with 200 loaded and 12 matching, 12 ids
    // are sent.
    setActionEnabled(m_downloadAllButton, !m_downloading, [self] {
        if (!self)
            return;
        QList<qint64> ids;
        for (const ServerSongRow& row : self->visibleServerSongs())
            ids.append(row.id);
        detached(self->downloadServerSongs(ids), QStringLiteral("downloadSongs"));
    });
}

void SongsSection::showServerList()
{
    updateServerControls();
    if (!m_serverView)
        return;
    const bool rows = m_serverModel->rowCount() > 0;
    m_serverView->setVisible(rows);
    m_serverEmpty->setVisible(!rows);
    // The cast relies on m_serverEmpty being a QLabel, so its replacement must be one too. The
    // text tells an empty list from a search without matches.
    if (!rows)
        static_cast<QLabel*>(m_serverEmpty)
            ->setText(m_serverSongs.isEmpty() ? QStringLiteral("Load server songs to choose what to download.")
                                              : QStringLiteral("No server songs match your search."));
}

// The typed form is kept to refill the field, while the model gets the lowered one. The model must
// be updated first, since showServerList reads its row count.
void SongsSection::setServerQuery(const QString& query)
{
    m_serverQuery = query;
    m_serverModel->setQuery(query.toLower()); // not trimmed
    showServerList();
}

void SongsSection::setServerTicked(qint64 id, bool ticked) { m_serverModel->setTicked(id, ticked); }

// Keeps the digits alone: "1a2" becomes "12", and "abc" becomes empty, which means no limit.
void SongsSection::setLimitText(const QString& typed)
{
    static const QRegularExpression nonDigit(QStringLiteral("[^0-9]"));
    m_limitText = QString(typed).remove(nonDigit);
    // The field shows the cleaned text from the next redraw on.
    QPointer<SongsSection> self(this);
    // The tab may be switched before this runs, which leaves m_limitField null.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_limitField)
            self->m_limitField->setValue(self->m_limitText);
    });
}

QCoro::Task<void> SongsSection::loadServerSongs()
{
    QPointer<SongsSection> self(this);
    m_serverLoading = true;
    setSyncStatus(QStringLiteral("Loading songs from server..."));
    updateServerControls();
    // The failure is stored instead of being reported in the catch block, because the section may
    // have gone during the wait and must be tested first.
    std::exception_ptr failure;
    QList<ServerSongRow> rows;
    try {
        rows = co_await client().loadServerSongs();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!stillShown(self))
        co_return;
    if (failure) {
        setSyncStatus(failureText(failure), true); // the previous list stays
    } else {
        // Compares in lower case, so "apple" comes before "Banana"; equal titles go by artist, and
        // full ties keep the server's order. It must happen before setServerRows fixes the
        // indexes.
        std::stable_sort(rows.begin(), rows.end(), [](const ServerSongRow& a, const ServerSongRow& b) {
            const QString ta = a.title.toLower(), tb = b.title.toLower();
            if (ta != tb)
                return ta < tb;
            return a.artist.toLower() < b.artist.toLower();
        });
        setServerRows(std::move(rows));
        // The controller's answer (a row map per song) is gone by now; a long
        // list leaves much freed memory that the system can have back.
        returnFreedMemory();
        // An empty answer is a success with a hint, so the tile still says "Ready".
        setSyncStatus(m_serverSongs.isEmpty()
                          ? QStringLiteral("The server has no songs for this mode yet. Check Songs on the server "
                                           "(KAR/MIDI and MP4 are listed separately).")
                          : QStringLiteral("Loaded %1 server song(s).").arg(m_serverSongs.size()));
    }
    // Cleared before the redraw, which passes the flag to the load button as its busy state.
    m_serverLoading = false;
    showServerList();
}

// The ids are taken by value because the coroutine still needs them after its caller has returned.
// An empty choice is answered even during a run, while any other call made then is ignored.
QCoro::Task<void> SongsSection::downloadServerSongs(QList<qint64> ids)
{
    if (ids.isEmpty()) {
        setSyncStatus(QStringLiteral("Select at least one server song to download."));
        co_return;
    }
    if (m_downloading)
        co_return;
    QPointer<SongsSection> self(this);
    m_downloading = true;
    updateServerControls();
    setSyncStatus(QStringLiteral("Downloading selected songs..."));
    bool ok = false;
    // "25" gives a limit of 25. Empty text, or a number too large for qint64, fails to convert and
    // is sent as no limit; "0" converts and is sent as 0.
    const qint64 number = m_limitText.toLongLong(&ok);
    const std::optional<qint64> limit = ok ? std::optional<qint64>(number) : std::nullopt;
    QVariantMap answer;
    std::exception_ptr failure;
    try {
        answer = co_await client().downloadSongs(ids, limit);
    } catch (...) {
        failure = std::current_exception();
    }
    // Two tests on purpose: while the section exists the flag is cleared even if another section
    // is on screen, otherwise the download buttons would stay disabled on return. Only the status
    // needs the section to be shown.
    if (!self)
        co_return;
    m_downloading = false;
    updateServerControls();
    if (!stillShown(self))
        co_return;
    if (failure) {
        setSyncStatus(failureText(failure), true);
        co_return;
    }
    // A run with any failed song is marked "Error", even if others arrived: eight downloaded and
    // two failed still counts as failed.
    setSyncStatus(downloadSummary(answer), countOf(answer, "failed") > 0);
}

} // namespace melorun
