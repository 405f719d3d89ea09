/*
 * Shows songs as painted rows in a list view and reports the one that is tapped. The model holds
 * the songs and, apart from them, the set of selected ids; the delegate fetches whole songs
 * straight from that model instead of through roles. Sizing and painting are separate passes:
 * sizeHint works out a row's height from cached text widths, while paint breaks the title into
 * lines for real. Both build on the same paddings, gaps and fonts, so a change to one has to be
 * made in the other.
 */
#include "home/song_list.h"

#include "home/app_fonts.h"
#include "home/home_theme.h"
#include "home/icons.h"

#include <QPainter>
#include <QScrollBar>
#include <QScroller>
#include <QTextLayout>

namespace melorun {

// ---- model ----

void SongListModel::setSongs(const QList<SongSummary>& songs)
{
    // The selected ids are left alone, so a song that is in the set shows as selected as soon as a
    // new list contains it.
    beginResetModel();
    m_songs = songs;
    endResetModel();
}

void SongListModel::setSelectedIds(const QSet<qint64>& ids)
{
    if (ids == m_selected)
        return;
    m_selected = ids;
    // With no songs there is no first or last row to name. Otherwise the whole range is announced,
    // as the ids are not mapped back to rows.
    if (!m_songs.isEmpty())
        emit dataChanged(index(0), index(int(m_songs.size()) - 1), {SelectedRole});
}

// A valid parent is a song, and songs have no children in this flat list.
int SongListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_songs.size()); }

QVariant SongListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_songs.size())
        return QVariant();
    const SongSummary& song = m_songs.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return song.title;
    case SelectedRole:
        return m_selected.contains(song.id);
    default:
        return QVariant();
    }
}

// ---- row ----

namespace {

constexpr int kPadX = 12;
constexpr int kPadY = 10;
constexpr int kIcon = 24;
constexpr int kGap = 12;
constexpr int kMinHeight = 56;

QFont titleFont(bool selected) { return uiFont(15, selected ? QFont::Bold : QFont::Normal); }
QFont artistFont() { return uiFont(13); }
QFont numberFont() { return uiFont(14, QFont::DemiBold); }

// The text broken into at most two lines of the width; the second line ends
// in an ellipsis when text is left over.
QStringList titleLines(const QString& text, const QFont& font, int width)
{
    // With no room to break lines in, the text is handed back whole as a single line.
    if (width <= 0)
        return {text};
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (i == 1) {
            // The last line takes all the remaining text, not just the part that fits, because
            // elidedText adds the ellipsis only when it is given more than the width holds.
            const QString rest = text.mid(line.textStart()).trimmed();
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // Trimming drops the space at which the line was broken.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // There is at least one line in the result, so an empty title still keeps its line height in
    // the row.
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

int numberWidth(const SongSummary& song)
{
    // The gap belongs to the number: a song without one gives the full width to its title.
    return song.songBookNumber.isEmpty() ? 0 : QFontMetrics(numberFont()).horizontalAdvance(song.songBookNumber) + kGap;
}

// A 400 pixel row without a number leaves 400 - 24 - 24 - 12 = 340 pixels for the text. sizeHint
// does the same sum with cached widths.
int textWidth(int rowWidth, const SongSummary& song) { return rowWidth - 2 * kPadX - kIcon - kGap - numberWidth(song); }

const SongSummary& songAt(const QModelIndex& index)
{
    // The unchecked cast needs a valid index that comes directly from a SongListModel; a proxy
    // model in between would break it. The reference points into the model's list and must not be
    // kept past a change of songs.
    return static_cast<const SongListModel*>(index.model())->songs().at(index.row());
}

} // namespace

SongRowDelegate::SongRowDelegate(QListView* view)
    : QStyledItemDelegate(view),
      m_view(view),
      m_title(titleFont(false)),
      m_selectedTitle(titleFont(true)),
      m_artist(artistFont()),
      m_number(numberFont())
{
}

// The cache is keyed by text alone, so each cache must be used with one font only. That is why
// normal and bold titles have separate ones.
int SongRowDelegate::advance(QHash<QString, int>& cache, const QFontMetrics& metrics, const QString& text) const
{
    auto it = cache.constFind(text);
    if (it != cache.constEnd())
        return *it;
    const int w = metrics.horizontalAdvance(text);
    cache.insert(text, w);
    return w;
}

QSize SongRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // A title that fits the width takes one line, any other two (the most
    // drawn): measured by its advance, without laying it out.
    const SongSummary& song = songAt(index);
    const bool selected = static_cast<const SongListModel*>(index.model())->selectedIds().contains(song.id);
    const QFontMetrics& title = selected ? m_selectedTitle : m_title;
    // The width comes from the viewport, since the row is to span the list whatever the option
    // holds.
    const int width = m_view->viewport()->width();
    const int number = song.songBookNumber.isEmpty() ? 0 : advance(m_numberWidths, m_number, song.songBookNumber) + kGap;
    const int textWidth = width - 2 * kPadX - kIcon - kGap - number;
    const int titleWidth = advance(selected ? m_selectedTitleWidths : m_titleWidths, title, song.title);
    const int lines = titleWidth <= textWidth ? 1 : 2;
    // With a 20 pixel title line and a 17 pixel artist line, one title line gives 20 + 20 + 2 + 17
    // = 59. Without the artist it would be 40, which is raised to the minimum of 56.
    int h = 2 * kPadY + lines * title.height();
    if (!song.artist.isEmpty())
        h += 2 + m_artist.height();
    return QSize(width, std::max(h, kMinHeight));
}

void SongRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const HomeTheme& t = homeTheme();
    const SongSummary& song = songAt(index);
    const bool selected = index.data(SongListModel::SelectedRole).toBool();
    const QRect r = option.rect;

