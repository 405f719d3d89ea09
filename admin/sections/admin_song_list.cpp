/*
 * Shows a filterable list of songs with tick boxes and, if wanted, a delete bin. The model keeps
 * the full list and, beside it, the indices of the entries that match the query; view rows number
 * the latter. Ticks are stored by song id, so they outlast filtering and reloading. A released
 * mouse button travels from the delegate's editorEvent to setData and setTicked, which recount and
 * signal; a press on the bin leaves as binPressed instead. After setEntries, call keepListedTicks
 * to drop ticks for songs that are gone.
 */
#include "admin/sections/admin_song_list.h"

#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "home/app_fonts.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

namespace melorun {

namespace {

constexpr char16_t kBinIcon = 0xe872;
constexpr char16_t kTickIcon = 0xe5ca;
// The sizes and padding serve tickRect and binRect, which both painting and hit testing use, so a
// change moves the picture and the touch area together.
constexpr int kTickSize = 22;
constexpr int kBinSize = 40;
constexpr int kSidePadding = 12;
const QColor kRed{0xFFDC2626u};
const QColor kRowText{0xFF171A21u};
const QColor kRowTextGrey{0xFF98A2B3u};
const QColor kAmber{0xFFF59E0Bu};
const QColor kDivider{0xFFF1F5F9u};

} // namespace

// ---- tick set ----

void TickSet::insert(qint64 id)
{
    // An id that is already ticked keeps its place: inserting 7, 3, 7 leaves the order 7, 3.
    if (!m_order.contains(id))
        m_order.insert(id, m_next++);
}

QList<qint64> TickSet::ordered() const
{
    // The sequence number goes first in each pair, so the plain pair comparison sorts by the time
    // of ticking. The numbers are unique, so the id never decides.
    std::vector<std::pair<qint64, qint64>> bySequence;
    bySequence.reserve(size_t(m_order.size()));
    for (auto it = m_order.cbegin(); it != m_order.cend(); ++it)
        bySequence.emplace_back(it.value(), it.key());
    std::sort(bySequence.begin(), bySequence.end());
    QList<qint64> ids;
    ids.reserve(qsizetype(bySequence.size()));
    for (const auto& [sequence, id] : bySequence)
        ids.append(id);
    return ids;
}

// ---- model ----

AdminSongListModel::AdminSongListModel(QObject* parent) : QAbstractListModel(parent) {}

// The current query is kept, so a reloaded list stays filtered. Ticks are left alone here.
void AdminSongListModel::setEntries(std::vector<AdminSongListEntry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    // m_visible holds positions in m_entries and is worthless once the entries are replaced. If
    // entries 0 and 2 match, it becomes {0, 2} and row 1 shows entry 2.
    m_visible.clear();
    m_visible.reserve(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_query.isEmpty() || m_entries[i].matchFirst.contains(m_query) || m_entries[i].matchSecond.contains(m_query))
            m_visible.push_back(int(i));
    // Done before endResetModel, whose signal may lead listeners to ask allVisibleTicked at once.
    recountVisibleTicked();
    endResetModel();
}

void AdminSongListModel::setQuery(const QString& lowerQuery)
{
    // An unchanged query returns early and spares attached views a full reset. The match is a
    // plain case-sensitive contains, so the caller must hand over lower case, as the parameter
    // name says.
    if (lowerQuery == m_query)
        return;
    beginResetModel();
    m_query = lowerQuery;
    m_visible.clear();
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_query.isEmpty() || m_entries[i].matchFirst.contains(m_query) || m_entries[i].matchSecond.contains(m_query))
            m_visible.push_back(int(i));
    recountVisibleTicked();
    endResetModel();
}

// The list is flat, so a valid parent has no rows.
int AdminSongListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_visible.size()); }

QVariant AdminSongListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_visible.size()))
        return QVariant();
    const AdminSongListEntry& e = visibleEntry(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return e.title;
    case Qt::ToolTipRole:
        // Titles come from file names and the kiosk server: the tooltip
        // would take markup in them as rich text.
        return plainToolTip(e.title);
    case Qt::CheckStateRole:
        return m_ticks.contains(e.id) ? Qt::Checked : Qt::Unchecked;
    case IdRole:
        return e.id;
    case SubtitleRole:
        return e.subtitle;
    case EnabledRole:
        return e.enabled;
    case BadgeRole:
        return e.badge;
    default:
        return QVariant();
    }
}

