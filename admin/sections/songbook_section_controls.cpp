/*
 * Custom-painted choice widgets and a digits-only limit for line edits. A ColorPaletteRow lays its
 * circles out in a wrapping FlowLayout and reports a click through chosen, but the ring moves only
 * when setCurrent is called, so the owner has to answer the signal. A SegmentedChoice works the
 * other way: a click first updates m_selected and the checked buttons, then emits chosen if the
 * choice changed. The setters on both emit nothing, so code can set a state without triggering its
 * own handlers.
 */
#include "admin/sections/songbook_section_controls.h"

#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "home/app_fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

namespace melorun {

void makePageNumberField(QLineEdit* edit)
{
    // The lower bound of 0 keeps an empty field acceptable, so the number can be cleared while
    // editing. The edit is the validator's parent and deletes it.
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kPageNumberDigits)), edit));
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
}

// The entries carry full alpha (0xFF), and setCurrent compares all 32 bits. A stored colour with
// the same RGB but another alpha would therefore ring no circle.
const QList<quint32> kSongbookPaletteA{0xFF1D4ED8, 0xFF1F3A5F, 0xFF111827, 0xFFB91C1C, 0xFF15803D,
                                       0xFF6D28D9, 0xFFC2410C, 0xFF0F766E, 0xFF475569, 0xFFBE185D};
const QList<quint32> kSongbookPaletteB{0xFFFFFFFF, 0xFF111827, 0xFFFDE68A, 0xFFBFDBFE};
const QList<quint32> kSongbookPaletteC{0xFFDDF0DC, 0xFFDCE8FF, 0xFFFDE9D9, 0xFFEEF2F7, 0xFFFFF7CC,
                                       0xFFF3E8FF, 0xFFFFE4E6, 0xFFE0F2F1, 0xFFFFFFFF, 0xFFE5E7EB};

namespace {

const QColor kRingSelected{0xFF2563EBu};
const QColor kRingPlain{0xFFCBD5E1u};
const QColor kSegmentTrack{0xFFF1F5F9u};

// Children placed left to right and wrapped onto further lines.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int spacing) : QLayout(parent), m_spacing(spacing) { setContentsMargins(0, 0, 0, 0); }
    ~FlowLayout() override
    {
        // takeAt returns null once the list is empty, which ends the loop. Deleting an item frees
        // the layout's wrapper only; the widgets belong to their parent.
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem* item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        // The layout contract asks for null past the end, while QList::takeAt needs a valid index,
        // so the range is checked first.
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the same placement code, so the height asked for and the height used by
    // setGeometry agree for a given width.
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        place(rect, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override
    {
        // The minimum is the widest and the tallest child, enough for one child per line. The
        // height of several lines comes from heightForWidth.
        QSize size;
        for (QLayoutItem* item : m_items)
            size = size.expandedTo(item->minimumSize());
        return size;
    }

private:
    // Walks the children once, wrapping as it goes, and returns the height used; children move
    // only when apply is true. With no children the result is 0.
    int place(const QRect& rect, bool apply) const
    {
        int x = rect.x();
        int y = rect.y();
        int lineHeight = 0;
        for (QLayoutItem* item : m_items) {
            const QSize hint = item->sizeHint();
            // The first test keeps a child wider than the whole line from wrapping forever onto
            // empty lines. QRect::right() is x + width - 1, hence the + 1. With width 100,
            // 30-pixel children and spacing 8, x runs 0, 38, 76; 76 + 30 passes 100, so the third
            // child goes to y = 38 and the height is 68.
            if (x > rect.x() && x + hint.width() > rect.right() + 1) {
                x = rect.x();
                y += lineHeight + m_spacing;
                lineHeight = 0;
            }
            if (apply)
                item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + m_spacing;
            lineHeight = std::max(lineHeight, hint.height());
        }
        return y + lineHeight - rect.y();
    }

    QList<QLayoutItem*> m_items;
    int m_spacing;
};

// One segment of a SegmentedChoice: blue with white text when selected.
class SegmentButton : public QAbstractButton {
public:
    SegmentButton(const QString& label, char16_t icon, QWidget* parent) : QAbstractButton(parent), m_icon(icon)
    {
        setText(label);
        // Checkable but in no button group: SegmentedChoice is what keeps a single segment
        // checked.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // Must use the same font and icon allowance as paintEvent. A 60-pixel label with an icon
        // asks for 60 + 32 + 28 = 120 pixels.
        const int textWidth = QFontMetrics(uiFont(15, QFont::DemiBold)).horizontalAdvance(text());
        return QSize(textWidth + 32 + (m_icon ? 28 : 0), 42);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fg = adminColors::text;
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(isEnabled() ? adminColors::brand : adminColors::disabled);
            p.drawRoundedRect(QRectF(rect()), 10, 10);
            fg = Qt::white;
        } else if (!isEnabled()) {
            fg = adminColors::disabledText;
        }
        const QFont font = uiFont(15, QFont::DemiBold);
        // Icon and label are centred as one block; the 28 is a 20-pixel icon and an 8-pixel gap.
        // At width 120 with a 60-pixel label, the block is 88 wide, the icon starts at 16 and the
        // text at 44.
        const int textWidth = std::min(width() - 16, QFontMetrics(font).horizontalAdvance(text()));
        const int total = textWidth + (m_icon ? 28 : 0);
        int x = (width() - total) / 2;
        if (m_icon) {
            paintIcon(p, QRectF(x, 0, 20, height()), m_icon, fg, 20);
            x += 28;
        }
        p.setFont(font);
        p.setPen(fg);
        p.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    char16_t m_icon;
};

// The grey track behind the segments.
class SegmentTrack : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(adminColors::cardBorder, 1));
        p.setBrush(kSegmentTrack);
        // A 1-pixel pen is centred on the path, so the half-pixel inset keeps the border inside
        // the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
    }
};

} // namespace

