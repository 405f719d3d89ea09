#include "admin/sections/songs_section.h"

#include "admin/sections/asset_rows.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/admin_theme.h"
#include "base/detached.h"
#include "base/errors.h"
#include "home/app_fonts.h"
#include "home/dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace melorun {

namespace {

constexpr char16_t kBinIcon = 0xe872;
constexpr char16_t kFolderIcon = 0xe2c7;
constexpr char16_t kCloseIcon = 0xe5cd;
constexpr char16_t kCloudIcon = 0xe2c0;
constexpr char16_t kSyncIcon = 0xe627;
const QColor kRed{0xFFDC2626u};
const QColor kBlue{0xFF2563EBu};
const QColor kRowText{0xFF171A21u};
const QColor kRowTextGrey{0xFF98A2B3u};
const QColor kAmber{0xFFF59E0Bu};
constexpr int kLocalListHeight = 380;
constexpr int kServerListHeight = 320;
constexpr int kDialogGroupLines = 12;

// A label that shows its text on one line, cut with an ellipsis.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
        : QLabel(text, parent)
    {
        setFont(font);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, color);
        setPalette(p);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

// An icon in a colour, optionally crossed out.
class IconGlyph : public QWidget {
public:
    IconGlyph(char16_t icon, QColor color, bool crossed, QWidget* parent)
        : QWidget(parent), m_icon(icon), m_color(std::move(color)), m_crossed(crossed)
    {
        setFixedSize(32, 32);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, rect(), m_icon, m_color, 24);
        if (m_crossed) {
            p.setPen(QPen(adminColors::card, 5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(5, 5), QPointF(27, 27));
            p.setPen(QPen(m_color, 2.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(5, 5), QPointF(27, 27));
        }
    }

private:
    char16_t m_icon;
    QColor m_color;
    bool m_crossed;
};

QToolButton* iconButton(char16_t icon, const QColor& color, const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setText(iconText(icon));
    b->setFont(iconFont(22));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setFixedSize(40, 40);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: transparent; }"
                                    " QToolButton:disabled { color: #cbd5e1; }")
                         .arg(color.name()));
    return b;
}

// A turning arc while something loads.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("loadingSpinner"));
        setFixedSize(40, 40);
        auto* t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        t->start(80);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(adminColors::brand, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(rect()).adjusted(4, 4, -4, -4), -m_angle * 16, 270 * 16);
    }

private:
    int m_angle = 0;
};

// The button shows its action only while enabled; disabled, it is grey and inert.
void setActionEnabled(AdminActionButton* button, bool enabled, std::function<void()> action)
{
    button->setEnabled(enabled);
    button->setOnPress(enabled ? std::move(action) : std::function<void()>());
}

QWidget* centredText(const QString& text, QWidget* parent)
{
    auto* l = adminLabel(text, uiFont(15), adminColors::textMuted, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setContentsMargins(0, 24, 0, 24);
    return l;
}

QWidget* centredSpinner(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 24, 0, 24);
    row->addStretch(1);
    row->addWidget(new Spinner(box));
    row->addStretch(1);
    return box;
}

// A card holding a scrolling list of fixed height; rows go into the returned layout.
QWidget* listCard(int height, QVBoxLayout** rows, QWidget* parent)
{
    auto* card = new AdminCard(nullptr, 6, parent);
    auto* scroll = new QScrollArea(card);
    scroll->setFixedHeight(height);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    inner->setObjectName(QStringLiteral("songListRows"));
    inner->setAutoFillBackground(false);
    scroll->setObjectName(QStringLiteral("songListScroll"));
    scroll->setStyleSheet(QStringLiteral("#songListScroll, #songListScroll > QWidget, #songListRows"
                                         " { background: white; }"));
    *rows = new QVBoxLayout(inner);
    (*rows)->setContentsMargins(8, 4, 8, 4);
    (*rows)->setSpacing(0);
    scroll->setWidget(inner);
    inner->setAutoFillBackground(false); // the card shows through
    card->contentLayout()->addWidget(scroll);
    return card;
}

QCheckBox* rowCheck(bool ticked, QWidget* parent)
{
    auto* c = new QCheckBox(parent);
    c->setChecked(ticked);
    c->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 22px; height: 22px; }"));
    c->setCursor(Qt::PointingHandCursor);
    return c;
}

// A list row with the given object name, laid out left to right and opening
// with a tick box; the tick box's toggles go to onToggle.
QWidget* tickRow(const QString& name, bool ticked, QObject* context, std::function<void(bool)> onToggle,
                 QHBoxLayout** h, QCheckBox** check)
{
    auto* row = new QWidget;
    row->setObjectName(name);
    *h = new QHBoxLayout(row);
    (*h)->setContentsMargins(4, 6, 4, 6);
    (*h)->setSpacing(12);
    *check = rowCheck(ticked, row);
    QObject::connect(*check, &QCheckBox::toggled, context, std::move(onToggle));
    (*h)->addWidget(*check);
    return row;
}

