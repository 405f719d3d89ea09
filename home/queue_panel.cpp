/*
 * Shows the song queue as a scrolling column of painted rows under a header with a count, or a
 * message page when the queue is empty. setQueue stores a changed queue and rebuildRows then makes
 * every row afresh, so a row never has to update its own entry. A row measures and paints its text
 * through the same clampLines call, which keeps the height the layout gives it in step with the
 * lines drawn. A tap on a row's button travels as removeRequested to the panel, which adds the
 * entry id and emits removeEntryRequested; the list itself stays as it is until setQueue brings a
 * different queue.
 */
#include "home/queue_panel.h"

#include "home/app_fonts.h"
#include "home/home_theme.h"
#include "home/icons.h"
#include "home/message_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace melorun {

namespace {

// These sizes are shared by textWidth, resizeEvent and paintEvent, so a change to one moves the
// text, the icon and the button together.
constexpr int kPadX = 14;
constexpr int kPadY = 12;
constexpr int kIcon = 28;
constexpr int kGap = 12;
constexpr int kRemove = 44;
// At this height the 44 pixel remove button still has 10 pixels above and below it.
constexpr int kMinRowHeight = 64;
constexpr int kRowRadius = 16;

// Measuring and painting both take their fonts from these two functions; with different fonts the
// wrapped lines would no longer fit the height reserved for them.
QFont titleFont() { return uiFont(16, QFont::Bold); }
QFont artistFont() { return uiFont(14); }

// The text broken at word boundaries into at most maxLines lines of the
// width; the last line ends in "…" when text is left over.
QStringList clampLines(const QString& text, const QFont& font, int width, int maxLines)
{
    // No lines at all, rather than one empty line: this is how a song without an artist loses its
    // artist block in both the height and the painting.
    if (text.isEmpty())
        return {};
    // Nothing can be wrapped into no width, so the text comes back whole. Rows of 124 pixels or
    // less get here, since padding, icon, gaps and button use that much.
    if (width <= 0)
        return {text};
    QTextOption option;
    // Breaks between words where possible, and inside a word only when the word alone is wider
    // than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before the line's start and length are read, because it decides
        // how much text the line takes.
        line.setLineWidth(width);
        // The last allowed line takes all the text that remains, not just its own share, so that
        // elidedText can see whether it fits. With maxLines 2 this is the second line; a text that
        // ends there in full gets no "…".
        if (int(lines.size()) == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).trimmed();
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // Trimming drops the space at which the line was broken.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QString closeButtonStyle()
{
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: none; border-radius: 20px;"
                          " padding: 8px 14px; }"
                          "QPushButton:pressed { background: %2; }")
        .arg(cssColor(homeTheme().primary), cssColor(QColor::fromRgba(0x33FFFFFFu)));
}

} // namespace

// ---- row ----

QueueEntryRow::QueueEntryRow(const HomeQueueEntry& entry, bool isCurrent, QWidget* parent)
    : QWidget(parent), m_entry(entry), m_current(isCurrent)
{
    setObjectName(QStringLiteral("queueEntryRow"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells the layout that the height depends on the width, in line with the hasHeightForWidth
    // override, so a narrower panel gives taller rows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_remove = new QToolButton(this);
    m_remove->setObjectName(QStringLiteral("queueRemoveButton"));
    m_remove->setText(icons::text(icons::close));
    m_remove->setFont(iconFont(24));
    m_remove->setToolTip(QStringLiteral("Remove from queue"));
    m_remove->setFocusPolicy(Qt::NoFocus);
    m_remove->setFixedSize(kRemove, kRemove);
    m_remove->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent; border: none;"
                                           " border-radius: 22px; }"
                                           "QToolButton:pressed { background: %2; }")
                                .arg(cssColor(homeTheme().onSurfaceVariant), cssColor(QColor::fromRgba(0x33FFFFFFu))));
    // The signal carries no id; the panel adds it where it connects the row in rebuildRows.
    connect(m_remove, &QToolButton::clicked, this, &QueueEntryRow::removeRequested);
}

// What is left for text after both paddings, the icon, the button and the gap beside each. A 340
// pixel row leaves 340 - 28 - 28 - 24 - 44 = 216.
int QueueEntryRow::textWidth(int rowWidth) const { return rowWidth - 2 * kPadX - kIcon - 2 * kGap - kRemove; }

