/*
 * Keeps one painter matched to the song, time source, style and size, and repaints it from a timer
 * while the view is visible. An accepted change of any of these goes through rebuild(), which
 * replaces the painter or shows the error label instead, then has updateTicker() start or stop the
 * timer. A tick only asks for a repaint; the painter holds the position function itself, so no
 * song time is stored here.
 */
#include "songs/kar_lyrics_view.h"

#include "base/clock.h"
#include "songs/kar_clock.h"
#include "songs/lyric_painter.h"
#include "songs/lyric_text.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

#include <cmath>

namespace melorun {

// ---- error line ----

KarErrorText::KarErrorText(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(Qt::black);
    shadow->setBlurRadius(6.0);
    // Without an offset the blur spreads evenly around the letters as a dark halo.
    shadow->setOffset(0.0, 0.0);
    setGraphicsEffect(shadow);
}

void KarErrorText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void KarErrorText::paintEvent(QPaintEvent*)
{
    if (m_text.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(lyricFont(QStringLiteral("Riffic"), 22.0));
    p.setPen(QColor::fromRgba(0xFFFFB4B4));
    p.drawText(rect(), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, m_text);
}

// ---- the view ----

KarLyricsView::KarLyricsView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    m_ticker = currentClock().createTimer(this);
    connect(m_ticker, &ClockTimer::timeout, this, &KarLyricsView::tick);
}

KarLyricsView::~KarLyricsView() = default;

void KarLyricsView::setPositionSource(PositionSource source)
{
    m_position = std::move(source);
    rebuild();
}

void KarLyricsView::setClock(const KarClock* clock)
{
    // A null clock becomes an empty function, because the lambda below would dereference it when
    // called.
    if (!clock) {
        setPositionSource({});
        return;
    }
    setPositionSource([clock] { return clock->positionMs(); });
}

void KarLyricsView::setStyle(const KarStyle& style)
{
    if (style == m_style)
        return;
    m_style = style;
    rebuild();
}

void KarLyricsView::setSong(std::shared_ptr<const KarSong> song)
{
    m_song = std::move(song);
    rebuild();
}

bool KarLyricsView::isTicking() const
{
    return m_ticker->isActive();
}

void KarLyricsView::rebuild()
{
    std::unique_ptr<LyricPainter> next;
    const bool showError = m_song && !m_song->error.isEmpty();
    if (showError) {
        if (!m_errorText) {
            m_errorText = new KarErrorText(QString(), this);
            // resizeEvent() only reaches a label that already exists, so a new one takes its size
            // here.
            m_errorText->setGeometry(rect());
        }
        m_errorText->setText(m_song->error);
        m_errorText->show();
    } else {
        if (m_errorText)
            m_errorText->hide();
        if (m_song)
            next = std::make_unique<LyricPainter>(m_song, m_position, m_style, karFontSize(QSizeF(size()), m_style));
    }
    // With an error or no song next is null, which removes the old painter and lets updateTicker()
    // stop the timer.
    m_painter = std::move(next);
    m_painterSize = size();
    updateTicker();
    update();
}

void KarLyricsView::updateTicker()
{
    const bool wanted = m_painter && isVisible();
    if (wanted && !m_ticker->isActive())
        m_ticker->start(frameIntervalMs());
    else if (!wanted && m_ticker->isActive())
        m_ticker->stop();
}

qint64 KarLyricsView::frameIntervalMs() const
{
    const QScreen* s = screen();
    const double rate = s && s->refreshRate() > 1.0 ? s->refreshRate() : 60.0;
    // Rounded down to whole milliseconds: 60 Hz gives 16.67, so 16. The minimum of 1 matters above
    // 1000 Hz, where the result would be 0.
    return std::max<qint64>(1, qint64(std::floor(1000.0 / rate)));
}

void KarLyricsView::tick()
{
    ++m_repaintCount;
    update();
}

void KarLyricsView::paintEvent(QPaintEvent*)
{
    if (!m_painter)
        return;
    // A size change not yet seen (made while hidden) needs layouts for the new size.
    if (m_painterSize != size())
        rebuild();
    // The painter is still set after a rebuild: it existed because the song has no error, and that
    // song is unchanged.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_painter->paint(p, QSizeF(size()));
}

void KarLyricsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_errorText)
        m_errorText->setGeometry(rect());
    // The layouts depend on the size: a new painter with empty caches.
    if (m_painter)
        rebuild();
}

void KarLyricsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTicker();
}

void KarLyricsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Qt clears the visible state before it delivers the hide event, so the timer stops here.
    updateTicker();
}

} // namespace melorun