// Ticks or unticks the id, keeping the order in which ids were ticked.
void setTicked(QList<qint64>& selected, qint64 id, bool ticked)
{
    if (ticked && !selected.contains(id))
        selected.append(id);
    else if (!ticked)
        selected.removeAll(id);
}

// Whether there are rows and every one of them is ticked.
template <typename Row>
bool allTicked(const QList<Row>& rows, const QList<qint64>& selected)
{
    return !rows.isEmpty() &&
           std::all_of(rows.begin(), rows.end(), [&selected](const auto& r) { return selected.contains(r.id); });
}

// Drops the ticks of ids no longer listed.
template <typename Row>
void keepListedTicks(QList<qint64>& selected, const QList<Row>& rows)
{
    QSet<qint64> ids;
    for (const Row& r : rows)
        ids.insert(r.id);
    selected.removeIf([&ids](qint64 id) { return !ids.contains(id); });
}

qint64 countOf(const QVariantMap& map, const char* key) { return map.value(QLatin1String(key)).toLongLong(); }

QString reduced(const QString& text)
{
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
    return text.toLower().remove(other);
}

void replaceIn(QVBoxLayout* holder, QWidget*& current, QWidget* next)
{
    if (current) {
        holder->removeWidget(current);
        current->hide();
        current->deleteLater();
    }
    current = next;
    holder->addWidget(next);
    next->show();
}

} // namespace

// ---- helpers ----

QString formatFileSize(qint64 size)
{
    return assetText::formatFileSize(size);
}

QString duplicateKey(const LocalSongRow& row)
{
    if (row.title.trimmed().isEmpty())
        return QString();
    QString title = reduced(row.title);
    if (title.isEmpty())
        title = row.title.toLower();
    return row.mediaType + QLatin1Char('|') + title + QLatin1Char('|') + reduced(row.artist);
}

QList<QList<LocalSongRow>> duplicateGroups(const QList<LocalSongRow>& rows)
{
    QHash<QString, int> index;
    QList<QList<LocalSongRow>> all;
    for (const LocalSongRow& row : rows) {
        const QString key = duplicateKey(row);
        if (key.isEmpty())
            continue;
        auto it = index.constFind(key);
        if (it == index.constEnd()) {
            index.insert(key, int(all.size()));
            all.append({row});
        } else {
            all[*it].append(row);
        }
    }
    QList<QList<LocalSongRow>> groups;
    for (QList<LocalSongRow>& g : all) {
        if (g.size() < 2)
            continue;
        std::sort(g.begin(), g.end(), [](const LocalSongRow& a, const LocalSongRow& b) {
            return a.size != b.size ? a.size > b.size : a.id < b.id;
        });
        groups.append(g);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return a.first().title.toLower() < b.first().title.toLower();
    });
    return groups;
}

QString songSyncValue(const QString& status)
{
    const QString lower = status.toLower();
    return lower.contains(QStringLiteral("fail")) || lower.contains(QStringLiteral("error")) ? QStringLiteral("Error")
                                                                                             : QStringLiteral("Ready");
}

QString failureText(std::exception_ptr error, const QString& fallback)
{
    try {
        std::rethrow_exception(error);
    } catch (const CommandError& e) {
        return e.message.isEmpty() ? fallback : e.message;
    } catch (...) {
        return fallback;
    }
}

// ---- library folders card ----

LibraryFoldersCard::LibraryFoldersCard(AdminClient& client, std::function<QCoro::Task<void>()> onChanged,
                                       QWidget* parent)
    : QWidget(parent), m_client(client), m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("libraryFolders"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    hide(); // takes no space until the list is known
}

bool LibraryFoldersCard::stillShown() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* section = qobject_cast<AdminSectionScreen*>(w))
            return section->isShownSection();
    return false;
}

QCoro::Task<void> LibraryFoldersCard::load()
{
    QPointer<LibraryFoldersCard> self(this);
    // A CommandError answers nothing; any other failure leaves the card hidden too.
    std::optional<QList<QVariantMap>> answer = co_await m_client.getLibraryFolders();
    if (!self || !self->stillShown() || !answer)
        co_return;
    m_folders = std::move(answer);
    redraw();
}