// Wrapped for the row's present width, so the answer can change with each resize.
QStringList QueueEntryRow::titleLines() const
{
    return clampLines(m_entry.song.title, titleFont(), textWidth(width()), 2);
}

QStringList QueueEntryRow::artistLines() const
{
    return clampLines(m_entry.song.artist, artistFont(), textWidth(width()), 2);
}

int QueueEntryRow::heightForWidth(int width) const
{
    const int w = textWidth(width);
    // An empty title still reserves one line. If the fonts were 20 and 17 pixels high, two title
    // lines and one artist line would need 24 + 40 + 2 + 17 = 83; one of each would need 63,
    // raised to 64.
    const int titles = std::max<int>(1, int(clampLines(m_entry.song.title, titleFont(), w, 2).size()));
    const int artists = int(clampLines(m_entry.song.artist, artistFont(), w, 2).size());
    int h = 2 * kPadY + titles * QFontMetrics(titleFont()).height();
    if (artists > 0)
        h += 2 + artists * QFontMetrics(artistFont()).height();
    return std::max(h, kMinRowHeight);
}

QSize QueueEntryRow::sizeHint() const
{
    // A row that has no width yet is measured as if it were 340 pixels wide.
    const int w = width() > 0 ? width() : 340;
    return {w, heightForWidth(w)};
}

void QueueEntryRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The button is in no layout, so it is placed by hand on each resize: half the side padding
    // from the right edge and centred in height. In a 340 pixel row it starts at 289, clear of the
    // text that ends at 270.
    m_remove->move(width() - kPadX / 2 - kRemove, (height() - kRemove) / 2);
}

void QueueEntryRow::paintEvent(QPaintEvent*)
{
    const HomeTheme& t = homeTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The inset keeps the current row's 1.5 pixel border, half of which lies outside the box, from
    // being cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_current) {
        // A copy, so the changed opacity does not reach the shared theme colour.
        QColor fill = t.primaryContainer;
        fill.setAlphaF(0.75f);
        p.setBrush(fill);
        p.setPen(QPen(t.primary, 1.5));
    } else {
        p.setBrush(QColor::fromRgba(0x14FFFFFFu));
        p.setPen(Qt::NoPen);
    }
    p.drawRoundedRect(box, kRowRadius, kRowRadius);

    p.setFont(iconFont(kIcon));
    p.setPen(m_current ? t.primary : t.onSurfaceVariant);
    const QRect iconRect(kPadX, (height() - kIcon) / 2, kIcon, kIcon);
    p.drawText(iconRect, Qt::AlignCenter, icons::text(m_current ? icons::playCircleFilled : icons::musicNote));

    // QRect::right() is the last pixel inside the rectangle, hence the + 1: 41 + 1 + 12 puts the
    // text at 54.
    const int x = iconRect.right() + 1 + kGap;
    const int w = textWidth(width());
    const QStringList titles = titleLines();
    const QStringList artists = artistLines();
    const int th = QFontMetrics(titleFont()).height();
    const int ah = QFontMetrics(artistFont()).height();
    // Height of the text block, used to centre it. The 2 pixels between title and artist must
    // match those in heightForWidth. An empty title takes no room here, so a lone artist line sits
    // in the middle.
    const int total = int(titles.size()) * th + (artists.isEmpty() ? 0 : 2 + int(artists.size()) * ah);
    int y = (height() - total) / 2;
    p.setFont(titleFont());
    p.setPen(t.onSurface);
    for (const QString& line : titles) {
        p.drawText(QRect(x, y, w, th), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += th;
    }
    if (!artists.isEmpty()) {
        y += 2;
        p.setFont(artistFont());
        p.setPen(t.onSurfaceVariant);
        for (const QString& line : artists) {
            p.drawText(QRect(x, y, w, ah), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += ah;
        }
    }
}

// ---- panel ----

QueuePanel::QueuePanel(bool portrait, QWidget* parent) : PanelSurface(portrait, parent)
{
    setObjectName(QStringLiteral("queuePanel"));
    applyHomeTheme(this);
    const HomeTheme& t = homeTheme();

    auto* title = new QLabel(QStringLiteral("Queue Songs"), this);
    title->setObjectName(QStringLiteral("queueTitle"));
    title->setFont(uiFont(21, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(t.onSurface)));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("queueCount"));
    m_count->setFont(uiFont(14, QFont::Medium));
    m_count->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(t.onSurfaceVariant)));

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("queuePanelClose"));
    close->setFont(uiFont(16, QFont::DemiBold));
    close->setFocusPolicy(Qt::NoFocus);
    close->setStyleSheet(closeButtonStyle());
    connect(close, &QPushButton::clicked, this, &QueuePanel::closeRequested);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(title);
    titles->addWidget(m_count);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addLayout(titles);
    header->addStretch();
    header->addWidget(close, 0, Qt::AlignTop);

    // Made without a parent, as are the rows' holder and the scroll area below: the stacked widget
    // and the scroll area take ownership when they are added.
    m_empty = new MessagePanel(icons::libraryMusic, QStringLiteral("No Selected Song"), QStringLiteral("Select songs first"));
    m_empty->setObjectName(QStringLiteral("queueEmpty"));

    m_rowsHolder = new QWidget;
    m_rowsHolder->setObjectName(QStringLiteral("queueRows"));
    m_rowsHolder->setAttribute(Qt::WA_NoSystemBackground);
    m_rowsHolder->setStyleSheet(QStringLiteral("QWidget#queueRows { background: transparent; }"));
    m_rowsLayout = new QVBoxLayout(m_rowsHolder);
    m_rowsLayout->setContentsMargins(0, 0, 4, 0);
    m_rowsLayout->setSpacing(8);
    // The stretch stays last and pushes the rows to the top; rebuildRows inserts in front of it.
    m_rowsLayout->addStretch();

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("queueList"));
    m_scroll->setWidget(m_rowsHolder);
    // The holder follows the viewport's width, so titles wrap to what is visible instead of
    // running out sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 2px 4px 0; }"
        "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 36px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
                                .arg(cssColor(QColor::fromRgba(0x66FFFFFFu))));
    // A finger drags the list; a tap still reaches the row's button at once.
    QScroller::grabGesture(m_scroll->viewport(), QScroller::LeftMouseButtonGesture);
    QScroller* scroller = QScroller::scroller(m_scroll->viewport());
    // The properties come as a copy, so the new delay takes effect only when they are set back.
    QScrollerProperties props = scroller->scrollerProperties();
    props.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0.0);
    scroller->setScrollerProperties(props);

    m_body = new QStackedWidget(this);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_scroll);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(portrait ? 20 : 22, 16, 14, 16);
    column->setSpacing(14);
    column->addLayout(header);
    column->addWidget(m_body, 1);

    // Comes last because it needs the count label, the rows' layout and both pages. It leaves a
    // new panel showing a count of 0 and the empty message.
    rebuildRows();
}

