/*
 * Draws what lies over the player: the next song numbers, the transport buttons, a strip of queued
 * songs, and the lyrics or the score. PlayerOverlay::setInputs takes a HomeState and derives from
 * it which children show and with what content; placeChildren then lays them out by hand, since
 * the place of one depends on the size of another. Lyrics and score views are made when needed and
 * dropped afterwards, while the other three children are made once in the constructor. Button
 * clicks travel the other way, from TransportBar's signals through the overlay's own.
 */
#include "home/player_overlay.h"

#include <QTextDocument>

#include "home/app_fonts.h"
#include "home/circle_icon_button.h"
#include "home/fader.h"
#include "home/home_client.h"
#include "home/icons.h"
#include "home/score_display.h"
#include "songs/kar_lyrics_view.h"

#include <QGlyphRun>
#include <QHBoxLayout>
#include <QHash>
#include <QRawFont>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QScroller>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace melorun {

namespace {

// Whether the font draws its glyphs as colour images (emoji) rather than
// outlines. Asked once per family: the tables are large.
bool isColourFont(const QRawFont& font)
{
    static QHash<QString, bool> known;
    const QString family = font.familyName();
    const auto it = known.constFind(family);
    if (it != known.constEnd())
        return it.value();
    bool colour = false;
    // Any one of these tables marks a colour font. Table tags are four characters long, hence the
    // space in the last one.
    for (const char* table : {"CBDT", "sbix", "COLR", "SVG "})
        colour = colour || !font.fontTable(table).isEmpty();
    known.insert(family, colour);
    return colour;
}

const QString kNumberFamily = QStringLiteral("Riffic");

// Rounds to the nearest pixel: 15 at a scale of 1.5 is 22.5 and gives 23.
int scaled(int px, double scale) { return int(std::lround(px * scale)); }

} // namespace

// ---- upcoming numbers ----