QCoro::Task<void> LibraryFoldersCard::remove(QString path)
{
    QPointer<LibraryFoldersCard> self(this);
    m_busy = true;
    redraw();
    std::exception_ptr failure;
    try {
        QList<QVariantMap> answer = co_await m_client.removeLibraryFolder(path);
        if (self && self->stillShown()) {
            m_folders = std::move(answer);
            redraw();
        }
        if (self && self->m_onChanged) {
            auto changed = self->m_onChanged;
            co_await changed();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->stillShown())
        co_return;
    if (failure)
        showAdminMessage(self, failureText(failure));
    m_busy = false;
    redraw();
}

void LibraryFoldersCard::redraw()
{
    if (m_card) {
        m_layout->removeWidget(m_card);
        m_card->hide();
        m_card->deleteLater();
        m_card = nullptr;
    }
    if (!m_folders) {
        hide();
        return;
    }
    auto* card = new AdminCard(nullptr, 20, this);
    card->contentLayout()->setSpacing(6);
    card->contentLayout()->addWidget(
        adminLabel(QStringLiteral("Library folders"), uiFont(16, QFont::Bold), adminColors::text, card));
    auto* note = adminLabel(QStringLiteral("Songs are played from these folders and their subfolders. Nothing is copied. "
                                      "Use Add From Local to add a folder."),
                       uiFont(12), adminColors::textMuted, card);
    note->setWordWrap(true);
    card->contentLayout()->addWidget(note);
    QPointer<LibraryFoldersCard> self(this);
    for (const QVariantMap& folder : *m_folders) {
        const QVariant pathValue = folder.value(QStringLiteral("path"));
        const QString path = pathValue.toString();
        const QVariant existsValue = folder.value(QStringLiteral("exists"));
        const bool exists = existsValue.typeId() == QMetaType::Bool && existsValue.toBool();
        auto* row = new QWidget(card);
        row->setObjectName(QStringLiteral("folderRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 0, 4);
        h->setSpacing(12);
        h->addWidget(new IconGlyph(kFolderIcon, exists ? kBlue : kRed, !exists, row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* title = adminLabel(path, uiFont(14, QFont::DemiBold), adminColors::text, row);
        title->setWordWrap(true);
        title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(title);
        texts->addWidget(adminLabel(exists ? QStringLiteral("%1 song(s)").arg(countOf(folder, "count"))
                                      : QStringLiteral("Not found (drive disconnected?)"),
                               uiFont(12), adminColors::textMuted, row));
        h->addLayout(texts, 1);
        auto* removeButton =
            iconButton(kCloseIcon, adminColors::textMuted, QStringLiteral("Remove from the library (files stay)"), row);
        removeButton->setEnabled(!m_busy);
        connect(removeButton, &QToolButton::clicked, this, [self, path] {
            if (self && !self->m_busy)
                detached(self->remove(path), QStringLiteral("removeLibraryFolder"));
        });
        h->addWidget(removeButton);
        card->contentLayout()->addWidget(row);
    }
    m_card = card;
    m_layout->addWidget(card);
    card->show();
    show();
}

// ---- section frame ----

namespace {
QCoro::Task<void> nothingToDo() { co_return; }
} // namespace

SongsSection::SongsSection(const AdminState& state, AdminClient& client, QWidget* parent)
    : AdminSectionScreen(AdminSection::songs, client, parent)
{
    m_localSongCount = state.localSongCount;
    m_youtube = state.productionMode == QStringLiteral("youtube");
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    buildFrame();
    // The local list is loaded at once, so the Library tab is filled when first opened;
    // the first turn of the event loop lets the console take this page as its own.
    QPointer<SongsSection> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->startLoadLocal();
    });
}

void SongsSection::startLoadLocal() { detached(loadLocalSongs(), QStringLiteral("listLocalSongs")); }

void SongsSection::stateUpdated(const AdminState& state)
{
    m_localSongCount = state.localSongCount;
    const bool youtube = state.productionMode == QStringLiteral("youtube");
    if (youtube != m_youtube) {
        m_youtube = youtube;
        buildFrame();
        return;
    }
    if (m_libraryTile)
        m_libraryTile->setValue(QString::number(m_localSongCount));
}

void SongsSection::buildFrame()
{
    if (m_frame) {
        m_column->removeWidget(m_frame);
        m_frame->hide();
        m_frame->deleteLater();
    }
    m_tab = nullptr;
    m_syncTile = nullptr;
    m_libraryTile = nullptr;
    m_foldersCard = nullptr;
    m_frame = new QWidget(this);
    auto* col = new QVBoxLayout(m_frame);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    m_column->addWidget(m_frame);
    if (m_youtube) {
        auto* tile = new AdminStatTile(QStringLiteral("YouTube Karaoke"), QStringLiteral("Streaming"),
                                       QStringLiteral("Search results are provided by the configured Laravel API server."),
                                       adminIcons::movie, adminColors::brand, m_frame);
        tile->setObjectName(QStringLiteral("youtubeTile"));
        col->addWidget(tile);
        col->addWidget(new AdminInfoNote(
            QStringLiteral("YouTube videos are searched and queued from Home. They use the official embedded player and "
                           "are not downloaded into the local song library."),
            adminIcons::info, false, m_frame));
        col->addStretch(1);
        return;
    }
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(12);
    m_libraryTabButton = new AdminTabButton(QStringLiteral("Library"), !m_showServerTab, m_frame);
    m_serverTabButton = new AdminTabButton(QStringLiteral("Server"), m_showServerTab, m_frame);
    m_libraryTabButton->setObjectName(QStringLiteral("libraryTab"));
    m_serverTabButton->setObjectName(QStringLiteral("serverTab"));
    connect(m_libraryTabButton, &QAbstractButton::clicked, this, &SongsSection::showLibraryTab);
    connect(m_serverTabButton, &QAbstractButton::clicked, this, &SongsSection::showServerTab);
    tabs->addWidget(m_libraryTabButton, 1);
    tabs->addWidget(m_serverTabButton, 1);
    col->addLayout(tabs);
    m_tabHolder = new QVBoxLayout;
    m_tabHolder->setContentsMargins(0, 0, 0, 0);
    col->addLayout(m_tabHolder);
    m_syncHolder = new QVBoxLayout;
    m_syncHolder->setContentsMargins(0, 0, 0, 0);
    col->addLayout(m_syncHolder);
    buildTab();
    updateSyncTile();
}

void SongsSection::showLibraryTab()
{
    m_showServerTab = false;
    if (!m_youtube)
        buildTab();
    startLoadLocal();
}

void SongsSection::showServerTab()
{
    m_showServerTab = true;
    if (!m_youtube)
        buildTab();
}

void SongsSection::buildTab()
{
    m_libraryTabButton->setSelected(!m_showServerTab);
    m_serverTabButton->setSelected(m_showServerTab);
    m_libraryTile = nullptr;
    m_foldersCard = nullptr;
    m_duplicateButton = m_selectButton = m_deleteButton = nullptr;
    m_localListHolder = nullptr;
    m_localList = nullptr;
    m_serverTile = nullptr;
    m_loadServerButton = nullptr;
    m_limitField = nullptr;
    m_serverListHolder = nullptr;
    m_serverList = nullptr;
    replaceIn(m_tabHolder, m_tab, m_showServerTab ? buildServerTab() : buildLibraryTab());
}

void SongsSection::setSyncStatus(const QString& status)
{
    m_syncStatus = status;
    updateSyncTile();
}

void SongsSection::updateSyncTile()
{
    if (m_youtube || !m_syncHolder)
        return;
    if (m_syncStatus.isEmpty()) {
        if (m_syncTile)
            m_syncTile->hide();
        return;
    }
    if (m_syncTile && m_syncTile->subtitleLabel()) {
        m_syncTile->setValue(songSyncValue(m_syncStatus));
        m_syncTile->subtitleLabel()->setText(m_syncStatus);
        m_syncTile->show();
        return;
    }
    m_syncTile = new AdminStatTile(QStringLiteral("Song Sync"), songSyncValue(m_syncStatus), m_syncStatus, kSyncIcon,
                                   adminColors::brand, m_frame);
    m_syncTile->setObjectName(QStringLiteral("songSync"));
    m_syncTile->subtitleLabel()->setWordWrap(true);
    m_syncHolder->addWidget(m_syncTile);
    m_syncTile->show();
}

// ---- library tab ----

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

    QPointer<SongsSection> self(this);
    m_foldersCard = new LibraryFoldersCard(
        client(),
        [self]() -> QCoro::Task<void> { return self ? self->loadLocalSongs() : nothingToDo(); }, tab);
    col->addWidget(m_foldersCard);
    QPointer<LibraryFoldersCard> card(m_foldersCard);
    QTimer::singleShot(0, m_foldersCard, [card] {
        if (card)
            detached(card->load(), QStringLiteral("getLibraryFolders"));
    });

    auto run = [self](QCoro::Task<void> (SongsSection::*flow)(), const char* context) {
        return [self, flow, context] {
            if (self)
                detached((self.data()->*flow)(), QString::fromLatin1(context));
        };
    };
    auto* refresh = new AdminActionButton(QStringLiteral("Refresh Songs"),
                                          run(&SongsSection::refreshSongs, "refreshLocalSongs"), std::nullopt, false, tab);
    m_duplicateButton = new AdminActionButton(QStringLiteral("Remove Duplicate"), {}, std::nullopt, false, tab);
    auto* add = new AdminActionButton(QStringLiteral("Add From Local"), run(&SongsSection::addFromLocal, "importLocalSongs"),
                                      std::nullopt, false, tab);
    auto* fix = new AdminActionButton(QStringLiteral("Fix Names & Add Numbers"),
                                      run(&SongsSection::fixNames, "fixSongFileNames"), std::nullopt, false, tab);
    for (AdminActionButton* b : {refresh, m_duplicateButton, add, fix})
        col->addWidget(b);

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

    m_localListHolder = new QVBoxLayout;
    m_localListHolder->setContentsMargins(0, 0, 0, 0);
    col->addLayout(m_localListHolder);
    redrawLocalList();
    return tab;
}

QList<LocalSongRow> SongsSection::visibleLocalSongs() const
{
    const QString query = m_localQuery.trimmed().toLower();
    if (query.isEmpty())
        return m_localSongs;
    QList<LocalSongRow> out;
    for (const LocalSongRow& row : m_localSongs)
        if (row.title.toLower().contains(query) || row.songBookNumber.contains(query))
            out.append(row);
    return out;
}

void SongsSection::updateLocalControls()
{
    if (!m_selectButton)
        return;
    QPointer<SongsSection> self(this);
    setActionEnabled(m_duplicateButton, !m_localLoading, [self] {
        if (self)
            detached(self->removeDuplicateSongs(), QStringLiteral("removeDuplicateSongs"));
    });
    const QList<LocalSongRow> visible = visibleLocalSongs();
    m_selectButton->setText(allTicked(visible, m_selectedLocal) ? QStringLiteral("Clear Selection") : QStringLiteral("Select All"));
    setActionEnabled(m_selectButton, !visible.isEmpty(), [self] {
        if (self)
            self->toggleVisibleSelection();
    });
    m_deleteButton->setText(QStringLiteral("Delete Selected (%1)").arg(m_selectedLocal.size()));
    setActionEnabled(m_deleteButton, !m_selectedLocal.isEmpty(), [self] {
        if (!self)
            return;
        const QList<qint64> ids = self->m_selectedLocal;
        detached(self->deleteSelected(ids, QStringLiteral("%1 selected song(s)").arg(ids.size())),
                 QStringLiteral("deleteLocalSongs"));
    });
}

void SongsSection::redrawLocalList()
{
    updateLocalControls();
    if (!m_localListHolder)
        return;
    QWidget* next = nullptr;
    const QList<LocalSongRow> visible = visibleLocalSongs();
    if (m_localLoading) {
        next = centredSpinner(m_tab ? m_tab : m_frame);
    } else if (!visible.isEmpty()) {
        QVBoxLayout* rows = nullptr;
        next = listCard(kLocalListHeight, &rows, m_frame);
        next->setObjectName(QStringLiteral("localSongList"));
        QPointer<SongsSection> self(this);
        for (const LocalSongRow& song : visible) {
            const qint64 id = song.id;
            QHBoxLayout* h = nullptr;
            QCheckBox* check = nullptr;
            QWidget* row = tickRow(
                QStringLiteral("localSong_%1").arg(song.id), m_selectedLocal.contains(song.id), this,
                [self, id](bool on) {
                    if (self)
                        self->setLocalTicked(id, on);
                },
                &h, &check);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(1);
            texts->addWidget(new ElidedLabel(song.title, uiFont(15, QFont::DemiBold), adminColors::text, row));
            const QString size = formatFileSize(song.size);
            texts->addWidget(adminLabel(song.songBookNumber.isEmpty()
                                       ? size
                                       : QStringLiteral("#") + song.songBookNumber + QStringLiteral(" · ") + size,
                                   uiFont(13), adminColors::textMuted, row));
            h->addLayout(texts, 1);
            auto* bin = iconButton(kBinIcon, kRed, QStringLiteral("Delete"), row);
            const QString title = song.title;
            connect(bin, &QToolButton::clicked, this, [self, id, title] {
                if (self)
                    detached(self->deleteSelected({id}, title), QStringLiteral("deleteLocalSongs"));
            });
            h->addWidget(bin);
            rows->addWidget(row);
        }
        rows->addStretch(1);
    } else {
        next = centredText(m_localSongs.isEmpty()
                               ? QStringLiteral("No songs on this device yet. Download some from the Server tab.")
                               : QStringLiteral("No songs match your search."),
                           m_frame);
    }
    replaceIn(m_localListHolder, m_localList, next);
}

void SongsSection::setLocalQuery(const QString& query)
{
    m_localQuery = query;
    redrawLocalList();
}

void SongsSection::setLocalTicked(qint64 id, bool ticked)
{
    setTicked(m_selectedLocal, id, ticked);
    updateLocalControls();
}

void SongsSection::toggleVisibleSelection()
{
    const QList<LocalSongRow> visible = visibleLocalSongs();
    const bool untick = allTicked(visible, m_selectedLocal);
    for (const LocalSongRow& row : visible) {
        if (untick)
            m_selectedLocal.removeAll(row.id);
        else if (!m_selectedLocal.contains(row.id))
            m_selectedLocal.append(row.id);
    }
    redrawLocalList();
}

QCoro::Task<void> SongsSection::loadLocalSongs()
{
    QPointer<SongsSection> self(this);
    m_localLoading = true;
    redrawLocalList();
    std::exception_ptr failure;
    QList<LocalSongRow> rows;
    try {
        rows = co_await client().listLocalSongs();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure && stillShown(self)) {
        m_localSongs = rows;
        keepListedTicks(m_selectedLocal, m_localSongs);
    } else if (failure) {
        showSectionMessage(failureText(failure));
    }
    m_localLoading = false;
    redrawLocalList();
}

QCoro::Task<void> SongsSection::deleteSelected(QList<qint64> ids, QString label)
{
    if (ids.isEmpty())
        co_return;
    QPointer<SongsSection> self(this);
    const bool yes = co_await confirmed(this, QStringLiteral("Delete from this device?"),
                                        label + QStringLiteral(" will be removed from this device."),
                                        QStringLiteral("Delete"));
    if (!yes || !stillShown(self))
        co_return;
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
    showSectionMessage(QStringLiteral("%1 song(s) deleted.").arg(deleted));
    co_await loadLocalSongs();
}

QCoro::Task<void> SongsSection::refreshSongs()
{
    QPointer<SongsSection> self(this);
    // A failed rescan is left to the caller's log: no message, no reload.
    const qint64 count = co_await client().refreshLocalSongs();
    if (!self)
        co_return;
    co_await loadLocalSongs();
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
    co_await loadLocalSongs();
    if (!stillShown(self))
        co_return;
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
    co_await loadLocalSongs();
    if (!stillShown(self) || !answer)
        co_return;
    const QVariantMap& a = *answer;
    if (countOf(a, "found") == 0) {
        showSectionMessage(QStringLiteral("No song files (.mid .kar .mp4) found in that folder."));
        co_return;
    }
    QString text = QStringLiteral("Added %1 song(s), %2 already in the library")
                       .arg(countOf(a, "added"))
                       .arg(countOf(a, "skipped"));
    if (const qint64 failed = countOf(a, "failed"); failed > 0)
        text += QStringLiteral(", %1 failed").arg(failed);
    if (const qint64 numbered = countOf(a, "numbered"); numbered > 0)
        text += QStringLiteral(". %1 song(s) without a number were numbered").arg(numbered);
    showSectionMessage(text + QLatin1Char('.'));
}

namespace {

// The list of duplicate groups and the question whether to delete the extra copies.
QDialog* duplicatesDialog(QWidget* parent, const QList<QList<LocalSongRow>>& groups, qint64 toDelete)
{
    auto* dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(QStringLiteral("duplicatesDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Remove duplicate songs?"));
    dialog->setModal(true);
    applyAdminTheme(dialog);
    dialog->setAutoFillBackground(true);
    dialog->setFixedWidth(420);
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 22, 24, 18);
    col->setSpacing(12);
    col->addWidget(adminLabel(QStringLiteral("Remove duplicate songs?"), uiFont(20, QFont::Bold), adminColors::text, dialog));
    auto* intro = adminLabel(QStringLiteral("Found %1 song(s) that appear more than once (same title and singer). %2 file(s) "
                                       "will be deleted from this device; the largest copy of each is kept.")
                            .arg(groups.size())
                            .arg(toDelete),
                        uiFont(15), adminColors::textMuted, dialog);
    intro->setWordWrap(true);
    col->addWidget(intro);
    auto* scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(220);
    auto* lines = new QWidget(scroll);
    auto* linesCol = new QVBoxLayout(lines);
    linesCol->setContentsMargins(0, 0, 0, 0);
    linesCol->setSpacing(4);
    for (qsizetype i = 0; i < groups.size() && i < kDialogGroupLines; ++i) {
        const LocalSongRow& first = groups[i].first();
        QString line = first.title;
        if (!first.artist.isEmpty())
            line += QStringLiteral(" - ") + first.artist;
        line += QStringLiteral("  (%1 copies)").arg(groups[i].size());
        auto* l = adminLabel(line, uiFont(13), adminColors::text, lines);
        l->setWordWrap(true);
        linesCol->addWidget(l);
    }
    if (groups.size() > kDialogGroupLines)
        linesCol->addWidget(adminLabel(QStringLiteral("... and %1 more").arg(groups.size() - kDialogGroupLines), uiFont(13),
                                  adminColors::textMuted, lines));
    scroll->setWidget(lines);
    col->addWidget(scroll);
    col->addWidget(
        adminLabel(QStringLiteral("This cannot be undone."), uiFont(15, QFont::DemiBold), adminColors::text, dialog));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    auto* remove = new QPushButton(QStringLiteral("Remove %1").arg(toDelete), dialog);
    for (QPushButton* b : {cancel, remove}) {
        b->setFont(uiFont(15, QFont::DemiBold));
        b->setMinimumHeight(44);
        b->setCursor(Qt::PointingHandCursor);
    }
    cancel->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: #2563eb; border: none; padding: 0 18px; }"));
    remove->setStyleSheet(QStringLiteral("QPushButton { background: #dc2626; color: white; border: none;"
                                         " border-radius: 10px; padding: 0 22px; }"));
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    col->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

} // namespace

QCoro::Task<void> SongsSection::removeDuplicateSongs()
{
    QPointer<SongsSection> self(this);
    co_await loadLocalSongs();
    if (!stillShown(self))
        co_return;
    const QList<QList<LocalSongRow>> groups = duplicateGroups(m_localSongs);
    if (groups.isEmpty()) {
        showSectionMessage(QStringLiteral("No duplicate songs found."));
        co_return;
    }
    QList<qint64> ids;
    for (const QList<LocalSongRow>& g : groups)
        for (qsizetype i = 1; i < g.size(); ++i)
            ids.append(g[i].id);
    QPointer<QDialog> dialog = duplicatesDialog(this, groups, ids.size());
    const int result = co_await showDialog(dialog);
    if (result != QDialog::Accepted || !stillShown(self))
        co_return;
    qint64 removed = 0;
    try {
        removed = co_await client().deleteLocalSongs(ids);
    } catch (...) {
        if (stillShown(self))
            self->showSectionMessage(failureText(std::current_exception()));
        co_return;
    }
    if (!stillShown(self))
        co_return;
    showSectionMessage(QStringLiteral("%1 duplicate song(s) removed.").arg(removed));
    co_await loadLocalSongs();
}

// ---- server tab ----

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
            if (self && !self->m_serverLoading)
                detached(self->loadServerSongs(), QStringLiteral("loadServerSongs"));
        },
        std::nullopt, false, tab);
    loadRow->addWidget(m_loadServerButton, 1, Qt::AlignBottom);
    m_limitField = new AdminTextField(QStringLiteral("Limit"), m_limitText, false, tab);
    m_limitField->setObjectName(QStringLiteral("limit"));
    m_limitField->setFixedWidth(140);
    m_limitField->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(m_limitField, &AdminTextField::edited, this, &SongsSection::setLimitText);
    loadRow->addWidget(m_limitField);
    col->addLayout(loadRow);

    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    auto* selected = new AdminActionButton(
        QStringLiteral("Download Selected"),
        [self] {
            if (self)
                detached(self->downloadServerSongs(self->m_selectedServer), QStringLiteral("downloadSongs"));
        },
        std::nullopt, false, tab);
    auto* all = new AdminActionButton(
        QStringLiteral("Download All"),
        [self] {
            if (!self)
                return;
            QList<qint64> ids;
            for (const ServerSongRow& row : self->visibleServerSongs())
                ids.append(row.id);
            detached(self->downloadServerSongs(ids), QStringLiteral("downloadSongs"));
        },
        std::nullopt, true, tab);
    pair->addWidget(selected, 1);
    pair->addWidget(all, 1);
    col->addLayout(pair);

    auto* search = new AdminTextField(QStringLiteral("Search Server Songs"), m_serverQuery, false, tab);
    search->setObjectName(QStringLiteral("searchServerSongs"));
    connect(search, &AdminTextField::edited, this, &SongsSection::setServerQuery);
    col->addWidget(search);

    m_serverListHolder = new QVBoxLayout;
    m_serverListHolder->setContentsMargins(0, 0, 0, 0);
    col->addLayout(m_serverListHolder);
    redrawServerList();
    return tab;
}