// ---- colour rows ----

ColorCircle::ColorCircle(quint32 argb, QWidget* parent) : QAbstractButton(parent), m_argb(argb)
{
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
    // The mask drops the alpha and the zero fill keeps six digits, so 0xFF15803D reads "#15803D".
    setToolTip(QStringLiteral("#%1").arg(argb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper());
}

void ColorCircle::setRinged(bool ringed)
{
    if (m_ringed == ringed)
        return;
    m_ringed = ringed;
    update();
}

void ColorCircle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double ring = m_ringed ? 3.0 : 1.0;
    p.setPen(QPen(m_ringed ? kRingSelected : kRingPlain, ring));
    // fromRgb ignores the alpha byte, so the circle is painted opaque whatever m_argb holds.
    p.setBrush(QColor::fromRgb(m_argb));
    // Half the pen width, so the thicker ring grows inwards and is not cut off at the widget's
    // edge.
    const double inset = ring / 2;
    p.drawEllipse(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}

ColorPaletteRow::ColorPaletteRow(const QString& label, const QList<quint32>& palette, quint32 current,
                                 QWidget* parent)
    : QWidget(parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    m_label = adminLabel(label, uiFont(13, QFont::DemiBold), adminColors::text, this);
    col->addWidget(m_label);
    auto* holder = new QWidget(this);
    auto* flow = new FlowLayout(holder, 8);
    for (quint32 argb : palette) {
        auto* circle = new ColorCircle(argb, holder);
        flow->addWidget(circle);
        m_circles.append(circle);
        // Only reports the click; the ring stays where it is until setCurrent is called.
        connect(circle, &QAbstractButton::clicked, this, [this, argb] { emit chosen(argb); });
    }
    col->addWidget(holder);
    setCurrent(current);
}

void ColorPaletteRow::setLabel(const QString& label) { m_label->setText(label); }

QString ColorPaletteRow::label() const { return m_label->text(); }

void ColorPaletteRow::setCurrent(quint32 argb)
{
    // Visits each circle, so the old ring is cleared in the same pass; a colour not in the palette
    // leaves none ringed.
    for (ColorCircle* c : m_circles)
        c->setRinged(c->argb() == argb);
}

int ColorPaletteRow::ringedIndex() const
{
    for (int i = 0; i < m_circles.size(); ++i)
        if (m_circles[i]->isRinged())
            return i;
    return -1;
}

// ---- segmented choice ----

SegmentedChoice::SegmentedChoice(const QList<Option>& options, int selected, QWidget* parent)
    : QWidget(parent), m_selected(selected)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* track = new SegmentTrack(this);
    auto* row = new QHBoxLayout(track);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    for (int i = 0; i < options.size(); ++i) {
        auto* b = new SegmentButton(options[i].label, options[i].icon, track);
        b->setChecked(i == selected);
        connect(b, &QAbstractButton::clicked, this, [this, i] {
            // Compared before setSelected, which overwrites m_selected. Qt has already toggled the
            // checkable button by the time clicked arrives, so setSelected must run even when
            // nothing changed.
            const bool changed = i != m_selected;
            setSelected(i); // a tap on the selected segment keeps it selected
            if (changed)
                emit chosen(i);
        });
        row->addWidget(b, 1);
        m_segments.append(b);
    }
    outer->addWidget(track);
}

// setChecked does not emit clicked, so this cannot re-enter the click handler. An index outside
// the strip is stored and leaves no segment checked.
void SegmentedChoice::setSelected(int index)
{
    m_selected = index;
    for (int i = 0; i < m_segments.size(); ++i)
        m_segments[i]->setChecked(i == index);
}

void SegmentedChoice::setLabel(int index, const QString& label)
{
    // value() gives null for an index out of range, so such a call changes nothing.
    if (QAbstractButton* b = m_segments.value(index)) {
        b->setText(label);
        b->updateGeometry();
    }
}

} // namespace melorun
