/*
 * Draws a heading, a six-place number and a match line as outlined glyph paths over whatever lies
 * behind the widget. Given a screen state, follow() listens to the screen and to the song list and
 * recomputes the match when the number or the list has changed; setNumber() stores the resulting
 * texts and asks for a repaint. Painting works in the unscaled coordinates of naturalSize() and
 * lets the painter shrink them, so both must add up the same heights, gaps and margins.
 */
#include "home/number_display.h"

#include "home/home_client.h"
#include "home/home_screen_state.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace melorun {

namespace {

// Font sizes in pixels before scaling.
constexpr double kHeadingSize = 44;
constexpr double kNumberSize = 150;
constexpr double kMatchSize = 40;
constexpr double kGap = 10;
// Room for the outline around the glyphs.
constexpr double kMargin = kNumberSize * 0.08 + 4;

QFont displayFont(double pixelSize)
{
    QFont f(QStringLiteral("Riffic"));
    f.setPixelSize(int(pixelSize));
    return f;
}

// Draws text outlined with its baseline-left at (x, baseline): a black
// round-joined stroke of 0.16 of the font size, then the fill over it.
void outlinedText(QPainter& p, const QFont& font, double x, double baseline, const QString& text, const QColor& fill)
{
    QPainterPath path;
    // Glyphs that touch must not cut holes into each other.
    path.setFillRule(Qt::WindingFill);
    path.addText(QPointF(x, baseline), font, text);
    // The pen is centred on the glyph edge, so half its width falls outside: at size 150 it is 24
    // wide and reaches out by 12, which kMargin (16) has room for. The inner half is covered by
    // the fill, which is why the stroke comes first.
    QPen pen(Qt::black, 0.16 * font.pixelSize(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.strokePath(path, pen);
    p.fillPath(path, fill);
}

} // namespace

NumberDisplay::NumberDisplay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("numberDisplay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The widget paints only its texts, and what is behind it stays visible.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

NumberDisplay::NumberDisplay(HomeScreenState& screen, QWidget* parent) : NumberDisplay(parent)
{
    m_screen = &screen;
    connect(&screen.client(), &HomeClient::songsChanged, this, &NumberDisplay::follow);
    connect(&screen, &HomeScreenState::changed, this, &NumberDisplay::follow);
    // Remembering the revision and the number shown here lets follow() skip signals that change
    // neither.
    m_followedSongs = screen.client().songsRevision();
    setNumber(screen.fields().typedNumber, bestMatch(screen.client().songs(), screen.fields().typedNumber));
    m_followedNumber = screen.fields().typedNumber;
}

void NumberDisplay::follow()
{
    // Null for a display built without a screen, and again once the screen is destroyed.
    if (!m_screen)
        return;
    // The screen's fields change for many reasons; match only when the
    // number or the song list did.
    const QString& typed = m_screen->fields().typedNumber;
    const HomeClient& client = m_screen->client();
    if (typed == m_followedNumber && client.songsRevision() == m_followedSongs)
        return;
    // Both are recorded together with the match they led to; leaving one out would repeat the
    // search at every signal or miss a change.
    m_followedNumber = typed;
    m_followedSongs = client.songsRevision();
    setNumber(typed, bestMatch(client.songs(), typed));
}

void NumberDisplay::setCentred(bool centred)
{
    if (centred == m_centred)
        return;
    m_centred = centred;
    update();
}

void NumberDisplay::setNumber(const QString& typed, const std::optional<SongSummary>& match)
{
    // fill() subtracts this length from six, so the digits must never be longer than that. The
    // match line below is still worked out from the whole typed text.
    m_digits = typed.left(kTypedNumberLength);
    m_matchLine = matchLine(typed, match);
    m_hasMatch = match.has_value();
    update();
}

QString NumberDisplay::matchLine(const QString& typed, const std::optional<SongSummary>& match)
{
    if (typed.isEmpty())
        return QString();
    if (!match)
        return QStringLiteral("No match");
    // Takes off a song number at the start, with or without a hyphen: "123456 - Blue Sky" by "Ann"
    // becomes "Blue Sky - Ann". A title such as "1999 Nights" stays whole, because six digits in a
    // row are required.
    static const QRegularExpression prefix(QStringLiteral("^\\s*\\d{6}\\s*-?\\s*"));
    QString title = match->title;
    title.remove(prefix);
    title = title.trimmed();
    if (!match->artist.isEmpty())
        title += QStringLiteral(" - ") + match->artist;
    return title;
}

// The number is measured as six zeros whatever is typed, so typing does not change its share of
// the width. A match line adds its height and a gap, and widens the drawing only up to the limit
// at which painting cuts it.
QSize NumberDisplay::naturalSize() const
{
    const QFontMetricsF heading(displayFont(kHeadingSize));
    const QFontMetricsF number(displayFont(kNumberSize));
    const QFontMetricsF match(displayFont(kMatchSize));
    double w = std::max(heading.horizontalAdvance(QStringLiteral("SELECT A SONG")),
                        number.horizontalAdvance(QStringLiteral("000000")));
    double h = heading.height() + kGap + number.height();
    if (!m_matchLine.isEmpty()) {
        w = std::max(w, std::min<double>(match.horizontalAdvance(m_matchLine), kMatchLineMaxWidth));
        h += kGap + match.height();
    }
    return QSize(int(std::ceil(w + 2 * kMargin)), int(std::ceil(h + 2 * kMargin)));
}

void NumberDisplay::paintEvent(QPaintEvent*)
{
    const QSize natural = naturalSize();
    if (natural.isEmpty() || width() <= 0 || height() <= 0)
        return;
    // Never enlarges. A drawing of 800 by 400 in a widget of 400 by 300 gives the smallest of 1,
    // 0.5 and 0.75, so it is drawn at half size.
    const double scale = std::min({1.0, double(width()) / natural.width(), double(height()) / natural.height()});

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double freeHeight = height() - natural.height() * scale;
    // Done before scaling, so the offsets are in widget pixels. With 200 pixels of height to spare
    // the drawing starts at 100 when centred and at 50 otherwise.
    p.translate((width() - natural.width() * scale) / 2, m_centred ? freeHeight / 2 : freeHeight / 4);
    p.scale(scale, scale);

    const double centre = natural.width() / 2.0;
    double top = kMargin;

    const QFont headingFont = displayFont(kHeadingSize);
    const QFontMetricsF heading(headingFont);
    const QString headingText = QStringLiteral("SELECT A SONG");
    outlinedText(p, headingFont, centre - heading.horizontalAdvance(headingText) / 2, top + heading.ascent(),
                 headingText, Qt::white);
    top += heading.height() + kGap;

    // Six places: the typed digits, then faint zeros; the line keeps the
    // width of six digits whatever is typed.
    const QFont numberFont = displayFont(kNumberSize);
    const QFontMetricsF number(numberFont);
    // Digits and zeros are measured as one string to find the left edge; each part is then drawn
    // from its own place within it.
    const QString whole = m_digits + fill();
    const double x = centre - number.horizontalAdvance(whole) / 2;
    const double baseline = top + number.ascent();
    if (!fill().isEmpty()) {
        // The zeros are drawn whole (outline and fill) into a layer that is
        // then laid on faintly, so the outline does not show through the fill.
        const double zerosX = x + number.horizontalAdvance(m_digits);
        // The full pen width, 24 pixels, though the outline reaches only 12 beyond the glyphs;
        // this keeps it clear of the layer's edges.
        const double pad = 0.16 * kNumberSize;
        const QRectF area(zerosX - pad, top - pad, number.horizontalAdvance(fill()) + 2 * pad, number.height() + 2 * pad);
        const qreal dpr = devicePixelRatioF();
        // Sized in device pixels so the zeros stay sharp on dense screens, with one extra pixel
        // against rounding down. A new QImage holds undefined pixels until it is filled.
        QImage layer((area.size() * dpr).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(dpr);
        layer.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the layer is drawn from. Positions are
            // shifted by the area's corner, since the layer starts at its own zero.
            QPainter lp(&layer);
            lp.setRenderHint(QPainter::Antialiasing);
            outlinedText(lp, numberFont, zerosX - area.left(), baseline - area.top(), fill(), Qt::white);
        }
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(kFillOpacity);
        p.drawImage(area.topLeft(), layer);
        // Without this the typed digits and the match line would come out faint as well.
        p.setOpacity(1.0);
    }
    // The typed digits lie over the zeros' outline.
    if (!m_digits.isEmpty())
        outlinedText(p, numberFont, x, baseline, m_digits, Qt::white);
    top += number.height();

    if (!m_matchLine.isEmpty()) {
        top += kGap;
        const QFont matchFont = displayFont(kMatchSize);
        const QFontMetricsF match(matchFont);
        // Cut before it is measured, so that the shortened text is what gets centred.
        const QString line = match.elidedText(m_matchLine, Qt::ElideRight, kMatchLineMaxWidth);
        outlinedText(p, matchFont, centre - match.horizontalAdvance(line) / 2, top + match.ascent(), line,
                     m_hasMatch ? matchColor() : noMatchColor());
    }
}

} // namespace melorun