QList<ServerSongRow> SongsSection::visibleServerSongs() const
{
    if (m_serverQuery.isEmpty())
        return m_serverSongs;
    const QString query = m_serverQuery.toLower();
    QList<ServerSongRow> out;
    for (const ServerSongRow& row : m_serverSongs)
        if (row.title.toLower().contains(query) || row.artist.toLower().contains(query))
            out.append(row);
    return out;
}

void SongsSection::updateServerControls()
{
    if (!m_serverTile)
        return;
    m_serverTile->setValue(QString::number(visibleServerSongs().size()));
    if (m_serverTile->subtitleLabel())
        m_serverTile->subtitleLabel()->setText(QStringLiteral("%1 selected").arg(m_selectedServer.size()));
    m_loadServerButton->setBusy(m_serverLoading);
    if (m_limitField)
        m_limitField->setValue(m_limitText);
}

void SongsSection::redrawServerList()
{
    updateServerControls();
    if (!m_serverListHolder)
        return;
    const QList<ServerSongRow> visible = visibleServerSongs();
    QWidget* next = nullptr;
    if (!visible.isEmpty()) {
        QVBoxLayout* rows = nullptr;
        next = listCard(kServerListHeight, &rows, m_frame);
        next->setObjectName(QStringLiteral("serverSongList"));
        QPointer<SongsSection> self(this);
        for (const ServerSongRow& song : visible) {
            const qint64 id = song.id;
            QHBoxLayout* h = nullptr;
            QCheckBox* check = nullptr;
            QWidget* row = tickRow(
                QStringLiteral("serverSong_%1").arg(song.id), m_selectedServer.contains(song.id), this,
                [self, id](bool on) {
                    if (self)
                        self->setServerTicked(id, on);
                },
                &h, &check);
            check->setEnabled(song.isReady);
            h->addWidget(new ElidedLabel(song.title, uiFont(15, QFont::DemiBold),
                                         song.isReady ? kRowText : kRowTextGrey, row),
                         1);
            if (!song.isReady)
                h->addWidget(adminLabel(QStringLiteral("Not ready"), uiFont(12, QFont::DemiBold), kAmber, row));
            rows->addWidget(row);
        }
        rows->addStretch(1);
    } else {
        next = centredText(m_serverSongs.isEmpty() ? QStringLiteral("Load server songs to choose what to download.")
                                                   : QStringLiteral("No server songs match your search."),
                           m_frame);
    }
    replaceIn(m_serverListHolder, m_serverList, next);
}