UpcomingNumbers::UpcomingNumbers(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("upcomingNumbers"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

// Looks at the first count entries only. An entry without a number is left out but not replaced by
// a later one, so five entries with one unnumbered give four numbers.
QStringList UpcomingNumbers::numbersOf(const QList<HomeQueueEntry>& queue, int count)
{
    QStringList out;
    for (int i = 0; i < std::min<qsizetype>(count, queue.size()); ++i)
        if (!queue[i].song.songBookNumber.isEmpty())
            out.append(queue[i].song.songBookNumber);
    return out;
}

void UpcomingNumbers::setInputs(const QList<HomeQueueEntry>& queue, const QString& currentTitle, int count)
{
    const QStringList numbers = numbersOf(queue, count);
    if (numbers == m_numbers && currentTitle == m_title)
        return;
    m_numbers = numbers;
    m_title = currentTitle;
    rebuildTexts();
}

void UpcomingNumbers::setFontSize(double size)
{
    if (std::abs(size - m_fontSize) < 0.01)
        return;
    m_fontSize = size;
    rebuildTexts();
}

void UpcomingNumbers::rebuildTexts()
{
    m_texts.clear();
    LyricTextStyle style;
    style.family = kNumberFamily;
    style.size = m_fontSize;
    style.lineHeight = 1.1;
    for (const QString& n : m_numbers)
        m_texts.append(LyricText(n, style));
    updateGeometry();
    update();
}

QFont UpcomingNumbers::titleFont() const
{
    // Half the number size, held within 14 to 28: numbers of 22 give 11 and so 14, numbers of 48
    // give 24.
    return uiFont(int(std::clamp(m_fontSize * 0.5, 14.0, 28.0)), QFont::DemiBold);
}

// The one source of positions: heightForWidth, itemRects and paintEvent call it, so the measured
// height and the painted places agree. Nothing is kept between calls.
UpcomingNumbers::Placed UpcomingNumbers::place(double width) const
{
    Placed out;
    const double pad = m_fontSize * 0.09;  // half the outline
    const double rowHeight = m_fontSize * 1.1;
    double x = 0.0;
    double y = 0.0;
    for (const LyricText& t : m_texts) {
        // A number that does not fit starts a new row. The test for x > 0 lets the first number of
        // a row stay even when it is wider than the row, so no empty row arises. The outline on
        // both sides counts towards the width.
        if (x > 0.0 && x + t.width() + 2 * pad > width) {
            x = 0.0;
            y += rowHeight + gap() * 0.25;
        }
        out.numbers.append(QPointF(x + pad, y + pad));
        x += t.width() + gap();
    }
    // Without numbers the title starts at 0 with no gap above it; with neither, the height is 0.
    double bottom = m_texts.isEmpty() ? 0.0 : y + rowHeight + 2 * pad;
    if (!m_title.isEmpty()) {
        const double top = m_texts.isEmpty() ? 0.0 : bottom + gap() * 0.3;
        const QFontMetricsF fm(titleFont());
        out.title = QRectF(0.0, top, width, fm.height() + 4.0);
        bottom = out.title.bottom();
    }
    out.height = bottom;
    return out;
}

int UpcomingNumbers::heightForWidth(int width) const { return int(std::ceil(place(width).height)); }

// The number rectangles come first, in order, then the title's, narrowed to the text as elided
// rather than spanning the full row.
QList<QRectF> UpcomingNumbers::itemRects() const
{
    const Placed placed = place(width());
    QList<QRectF> out;
    for (int i = 0; i < m_texts.size(); ++i)
        out.append(QRectF(placed.numbers[i], QSizeF(m_texts[i].width(), m_texts[i].height())));
    if (!m_title.isEmpty()) {
        const QFontMetricsF fm(titleFont());
        const QString shown = fm.elidedText(m_title, Qt::ElideRight, placed.title.width() - 4.0);
        out.append(QRectF(placed.title.topLeft(), QSizeF(fm.horizontalAdvance(shown) + 4.0, placed.title.height())));
    }
    return out;
}

void UpcomingNumbers::paintEvent(QPaintEvent*)
{
    if (isBlank())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Placed placed = place(width());
    const QPen outline(Qt::black, m_fontSize * 0.18, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    for (int i = 0; i < m_texts.size(); ++i) {
        // The outline goes first: a pen of 0.18 of the size lies half outside the glyph edge, the
        // 0.09 that place() reserves, and the fill then covers its inner half. The first number
        // gets the head colour.
        m_texts[i].strokeGlyphs(p, outline, placed.numbers[i]);
        m_texts[i].fillGlyphs(p, QColor::fromRgba(i == 0 ? kHeadColor : kNextColor), placed.numbers[i]);
    }
    if (!m_title.isEmpty()) {
        // White on one line, with a dark rim so it reads over bright video.
        const QFont font = titleFont();
        const QFontMetricsF fm(font);
        // The 4 px taken off match the 2 px that the origin below leaves at the left, and as much
        // again at the right, for the rim.
        const QString shown = fm.elidedText(m_title, Qt::ElideRight, placed.title.width() - 4.0);
        // Glyph by glyph: a colour glyph (an emoji) has no outline to rim and
        // is drawn as it is; asking its font for outlines would blank it on
        // every screen that draws it afterwards.
        QTextLayout layout(shown, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        // Glyph positions are counted from the layout's top-left corner, so shifting them by this
        // origin is enough.
        const QPointF origin(2.0, placed.title.top() + 2.0);
        // One path gathers the outlines of the title's letters, so the rim is drawn in full before
        // the white fill and no letter's rim covers its neighbour.
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);  // overlapping letters stay filled
        QList<QGlyphRun> colourRuns;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            if (isColourFont(raw)) {
                colourRuns.append(run);
                continue;
            }
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < glyphs.size() && g < positions.size(); ++g)
                path.addPath(raw.pathForGlyph(glyphs.at(g)).translated(origin + positions.at(g)));
        }
        p.setPen(QPen(QColor(0, 0, 0, 190), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(path);
        for (const QGlyphRun& run : std::as_const(colourRuns))
            p.drawGlyphRun(origin, run);
    }
}

// ---- transport bar ----

TransportBar::TransportBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("transportBar"));
    m_skip = new CircleIconButton(icons::skipNext, kButton, this);
    m_skip->setObjectName(QStringLiteral("transportSkip"));
    m_search = new CircleIconButton(icons::search, kButton, this);
    m_search->setObjectName(QStringLiteral("transportSearch"));
    m_fullscreen = new CircleIconButton(icons::fullscreen, kButton, this);
    m_fullscreen->setObjectName(QStringLiteral("transportFullscreen"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    row->addWidget(m_skip);
    row->addWidget(m_search);
    row->addWidget(m_fullscreen);
    connect(m_skip, &QAbstractButton::clicked, this, &TransportBar::next);
    connect(m_search, &QAbstractButton::clicked, this, &TransportBar::openSelect);
    connect(m_fullscreen, &QAbstractButton::clicked, this, &TransportBar::toggleFullscreen);
    m_fader = new Fader(this, kFadeMs);
    adjustSize();
}

void TransportBar::setInputs(bool visible, bool fullscreen, bool skipEnabled)
{
    // A disabled button has no action: it neither clicks nor shows a press.
    m_skip->setEnabled(skipEnabled);
    m_fullscreen->setIcon(fullscreen ? icons::fullscreenExit : icons::fullscreen);
    m_fader->setShown(visible);
}

void TransportBar::setScale(double scale)
{
    // Sizes are worked out from the base constants, not from the present ones, so repeated scaling
    // does not add up rounding errors.
    for (CircleIconButton* b : {m_skip, m_search, m_fullscreen})
        b->setDiameter(scaled(kButton, scale));
    layout()->setSpacing(scaled(kSpacing, scale));
    adjustSize();
}

bool TransportBar::shown() const { return m_fader->shown(); }

// ---- queue strip ----

QueueStrip::QueueStrip(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("queueStrip"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row follows its chips through its layout: it is never sized by
    // hand, because a chip added while the strip is on screen is shown by Qt
    // only after the current event, and a size taken before that leaves it out.
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    // Only the chips show: the strip itself is clear over the video.
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    // Both scroll bars are off, so a queue longer than the strip is moved by dragging the strip
    // itself.
    QScroller::grabGesture(viewport(), QScroller::LeftMouseButtonGesture);
    m_row = new QWidget;
    m_row->setObjectName(QStringLiteral("queueStripRow"));
    m_row->setAutoFillBackground(false);
    m_row->setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The stretch keeps a short queue at the left and stays the last item: rebuild counts on that
    // when it clears the row and inserts chips.
    row->addStretch(1);
    setWidget(m_row);
}

int QueueStrip::stripHeight() const { return scaled(44, m_scale); }

void QueueStrip::setScale(double scale)
{
    if (std::abs(scale - m_scale) < 0.001)
        return;
    m_scale = scale;
    rebuild();
}

void QueueStrip::setQueue(const QList<HomeQueueEntry>& queue)
{
    if (queue == m_queue)
        return;
    m_queue = queue;
    rebuild();
}

QList<QWidget*> QueueStrip::chips() const
{
    QList<QWidget*> out;
    for (QObject* o : m_row->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->objectName() == QLatin1String("queueChip"))
            out.append(w);
    return out;
}

void QueueStrip::rebuild()
{
    auto* row = static_cast<QHBoxLayout*>(m_row->layout());
    // Everything but the closing stretch goes.
    while (row->count() > 1) {
        QLayoutItem* item = row->takeAt(0);
        // The layout item does not own its widget, so both are deleted. The widget goes at once
        // rather than later, so chips() finds no old chip among the children.
        delete item->widget();
        delete item;
    }
    const int h = stripHeight();
    const QFont titleFont = uiFont(scaled(15, m_scale), QFont::DemiBold);
    const QFontMetrics fm(titleFont);
    for (const HomeQueueEntry& e : m_queue) {
        auto* chip = new QFrame(m_row);
        chip->setObjectName(QStringLiteral("queueChip"));
        chip->setFixedHeight(h);
        // A long queue scrolls; its chips never squeeze.
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        chip->setStyleSheet(QStringLiteral("QFrame#queueChip { background: rgba(10, 23, 38, 225);"
                                           " border: 1px solid rgba(255, 255, 255, 45); border-radius: %1px; }"
                                           "QLabel { color: white; background: transparent; }")
                                .arg(h / 2));
        auto* icon = new QLabel(icons::text(icons::musicNote), chip);
        icon->setFont(iconFont(scaled(20, m_scale)));
        auto* title = new QLabel(fm.elidedText(e.song.title, Qt::ElideRight, scaled(kTitleMaxWidth, m_scale)), chip);
        title->setObjectName(QStringLiteral("queueChipTitle"));
        // Song titles come from file names and the server: shown as written.
        title->setTextFormat(Qt::PlainText);
        title->setFont(titleFont);
        // The tooltip holds the whole title, which the label may have cut. Escaping keeps a title
        // with markup characters from being read as rich text.
        title->setToolTip(Qt::convertFromPlainText(e.song.title));
        auto* layout = new QHBoxLayout(chip);
        layout->setContentsMargins(scaled(12, m_scale), 0, scaled(16, m_scale), 0);
        layout->setSpacing(scaled(6, m_scale));
        layout->addWidget(icon);
        layout->addWidget(title);
        // Inserted before the closing stretch: in a cleared row the count is 1, so the first chip
        // goes to index 0 and the next to 1.
        row->insertWidget(row->count() - 1, chip);
    }
}

// ---- overlay ----

PlayerOverlay::PlayerOverlay(HomeClient& client, QWidget* parent) : QWidget(parent), m_client(client)
{
    setObjectName(QStringLiteral("playerOverlay"));
    // Qt fills no background here, so the picture beneath stays visible between the children.
    setAttribute(Qt::WA_NoSystemBackground);
    m_upcoming = new UpcomingNumbers(this);
    m_transport = new TransportBar(this);
    m_strip = new QueueStrip(this);
    m_strip->hide();
    connect(m_transport, &TransportBar::next, this, &PlayerOverlay::next);
    connect(m_transport, &TransportBar::openSelect, this, &PlayerOverlay::openSelect);
    connect(m_transport, &TransportBar::toggleFullscreen, this, &PlayerOverlay::toggleFullscreen);
}

// In standby a skip needs a queued song to go to; in the other modes it stays enabled even when
// the queue is empty.
bool PlayerOverlay::skipEnabled(const HomeState& state)
{
    return state.playerMode == PlayerMode::standby ? !state.queue.isEmpty() : true;
}

bool PlayerOverlay::lyricsShown(const HomeState& state)
{
    return state.playerMode == PlayerMode::song && !state.currentIsVideo;
}

bool PlayerOverlay::scoreShown(const HomeState& state)
{
    return state.playerMode == PlayerMode::score && state.scoreValue.has_value();
}

void PlayerOverlay::setInputs(const HomeState& state, bool overlaysShown, bool controlsVisible)
{
    updateLyrics(lyricsShown(state));
    updateScore(state);

    // Passed in before isBlank is asked, so the answer is about the new contents. The first five
    // queue entries are looked at.
    m_upcoming->setInputs(state.queue, state.currentTitle, 5);
    m_upcoming->setVisible(overlaysShown && !m_upcoming->isBlank());
    // Out of the overlay, the bar is not merely faded: it is gone.
    m_transport->setInputs(overlaysShown && controlsVisible, state.isFullscreen, skipEnabled(state));
    const bool strip = overlaysShown && state.isFullscreen && !state.queue.isEmpty() && controlsVisible;
    // A strip that stays hidden is not rebuilt; it gets the current queue when it next shows.
    if (strip)
        m_strip->setQueue(state.queue);
    m_strip->setVisible(strip);
    placeChildren();
}

void PlayerOverlay::setScale(double scale)
{
    if (std::abs(scale - m_scale) < 0.001)
        return;
    m_scale = scale;
    m_transport->setScale(scale);
    m_strip->setScale(scale);
    placeChildren();
}

void PlayerOverlay::setTopRightReserve(int width)
{
    if (width == m_reserve)
        return;
    m_reserve = width;
    placeChildren();
}

void PlayerOverlay::updateLyrics(bool shown)
{
    // m_lyrics is set exactly while lyrics are shown, so comparing the two tells whether anything
    // must change.
    if (shown == !m_lyrics.isNull())
        return;
    if (!shown) {
        // A fresh view, with a fresh painter, next time.
        m_lyrics->hide();
        // Deletion waits for the event loop, so the view is hidden first and vanishes at once;
        // clearing the pointer lets a new one be made straight away.
        m_lyrics->deleteLater();
        m_lyrics = nullptr;
        return;
    }
    m_lyrics = new KarLyricsView(this);
    m_lyrics->setObjectName(QStringLiteral("karLyricsView"));
    m_lyrics->setClock(&m_client.clock());
    m_lyrics->setStyle(m_client.style());
    m_lyrics->setSong(m_client.karSong());
    // The lambdas hold their own pointer because m_lyrics may be null or point to a newer view
    // while this one awaits deletion. With view as the context object, the connections end with
    // it.
    KarLyricsView* view = m_lyrics;
    connect(&m_client, &HomeClient::styleChanged, view, [this, view] { view->setStyle(m_client.style()); });
    connect(&m_client, &HomeClient::karSongChanged, view, [this, view] { view->setSong(m_client.karSong()); });
    m_lyrics->setGeometry(rect());
    m_lyrics->lower();
    m_lyrics->show();
}

void PlayerOverlay::updateScore(const HomeState& state)
{
    // The score is compared below only when this is true: the order of the conditions keeps
    // scoreValue from being read while it is empty.
    const bool shown = scoreShown(state);
    const QColor color = QColor::fromRgba(state.karStyle.score);
    // The same score in the same colour stays as it is; another one counts up anew.
    if (m_score && (!shown || m_score->score() != *state.scoreValue || m_score->color() != color)) {
        m_score->hide();
        m_score->deleteLater();
        m_score = nullptr;
    }
    if (!shown || m_score)
        return;
    m_score = new ScoreDisplay(*state.scoreValue, color, this);
    m_score->setGeometry(rect());
    m_score->show();
}

void PlayerOverlay::resizeEvent(QResizeEvent* event)
{
    placeChildren();
    QWidget::resizeEvent(event);
}

// The order matters: the bar is sized and placed first, since its left edge decides where the
// numbers go, and the font size is set before heightForWidth is asked. The raises at the end leave
// the lyrics lowest, then the score, the numbers, the bar and, on top, the strip.
void PlayerOverlay::placeChildren()
{
    const int w = width();
    const int h = height();
    const int m = scaled(16, m_scale);
    if (m_lyrics)
        m_lyrics->setGeometry(rect());
    if (m_score) {
        m_score->setGeometry(rect());
        m_score->raise();
    }

    // The transport bar: centred, but clear of the toolbar's corner.
    m_transport->adjustSize();
    const QSize t = m_transport->size();
    // In a window 1280 px wide a 200 px bar is centred at 540; a reserve of 600 moves it to 480.
    // The left margin is applied last, so in a narrow window it wins over the reserve.
    int tx = (w - t.width()) / 2;
    if (m_reserve > 0)
        tx = std::min(tx, w - m_reserve - t.width());
    tx = std::max(tx, m);
    const int ty = scaled(12, m_scale);
    m_transport->move(tx, ty);

    // The numbers: the top-left corner beside the bar when there is room,
    // else the whole width under the bar's row.
    m_upcoming->setFontSize(std::clamp(h / 20.0, 22.0, 48.0));
    // One margin at the left and one before the bar: with tx = 540 and m = 16 there are 508 px,
    // more than the 200 needed at a scale of 1.
    const int besideWidth = tx - 2 * m;
    QRect numbers;
    if (besideWidth >= scaled(200, m_scale)) {
        numbers = QRect(m, m, besideWidth, m_upcoming->heightForWidth(besideWidth));
    } else {
        const int width = std::max(0, w - 2 * m);
        numbers = QRect(m, ty + t.height() + m / 2, width, m_upcoming->heightForWidth(width));
    }
    m_upcoming->setGeometry(numbers);

    const int sh = m_strip->stripHeight();
    m_strip->setGeometry(m, h - m - sh, std::max(0, w - 2 * m), sh);

    m_upcoming->raise();
    m_transport->raise();
    m_strip->raise();
}

} // namespace melorun
