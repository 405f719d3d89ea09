/*
 * Builds the small visual parts of a screen: muted text, a loading spinner, a flat icon button, an
 * icon glyph that can be crossed out and a label that fits a path on two lines. The factory
 * functions return widgets owned by the parent passed in. The two painted classes draw themselves
 * from their stored members. In the path label, linesFor() decides the line breaks for both the
 * height given to the layout and the painting, so the two agree at a given width.
 */
#include "admin/sections/songs_widgets.h"

#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "base/errors.h"
#include "home/app_fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

namespace melorun {

namespace {

// A turning arc while something loads.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("loadingSpinner"));
        setFixedSize(40, 40);
        auto* t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this] {
            // A step of 30 degrees each 80 ms gives a full turn in 12 ticks, about 0.96 s. The
            // modulo keeps the angle between 0 and 330.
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
        // QPainter counts arcs in sixteenths of a degree, counter-clockwise when positive, so the
        // negated start angle makes the arc turn clockwise. The span of 270 degrees leaves a
        // quarter open to make the turning visible. The inset of 4 keeps the 4 pixel pen inside
        // the widget.
        p.drawArc(QRectF(rect()).adjusted(4, 4, -4, -4), -m_angle * 16, 270 * 16);
    }

private:
    int m_angle = 0;
};

} // namespace

// Rethrowing is how the type behind the exception_ptr is found. The pointer must hold an
// exception, because rethrowing a null one is undefined. A CommandError with an empty message gets
// the fallback too.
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

qint64 countOf(const QVariantMap& map, const char* key) { return map.value(QLatin1String(key)).toLongLong(); }

void setActionEnabled(AdminActionButton* button, bool enabled, std::function<void()> action)
{
    button->setEnabled(enabled);
    // Disabling replaces the former action with an empty function, so no earlier callback stays in
    // the button.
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

// ---- icon ----

IconGlyph::IconGlyph(char16_t icon, QColor color, bool crossed, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_color(std::move(color)), m_crossed(crossed)
{
    setFixedSize(32, 32);
}

void IconGlyph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, rect(), m_icon, m_color, 24);
    // The wide stroke in the card colour goes first and cuts a gap into the icon. The thin stroke
    // in the icon's colour then lies inside that gap; in the other order it would be covered.
    if (m_crossed) {
        p.setPen(QPen(adminColors::card, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 5), QPointF(27, 27));
        p.setPen(QPen(m_color, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 5), QPointF(27, 27));
    }
}

// ---- path label ----

ElidedPathLabel::ElidedPathLabel(const QString& path, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent), m_path(path), m_color(color)
{
    setFont(font);
    setToolTip(plainToolTip(path));
    // Ignored lets the layout make the label narrower than its path, which linesFor() then breaks
    // or shortens. The height must follow the width, since the path may need one line or two.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList ElidedPathLabel::linesFor(int width) const
{
    const QFontMetrics fm(font());
    width = std::max(width, 20);
    if (fm.horizontalAdvance(m_path) <= width)
        return {m_path};
    // The longest start that fits the first line.
    qsizetype head = 0;
    while (head < m_path.size() && fm.horizontalAdvance(m_path.left(head + 1)) <= width)
        ++head;
    // Even when no character fits, the first line takes one, so it is not empty.
    head = std::max<qsizetype>(head, 1);
    // Break after a folder separator when one is near the end of the first line.
    const qsizetype separator =
        std::max(m_path.lastIndexOf(QLatin1Char('/'), head - 1), m_path.lastIndexOf(QLatin1Char('\\'), head - 1));
    // The break moves back only if the separator lies in the second half of the line. With head
    // 20, a separator at index 14 gives head 15, while one at index 5 would waste too much of the
    // line and is passed over. Without a separator the index is -1 and head stays as it is.
    if (separator + 1 < head && separator >= head / 2)
        head = separator + 1;
    const QString rest = m_path.mid(head);
    if (fm.horizontalAdvance(rest) <= width)
        return {m_path.left(head), rest};
    // Too long for two lines: the second keeps the end, after an ellipsis.
    const QString ellipsis(QChar(0x2026));
    qsizetype tail = 0;
    while (tail < rest.size() && fm.horizontalAdvance(ellipsis + rest.right(tail + 1)) <= width)
        ++tail;
    return {m_path.left(head), ellipsis + rest.right(tail)};
}

int ElidedPathLabel::heightForWidth(int width) const
{
    return int(linesFor(width).size()) * QFontMetrics(font()).lineSpacing();
}

QSize ElidedPathLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(std::min(fm.horizontalAdvance(m_path), 400), heightForWidth(width() > 0 ? width() : 400));
}

QSize ElidedPathLabel::minimumSizeHint() const { return QSize(40, QFontMetrics(font()).lineSpacing()); }

void ElidedPathLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(m_color);
    const int line = fontMetrics().lineSpacing();
    int y = 0;
    for (const QString& text : linesFor(width())) {
        p.drawText(QRect(0, y, width(), line), Qt::AlignLeft | Qt::AlignVCenter, text);
        y += line;
    }
}

} // namespace melorun