void SongsSection::setServerQuery(const QString& query)
{
    m_serverQuery = query;
    redrawServerList();
}

void SongsSection::setServerTicked(qint64 id, bool ticked)
{
    setTicked(m_selectedServer, id, ticked);
    updateServerControls();
}

void SongsSection::setLimitText(const QString& typed)
{
    static const QRegularExpression nonDigit(QStringLiteral("[^0-9]"));
    m_limitText = QString(typed).remove(nonDigit);
    // The field shows the cleaned text from the next redraw on.
    QPointer<SongsSection> self(this);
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
        setSyncStatus(failureText(failure));
    } else {
        std::stable_sort(rows.begin(), rows.end(), [](const ServerSongRow& a, const ServerSongRow& b) {
            const QString ta = a.title.toLower(), tb = b.title.toLower();
            if (ta != tb)
                return ta < tb;
            return a.artist.toLower() < b.artist.toLower();
        });
        m_serverSongs = rows;
        keepListedTicks(m_selectedServer, m_serverSongs);
        setSyncStatus(m_serverSongs.isEmpty()
                          ? QStringLiteral("The server has no songs for this mode yet. Check Songs on the server "
                                           "(KAR/MIDI and MP4 are listed separately).")
                          : QStringLiteral("Loaded %1 server song(s).").arg(m_serverSongs.size()));
    }
    m_serverLoading = false;
    redrawServerList();
}

QCoro::Task<void> SongsSection::downloadServerSongs(QList<qint64> ids)
{
    if (ids.isEmpty()) {
        setSyncStatus(QStringLiteral("Select at least one server song to download."));
        co_return;
    }
    QPointer<SongsSection> self(this);
    setSyncStatus(QStringLiteral("Downloading selected songs..."));
    bool ok = false;
    const qint64 number = m_limitText.toLongLong(&ok);
    const std::optional<qint64> limit = ok ? std::optional<qint64>(number) : std::nullopt;
    QVariantMap answer;
    std::exception_ptr failure;
    try {
        answer = co_await client().downloadSongs(ids, limit);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!stillShown(self))
        co_return;
    if (failure) {
        setSyncStatus(failureText(failure));
        co_return;
    }
    QString text = QStringLiteral("Download finished. Downloaded %1, skipped %2, requested %3.")
                       .arg(countOf(answer, "downloaded"))
                       .arg(countOf(answer, "skipped"))
                       .arg(countOf(answer, "requested"));
    if (const qint64 failed = countOf(answer, "failed"); failed > 0)
        text += QStringLiteral(" %1 failed - tap Download again to retry them.").arg(failed);
    setSyncStatus(text);
}

} // namespace melorun