bool AdminSongListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= int(m_visible.size()))
        return false;
    const AdminSongListEntry& e = visibleEntry(index.row());
    // A disabled song refuses the tick here as well as in flags(), so a direct call cannot get
    // round it.
    if (!e.enabled)
        return false;
    // Anything but Qt::Checked, a partial check included, counts as unticked.
    setTicked(e.id, value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags AdminSongListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A song that cannot be ticked loses only the checkable flag. Its row stays enabled, and
    // editorEvent handles the bin before it looks at that flag.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (visibleEntry(index.row()).enabled)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// Takes an id, not a row, and checks neither that the song is listed nor that it is enabled;
// setData does that for clicks.
void AdminSongListModel::setTicked(qint64 id, bool ticked)
{
    // Returning without a signal when nothing changes also stops a listener that sets the same
    // tick again from looping.
    if (ticked == m_ticks.contains(id))
        return;
    if (ticked)
        m_ticks.insert(id);
    else
        m_ticks.remove(id);
    recountVisibleTicked();
    ticksRepainted();
}

// Acts on the filtered rows only, so ticks hidden by the query stay as they are. Clearing takes
// disabled songs too, while ticking skips them. The count and the signals follow once, after the
// loop.
void AdminSongListModel::setVisibleTicked(bool ticked)
{
    for (int i : m_visible) {
        const AdminSongListEntry& e = m_entries[size_t(i)];
        if (!ticked)
            m_ticks.remove(e.id);
        else if (e.enabled)
            m_ticks.insert(e.id);
    }
    recountVisibleTicked();
    ticksRepainted();
}

// An empty list is not "all ticked". Disabled rows count as well: with three rows shown and one of
// them disabled and unticked, 2 of 3 gives false.
bool AdminSongListModel::allVisibleTicked() const
{
    return !m_visible.empty() && m_visibleTicked == qsizetype(m_visible.size());
}

void AdminSongListModel::keepListedTicks()
{
    // Collected from all entries, not just the visible ones, so a tick hidden by the query is not
    // lost.
    QSet<qint64> ids;
    ids.reserve(qsizetype(m_entries.size()));
    for (const AdminSongListEntry& e : m_entries)
        ids.insert(e.id);
    const qsizetype before = m_ticks.size();
    m_ticks.keepIf([&ids](qint64 id) { return ids.contains(id); });
    // A changed size means ticks were dropped; otherwise no signal goes out.
    if (m_ticks.size() != before) {
        recountVisibleTicked();
        ticksRepainted();
    }
}

// Keeps the number allVisibleTicked compares, so that call need not walk the list. Run it after
// every change to the ticks, the entries or the visible rows.
void AdminSongListModel::recountVisibleTicked()
{
    m_visibleTicked = 0;
    if (m_ticks.isEmpty())
        return;
    for (int i : m_visible)
        if (m_ticks.contains(m_entries[size_t(i)].id))
            ++m_visibleTicked;
}

void AdminSongListModel::ticksRepainted()
{
    // With no visible rows the last index would be -1, so dataChanged is skipped. ticksChanged
    // still goes out, since ticks of hidden songs may have changed.
    if (!m_visible.empty())
        emit dataChanged(index(0), index(int(m_visible.size()) - 1), {Qt::CheckStateRole});
    emit ticksChanged();
}

// ---- delegate ----

AdminSongRowDelegate::AdminSongRowDelegate(bool withBin, QObject* parent) : QStyledItemDelegate(parent), m_withBin(withBin)
{
    const QFontMetrics title(uiFont(15, QFont::DemiBold));
    const QFontMetrics sub(uiFont(13));
    // Only the list with a bin reserves a second text line. With font heights of 22 and 18 that is
    // 42, more than the bin's 40, so the row is 56 high.
    m_rowHeight = std::max(kBinSize, title.height() + (withBin ? sub.height() + 2 : 0)) + 14;
}

QRect AdminSongRowDelegate::tickRect(const QRect& rect)
{
    // The + 1 makes up for center() rounding down. In a row 54 high from 0, the centre is 26 and
    // the box starts at 16, leaving 16 above and below.
    return QRect(rect.left() + kSidePadding, rect.center().y() - kTickSize / 2 + 1, kTickSize, kTickSize);
}

QRect AdminSongRowDelegate::binRect(const QRect& rect)
{
    // right() is the last pixel inside the row, hence the + 1. In a row 300 wide from 0, the bin
    // covers 248 to 287 and leaves 12 at the edge.
    return QRect(rect.right() - kSidePadding - kBinSize + 1, rect.center().y() - kBinSize / 2 + 1, kBinSize, kBinSize);
}

// The same height for each row, which setUniformItemSizes in the view relies on.
QSize AdminSongRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return QSize(200, m_rowHeight); }

void AdminSongRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect r = option.rect;
    const bool enabled = index.data(AdminSongListModel::EnabledRole).toBool();
    const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->fillRect(r, adminColors::card);
    p->setPen(kDivider);
    p->drawLine(r.left() + kSidePadding, r.bottom(), r.right() - kSidePadding, r.bottom());

    // Tick box.
    const QRectF box = QRectF(tickRect(r)).adjusted(1, 1, -1, -1);
    if (ticked) {
        p->setPen(Qt::NoPen);
        p->setBrush(enabled ? adminColors::brand : adminColors::disabled);
        p->drawRoundedRect(box, 5, 5);
        paintIcon(*p, box, kTickIcon, Qt::white, 18);
    } else {
        // The pen is 2 wide and centred on the outline; the box was drawn in by 1 so that the
        // stroke stays inside tickRect.
        p->setPen(QPen(enabled ? adminColors::textMuted : adminColors::disabled, 2));
        p->setBrush(enabled ? adminColors::card : QColor(0xFFF1F5F9u));
        p->drawRoundedRect(box, 5, 5);
    }

    // The right limit for the text, moved left by whatever is drawn there. In a row 300 wide the
    // bin brings it to 240, and a badge 50 wide then to 178.
    int right = r.right() - kSidePadding;
    if (m_withBin) {
        paintIcon(*p, QRectF(binRect(r)), kBinIcon, kRed, 22);
        right = binRect(r).left() - 8;
    }
    const QString badge = index.data(AdminSongListModel::BadgeRole).toString();
    if (!badge.isEmpty()) {
        const QFont badgeFont = uiFont(12, QFont::DemiBold);
        const int w = QFontMetrics(badgeFont).horizontalAdvance(badge);
        p->setFont(badgeFont);
        p->setPen(kAmber);
        p->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignLeft, badge);
        right -= w + 12;
    }

    const int left = tickRect(r).right() + 13;
    // A wide badge can use up the space, so the width is held at 10 or more.
    const int width = std::max(10, right - left);
    const QFont titleFont = uiFont(15, QFont::DemiBold);
    const QFontMetrics tm(titleFont);
    const QString subtitle = index.data(AdminSongListModel::SubtitleRole).toString();
    const QString title = tm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width);
    p->setFont(titleFont);
    // With a bin the title is not greyed, even for a disabled song; without one the enabled state
    // picks the colour.
    p->setPen(m_withBin ? adminColors::text : (enabled ? kRowText : kRowTextGrey));
    if (subtitle.isEmpty()) {
        p->drawText(QRect(left, r.top(), width, r.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    } else {
        const QFont subFont = uiFont(13);
        const QFontMetrics sm(subFont);
        // Both lines and the gap of 2 are centred as one block, so the title sits higher than in a
        // row without a subtitle.
        const int block = tm.height() + 2 + sm.height();
        const int top = r.top() + (r.height() - block) / 2;
        p->drawText(QRect(left, top, width, tm.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
        p->setFont(subFont);
        p->setPen(adminColors::textMuted);
        p->drawText(QRect(left, top + tm.height() + 2, width, sm.height()), Qt::AlignVCenter | Qt::AlignLeft,
                    sm.elidedText(subtitle, Qt::ElideRight, width));
    }
    p->restore();
}

bool AdminSongRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    // Acts on release only. Returning true tells the view that the event is dealt with.
    if (event->type() != QEvent::MouseButtonRelease)
        return event->type() == QEvent::MouseButtonDblClick; // a double tap is two taps, not an edit
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint at = mouse->position().toPoint();
    // The touch area reaches 4 pixels past the bin on each side, 48 instead of 40. It is tested
    // before the tick, or a press on the bin would tick the row.
    if (m_withBin && binRect(option.rect).adjusted(-4, -4, 4, 4).contains(at)) {
        emit binPressed(index.data(AdminSongListModel::IdRole).toLongLong(), index.data(Qt::DisplayRole).toString());
        return true;
    }
    // The whole row but the bin ticks, so a finger need not hit the small box.
    if (!(index.flags() & Qt::ItemIsUserCheckable))
        return true;
    const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // Goes through the model, which makes the change and sends the signals; the delegate keeps no
    // tick state.
    model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    return true;
}

bool AdminSongRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    // Uses the bin's exact rectangle, not the larger touch area. Elsewhere the base class shows
    // the title from ToolTipRole.
    if (m_withBin && binRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("Delete"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- view ----

AdminSongListView::AdminSongListView(AdminSongListModel* model, AdminSongRowDelegate* delegate, QWidget* parent)
    : QListView(parent), m_model(model), m_delegate(delegate)
{
    // Neither setModel nor setItemDelegate takes ownership, so the caller must keep both alive
    // while the view uses them.
    setModel(model);
    setItemDelegate(delegate);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Stops editors from opening, but mouse events still reach the delegate's editorEvent, which
    // does the ticking.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    setFocusPolicy(Qt::NoFocus);
    setLayoutMode(QListView::SinglePass);
    setStyleSheet(QStringLiteral("QListView { background: white; border: none; border-radius: 12px; }"
                                 "QScrollBar:vertical { width: 8px; background: transparent; }"
                                 "QScrollBar::handle:vertical { background: #cbd5e1; border-radius: 4px;"
                                 " min-height: 40px; }"
                                 "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                                 "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"));
}

// Searches the visible rows one by one. An id that is filtered out or not listed gives an empty
// rectangle. The result is in viewport coordinates, so it goes stale when the list scrolls.
QRect AdminSongListView::rowRect(qint64 id) const
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_model->visibleEntry(row).id == id)
            return visualRect(m_model->index(row));
    return QRect();
}

} // namespace melorun