    // The view paints its rows with one painter, so pen, brush and font are put back at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    if (selected) {
        QColor fill = t.primaryContainer;
        fill.setAlphaF(0.7f);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(QRectF(r).adjusted(2, 2, -2, -2), 12, 12);
    }
    // A faint rule between rows.
    QColor rule = t.outlineVariant;
    rule.setAlphaF(0.5f);
    // The pen is set even for a selected row, but the line is left out there because the filled
    // shape already sets the row apart.
    p->setPen(rule);
    if (!selected)
        p->drawLine(r.left() + kPadX, r.bottom(), r.right() - kPadX, r.bottom());

    // Icon.
    p->setFont(iconFont(kIcon));
    p->setPen(selected ? t.primary : t.onSurfaceVariant);
    const QRect iconRect(r.left() + kPadX, r.center().y() - kIcon / 2, kIcon, kIcon);
    p->drawText(iconRect, Qt::AlignCenter, icons::text(selected ? icons::checkCircle : icons::musicNote));

    // Number at the right.
    if (!song.songBookNumber.isEmpty()) {
        p->setFont(numberFont());
        p->setPen(t.primary);
        const QRect numberRect(r.left(), r.top(), r.width() - kPadX, r.height());
        p->drawText(numberRect, Qt::AlignRight | Qt::AlignVCenter, song.songBookNumber);
    }

    // Title and artist, centred together.
    const int x = iconRect.right() + 1 + kGap;
    const int w = textWidth(r.width(), song);
    const QFont tf = titleFont(selected);
    const QStringList lines = titleLines(song.title, tf, w);
    const int lh = QFontMetrics(tf).height();
    const int ah = song.artist.isEmpty() ? 0 : 2 + QFontMetrics(artistFont()).height();
    // The block is centred as a whole: in a 59 pixel row with one 20 pixel title line and an
    // artist part of 2 + 17, y starts (59 - 20 - 19) / 2 = 10 pixels down. The 2 counted here is
    // the gap added again when the artist is drawn.
    int y = r.top() + (r.height() - int(lines.size()) * lh - ah) / 2;
    p->setFont(tf);
    p->setPen(t.onSurface);
    for (const QString& line : lines) {
        p->drawText(QRect(x, y, w, lh), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lh;
    }
    if (!song.artist.isEmpty()) {
        p->setFont(artistFont());
        p->setPen(t.onSurfaceVariant);
        const QFontMetrics fm(artistFont());
        p->drawText(QRect(x, y + 2, w, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    fm.elidedText(song.artist, Qt::ElideRight, w));
    }
    p->restore();
}

// ---- view ----

SongList::SongList(QWidget* parent) : QListView(parent), m_model(new SongListModel(this))
{
    setModel(m_model);
    setItemDelegate(new SongRowDelegate(this));
    setResizeMode(QListView::Adjust);
    // Rows are laid out 500 at a time with the event loop running in between, so a long list does
    // not hold up the interface.
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    // Dragging needs steps of a pixel; scrolling by item would jump a row at a time.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view's own selection is off because the selected look comes from the model's id set,
    // which the owner supplies.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    viewport()->setAutoFillBackground(false);
    // A thin bar without arrows: the list is scrolled by dragging, the bar
    // only shows where one is.
    setStyleSheet(QStringLiteral(
        "QListView { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 2px 4px 0; }"
        "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 36px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
                      .arg(cssColor(QColor::fromRgba(0x66FFFFFFu))));
    verticalScrollBar()->setSingleStep(24);
    // A finger drags the list.
    QScroller::grabGesture(viewport(), QScroller::LeftMouseButtonGesture);
    // A tap reaches the row at once: the scroller takes over only when the
    // finger moves.
    QScroller* scroller = QScroller::scroller(viewport());
    // These properties are a copy, so the change takes effect only once they are set on the
    // scroller again.
    QScrollerProperties props = scroller->scrollerProperties();
    props.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0.0);
    scroller->setScrollerProperties(props);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && index.row() < m_model->songs().size())
            emit songTapped(m_model->songs().at(index.row()));
    });
}

// A row outside the list gives an invalid index and so an empty rectangle.
QRect SongList::rowRect(int row) const { return visualRect(m_model->index(row)); }

} // namespace melorun