void QueuePanel::setQueue(const QList<HomeQueueEntry>& queue)
{
    // An equal queue leaves the rows alone, so repeated states do not disturb a row being pressed.
    if (m_built && queue == m_queue)
        return;
    m_queue = queue;
    rebuildRows();
}

QString QueuePanel::countLine() const { return QString::number(m_queue.size()) + QStringLiteral(" song(s) in queue"); }

QList<QueueEntryRow*> QueuePanel::rows() const
{
    // Children are listed in the order they were added, which is queue order. Rows already taken
    // out have no parent and are not found, even while they await deletion.
    return m_rowsHolder->findChildren<QueueEntryRow*>(QString(), Qt::FindDirectChildrenOnly);
}

bool QueuePanel::showsEmptyMessage() const { return m_body->currentWidget() == m_empty; }

void QueuePanel::rebuildRows()
{
    m_built = true;
    m_count->setText(countLine());
    // rows() returns a list of its own, so detaching rows does not upset the loop.
    for (QueueEntryRow* row : rows()) {
        m_rowsLayout->removeWidget(row);
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();  // it may be in the middle of its own click
    }
    for (qsizetype i = 0; i < m_queue.size(); ++i) {
        const HomeQueueEntry& entry = m_queue.at(i);
        auto* row = new QueueEntryRow(entry, i == 0, m_rowsHolder);
        // Copied for the lambda, because the reference points into m_queue and would not survive
        // the next setQueue.
        const qint64 id = entry.id;
        connect(row, &QueueEntryRow::removeRequested, this, [this, id] { emit removeEntryRequested(id); });
        // Only the stretch was left in the layout, so three rows take positions 0 to 2 and the
        // stretch moves to 3.
        m_rowsLayout->insertWidget(int(i), row);
    }
    // The cast gives both branches the common type QWidget*, as the two page classes are unrelated
    // to each other.
    m_body->setCurrentWidget(m_queue.isEmpty() ? static_cast<QWidget*>(m_empty) : m_scroll);
}

} // namespace melorun
