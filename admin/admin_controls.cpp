/*
 * Supplies the admin console's widgets: labels, status pills, sliders, cards, buttons, text
 * fields, switches, tabs and a confirmation dialog. Most are painted by hand in the adminColors
 * palette and report user actions through signals or a callback, leaving it to the owner to store
 * the new value. A wheel guard, installed once per root widget, filters events of the whole
 * application so that scrolling a page does not alter the value controls on it. The guard and
 * AdminSlider share one rule, wheelChangesControl(), which reads a property that noteFocus() keeps
 * on each control. The confirmation dialog is a coroutine that resumes with the operator's choice.
 */
#include "admin/admin_controls.h"

#include "admin/admin_theme.h"
#include "home/animations.h"
#include "home/app_fonts.h"
#include "home/dialogs.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace melorun {

// The format is set to plain text before the text itself, so that a song or file name containing
// markup is shown letter for letter. The colour goes into the palette, which leaves a style sheet
// set later, as in setAdminPill(), free to override it.
QLabel* adminLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool wordWrap)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    l->setWordWrap(wordWrap);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QLabel* adminPill(const QString& text, const QColor& status, QWidget* parent)
{
    // Created empty because setAdminPill() sets the text and the style. Going through the same
    // function for the first look and for later changes keeps the two alike.
    auto* l = adminLabel(QString(), uiFont(13, QFont::DemiBold), pillText(status), parent);
    l->setObjectName(QStringLiteral("statusPill"));
    setAdminPill(l, text, status);
    return l;
}

void setAdminPill(QLabel* pill, const QString& text, const QColor& status)
{
    pill->setText(text);
    // The text colour is repeated here since the style sheet wins over the palette adminLabel()
    // filled in. Without it a pill whose status changes would keep the colour of its first status.
    // QColor::name() gives #rrggbb, so an alpha value would be lost.
    pill->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 12px; padding: 4px 12px; }")
                            .arg(pillText(status).name(), pillFill(status).name()));
}

// Empty text must stay empty, because Qt shows no tooltip for an empty string but would show one
// for an empty paragraph. As an example, "a<b" becomes "a&lt;b" inside the paragraph and is
// displayed as "a<b" again.
QString plainToolTip(const QString& text)
{
    // Escaped, and laid out as a plain text tooltip is: on the lines it has,
    // none of them wrapped (rich text tooltips are wrapped to a squarish box).
    if (text.isEmpty())
        return QString();
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

namespace {

// Name of the dynamic property that noteFocus() writes and wheelChangesControl() reads. It works
// on any widget, so standard spin boxes and combo boxes need no subclass.
const char* const kKeyboardFocus = "melorunKeyboardFocus";

// QScrollBar is itself a QAbstractSlider, so it has to be ruled out before the test for sliders.
bool isValueControl(const QObject* object)
{
    // A scroll bar is how the page itself scrolls: the wheel is its own.
    if (qobject_cast<const QScrollBar*>(object))
        return false;
    return qobject_cast<const QAbstractSlider*>(object) || qobject_cast<const QAbstractSpinBox*>(object) ||
           qobject_cast<const QComboBox*>(object);
}

// Remembers whether a control's focus came from the keyboard.
void noteFocus(QWidget* control, const QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        // Tab, Shift+Tab and a shortcut count as the keyboard. A mouse click, a focus set from
        // code or a window that becomes active again stores false, even if the control had been
        // reached by Tab before.
        const Qt::FocusReason reason = static_cast<const QFocusEvent*>(event)->reason();
        control->setProperty(kKeyboardFocus, reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                                                 reason == Qt::ShortcutFocusReason);
    } else if (event->type() == QEvent::FocusOut) {
        control->setProperty(kKeyboardFocus, false);
    }
}

// Watches the whole application for wheel and focus events of value
// controls in the guarded window.
class WheelGuard : public QObject {
public:
    // Being a child of the root ties the guard's life to it. The filter sits on the application,
    // so controls added to the page later are covered without registering them.
    explicit WheelGuard(QWidget* root) : QObject(root), m_root(root)
    {
        setObjectName(QStringLiteral("wheelGuard"));
        qApp->installEventFilter(this);
    }
    ~WheelGuard() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // The filter sees every event of the application, so the cheap test on the event type
        // comes first and lets nearly all of them through at once.
        if (type != QEvent::Wheel && type != QEvent::FocusIn && type != QEvent::FocusOut)
            return false;
        if (!watched->isWidgetType() || !isValueControl(watched))
            return false;
        auto* control = static_cast<QWidget*>(watched);
        if (!guards(control))
            return false;
        if (type != QEvent::Wheel) {
            // Focus events are just noted, never swallowed: returning true here would keep the
            // control from learning that it gained or lost focus.
            noteFocus(control, event);
            return false;
        }
        if (wheelChangesControl(control))
            return false;
        // Not for this control: handed on to what lies beneath, the page.
        event->ignore();
        // Both steps are needed. Returning true keeps the event from the control, and the ignored
        // state makes QApplication offer it to the parent widget next. Left accepted, the wheel
        // would stop here and the page would not scroll.
        return true;
    }

private:
    bool guards(const QWidget* control) const
    {
        // The pointer turns null when the root is being destroyed, which can happen shortly before
        // the guard, its child, is deleted.
        if (!m_root)
            return false;
        const QWidget* window = m_root->window();
        // parentWidget() also leads from a dialog to the widget it was opened on, so controls in
        // dialogs that belong to the guarded window are covered too. The window is looked up on
        // each call because the root may be moved to another one.
        for (const QWidget* w = control; w; w = w->parentWidget())
            if (w == window || w == m_root)
                return true;
        return false;
    }

    QPointer<QWidget> m_root;
};

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    return adminLabel(text, font, color, parent);
}

// Blends each channel in a straight line, alpha included: t = 0 gives a, t = 1 gives b, and black
// to white at 0.25 gives a quarter grey. t must stay within 0 to 1, or a channel can leave the
// range fromRgbF() accepts.
QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

QWidget* titleBlock(const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* col = new QVBoxLayout(block);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto* t = makeLabel(title, uiFont(16, QFont::DemiBold), adminColors::text, block);
    t->setWordWrap(true);
    col->addWidget(t);
    if (!subtitle.isEmpty()) {
        auto* s = makeLabel(subtitle, uiFont(13), adminColors::textMuted, block);
        s->setWordWrap(true);
        col->addWidget(s);
    }
    return block;
}

// Chosen apart from QDialog's own results, Rejected (0) and Accepted (1), so that closing the
// dialog or pressing Escape can be told from its Cancel button.
constexpr int kAnswerYes = 10;
constexpr int kAnswerNo = 11;

} // namespace

bool wheelChangesControl(const QWidget* control)
{
    // Focus alone is not enough: a slider that was clicked keeps the focus while the operator
    // scrolls on. Only focus that came from the keyboard lets the wheel change the value.
    return control && control->hasFocus() && control->property(kKeyboardFocus).toBool();
}

void installWheelGuard(QWidget* root)
{
    // Calling this twice for one root is harmless, as the first guard is found by its object name.
    // Only direct children are searched, so a guard on a nested widget does not count as this
    // root's own.
    if (root && !root->findChild<QObject*>(QStringLiteral("wheelGuard"), Qt::FindDirectChildrenOnly))
        new WheelGuard(root);
}

// ---- slider ----

AdminSlider::AdminSlider(Qt::Orientation orientation, QWidget* parent, QColor accent, QColor track, QColor handle)
    : QSlider(orientation, parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // A style sheet adds the border to the width, so the inner size leaves it out. The overhang is
    // the negative margin that lets the handle stand out over the thin groove on both sides. A 28
    // pixel handle, for example, gives inner 28 - 6 = 22, overhang (28 - 8) / 2 = 10 and radius
    // 14, which makes it a circle.
    const int border = 3;
    const int inner = kHandleSize - 2 * border;
    const int groove = 8;
    const int overhang = (kHandleSize - groove) / 2;
    const QString a = accent.name(), t = track.name(), h = handle.name();
    if (orientation == Qt::Horizontal) {
        // Each arg() call fills the lowest markers still left, so the order of the chain must
        // match %1 to %8: groove, track, accent, handle, border, inner size, overhang, radius.
        setMinimumHeight(kRowHeight);
        setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: %1px; background: %2; border-radius: 4px; }"
                                     "QSlider::sub-page:horizontal { background: %3; border-radius: 4px; }"
                                     "QSlider::handle:horizontal { background: %4; border: %5px solid %3;"
                                     " width: %6px; height: %6px; margin: -%7px 0; border-radius: %8px; }")
                          .arg(groove).arg(t, a, h).arg(border).arg(inner).arg(overhang).arg(kHandleSize / 2));
    } else {
        setMinimumWidth(kRowHeight);
        // Filled from the bottom up.
        setStyleSheet(QStringLiteral("QSlider::groove:vertical { width: %1px; background: %2; border-radius: 4px; }"
                                     "QSlider::add-page:vertical { background: %3; border-radius: 4px; }"
                                     "QSlider::handle:vertical { background: %4; border: %5px solid %3;"
                                     " width: %6px; height: %6px; margin: 0 -%7px; border-radius: %8px; }")
                          .arg(groove).arg(t, a, h).arg(border).arg(inner).arg(overhang).arg(kHandleSize / 2));
    }
}

void AdminSlider::mousePressEvent(QMouseEvent* event)
{
    // Taken before the base class runs, because a press on the groove can already move the value
    // there.
    m_pressValue = value();
    QSlider::mousePressEvent(event);
}

void AdminSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // Read before the base class handles the release, which resets it. The end of a drag gives no
    // settled() here, since QSlider reports it with sliderReleased(). A click on the groove that
    // moved the value does emit settled(), so owners need both signals to catch every finished
    // change.
    const bool dragged = isSliderDown();
    QSlider::mouseReleaseEvent(event);
    if (!dragged && value() != m_pressValue)
        emit settled(value());
}

void AdminSlider::keyPressEvent(QKeyEvent* event)
{
    // Comparing the values keeps keys that change nothing quiet: with a maximum of 100, the right
    // arrow at 100 emits no settled().
    const int before = value();
    QSlider::keyPressEvent(event);
    if (value() != before)
        emit settled(value());
}

void AdminSlider::wheelEvent(QWheelEvent* event)
{
    // The same rule as in the guard, repeated so that the slider also behaves this way in a window
    // without one. The ignored event goes on to the parent, which can scroll.
    if (!wheelChangesControl(this)) {
        event->ignore();
        return;
    }
    const int before = value();
    QSlider::wheelEvent(event);
    if (value() != before)
        emit settled(value());
}

void AdminSlider::focusInEvent(QFocusEvent* event)
{
    // In a guarded window the filter has already noted this event. Doing it again stores the same
    // result, and without a guard this is the one place where it happens.
    noteFocus(this, event);
    QSlider::focusInEvent(event);
}

void AdminSlider::focusOutEvent(QFocusEvent* event)
{
    noteFocus(this, event);
    QSlider::focusOutEvent(event);
}

// ---- cards and badges ----

AdminCard::AdminCard(QWidget* child, int padding, QWidget* parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(12);
    // Adding the child to the layout also makes the card its parent and owner. Subclasses pass
    // null and fill contentLayout() themselves.
    if (child)
        m_layout->addWidget(child);
}

void AdminCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(adminColors::cardBorder, 1));
    p.setBrush(adminColors::card);
    // The one pixel pen is centred on the outline. Moving the outline in by half a pixel keeps the
    // whole line inside the widget and sharp.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

AdminIconBadge::AdminIconBadge(char16_t icon, QColor color, int size, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_color(std::move(color))
{
    setFixedSize(size, size);
}

void AdminIconBadge::setColor(QColor color)
{
    m_color = std::move(color);
    update();
}

void AdminIconBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The disc is the icon's own colour at 12 percent opacity, so one colour sets both. The glyph
    // takes 11/20 of the width: 24 pixels in a badge of 44, 22 in one of 40.
    QColor tint = m_color;
    tint.setAlphaF(0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawEllipse(rect());
    paintIcon(p, rect(), m_icon, m_color, width() * 11 / 20);
}

AdminAccentIcon::AdminAccentIcon(char16_t icon, QWidget* parent) : AdminIconBadge(icon, adminColors::brand, 44, parent)
{
}

AdminStatTile::AdminStatTile(const QString& title, const QString& value, const QString& subtitle,
                             std::optional<char16_t> icon, QColor accent, QWidget* parent)
    : AdminCard(nullptr, 20, parent)
{
    contentLayout()->setSpacing(8);
    if (icon) {
        m_badge = new AdminIconBadge(*icon, accent, 44, this);
        contentLayout()->addWidget(m_badge);
    }
    auto* t = makeLabel(title.toUpper(), uiFont(13, QFont::DemiBold), adminColors::textMuted, this);
    t->setObjectName(QStringLiteral("statTitle"));
    contentLayout()->addWidget(t);
    // Just the exact success colour gives a green number, in the separate successText shade. Any
    // other accent colours the badge alone and leaves the number in the normal text colour.
    const bool green = accent.rgba() == adminColors::success.rgba();
    m_value = makeLabel(value, uiFont(32, QFont::Bold), green ? adminColors::successText : adminColors::text, this);
    m_value->setObjectName(QStringLiteral("statValue"));
    // The tile takes the width it is given; a long value shrinks instead.
    m_value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Reserves the height of the full size font, so the tile does not get lower when fitValue()
    // shrinks a long value.
    m_value->setMinimumHeight(QFontMetrics(m_value->font()).height());
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    contentLayout()->addWidget(m_value);
    if (!subtitle.isEmpty()) {
        m_subtitle = makeLabel(subtitle, uiFont(13), adminColors::textMuted, this);
        m_subtitle->setWordWrap(true);
        contentLayout()->addWidget(m_subtitle);
    }
}

void AdminStatTile::setValue(const QString& value)
{
    m_value->setText(value);
    // A new text does not resize the tile, so no resizeEvent() would come to fit it; the fit has
    // to be asked for here.
    fitValue();
}

int AdminStatTile::naturalWidth() const
{
    const QMargins m = contentLayout()->contentsMargins();
    // Measured with the full 32 pixel font and not the label's current one, which may be shrunk. A
    // text 120 wide with margins of 20 gives 120 + 40 + 4 = 164, the last 4 being slack.
    return QFontMetrics(uiFont(32, QFont::Bold)).horizontalAdvance(m_value->text()) + m.left() + m.right() + 4;
}

void AdminStatTile::resizeEvent(QResizeEvent* event)
{
    AdminCard::resizeEvent(event);
    fitValue();
}

void AdminStatTile::fitValue()
{
    const QMargins m = contentLayout()->contentsMargins();
    const int room = width() - m.left() - m.right();
    // Starts from 32 on each call, so a value that was shrunk grows back once there is room. The
    // size drops a pixel at a time until the text fits or 16 is reached; a text still too wide
    // then is cut off. For instance, a text 200 wide at 32 with room for 150 ends near 24.
    QFont font = uiFont(32, QFont::Bold);
    for (int px = 32; px > 16 && QFontMetrics(font).horizontalAdvance(m_value->text()) > room; --px)
        font.setPixelSize(px - 1);
    m_value->setFont(font);
}

// ---- action button ----

AdminActionButton::AdminActionButton(const QString& label, std::function<void()> onPress,
                                     std::optional<char16_t> icon, bool secondary, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_secondary(secondary)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setOnPress(std::move(onPress));
    connect(this, &QAbstractButton::clicked, this, &AdminActionButton::pressed_);
}

void AdminActionButton::setOnPress(std::function<void()> onPress)
{
    // An empty function is allowed and means there is no action: pressed_() then ignores clicks.
    // The repaint lets the button's look follow the change.
    m_onPress = std::move(onPress);
    update();
}

void AdminActionButton::setBusy(bool busy)
{
    // Without this return a repeated setBusy(true) would restart the timer each time and could
    // hold the spinner still.
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (busy && animationsEnabled()) {
        if (!m_spinTimer) {
            m_spinTimer = new QTimer(this);
            connect(m_spinTimer, &QTimer::timeout, this, [this] {
                // A step of 30 degrees every 50 ms makes a full turn in 12 steps, or 600 ms. With
                // animations switched off the timer never starts and the arc stands still, but the
                // button is busy all the same.
                m_spin = (m_spin + 30) % 360;
                update();
            });
        }
        m_spinTimer->start(50);
    } else if (m_spinTimer) {
        m_spinTimer->stop();
    }
    update();
}

void AdminActionButton::pressed_()
{
    // Busy does not disable the widget, so clicks still arrive and are dropped here. This keeps an
    // action from being started twice while it runs.
    if (m_busy || !m_onPress)
        return;
    // The action may replace this button; call a copy.
    auto action = m_onPress;
    action();
}

QSize AdminActionButton::sizeHint() const { return QSize(240, 52); }

void AdminActionButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_secondary ? adminColors::brandPale : adminColors::brand;
    QColor fg = m_secondary ? adminColors::brandText : Qt::white;
    if (looksDisabled()) {
        fill = adminColors::disabledFill;
        fg = adminColors::disabledText;
    } else if (isDown()) {
        fill = fill.darker(110);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    if (m_busy) {
        const QRectF r(width() / 2.0 - 11, height() / 2.0 - 11, 22, 22);
        p.setPen(QPen(fg, 3, Qt::SolidLine, Qt::RoundCap));
        // QPainter counts angles in sixteenths of a degree, counter-clockwise. The minus sign
        // makes the three-quarter arc turn clockwise. While busy, neither label nor icon is drawn.
        p.drawArc(r, -m_spin * 16, 270 * 16);
        return;
    }
    const int iconSize = 22;
    const int gap = m_icon ? 10 : 0;
    // 16 pixels stay free on each side, and the icon takes 22 plus a gap of 10. A 240 wide button
    // with an icon leaves 240 - 32 - 32 = 176 for the label.
    const int room = width() - 32 - (m_icon ? iconSize + gap : 0);
    QFont font = uiFont(16, QFont::Bold);
    // Shrink a label that is too long to fit.
    for (int px = 16; px > 9 && QFontMetrics(font).horizontalAdvance(text()) > room; --px)
        font.setPixelSize(px - 1);
    // At the smallest size of 9 the text may still be too long, so its width is capped at the room
    // and the rest is clipped. Icon and text are centred as one block: with a text 100 wide in a
    // 240 wide button the block is 132, the icon starts at 54 and the text at 86.
    const int textWidth = std::min(room, QFontMetrics(font).horizontalAdvance(text()));
    const int total = textWidth + (m_icon ? iconSize + gap : 0);
    int x = (width() - total) / 2;
    if (m_icon) {
        paintIcon(p, QRectF(x, 0, iconSize, height()), *m_icon, fg, iconSize);
        x += iconSize + gap;
    }
    p.setFont(font);
    p.setPen(fg);
    p.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- note ----

AdminInfoNote::AdminInfoNote(const QString& text, char16_t icon, bool positive, QWidget* parent)
    : QWidget(parent), m_positive(positive)
{
    const QColor fg = positive ? adminColors::positive : adminColors::brandText;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    auto* glyph = makeLabel(iconText(icon), iconFont(20), fg, this);
    glyph->setAlignment(Qt::AlignTop);
    row->addWidget(glyph);
    m_label = makeLabel(text, uiFont(14), fg, this);
    m_label->setWordWrap(true);
    row->addWidget(m_label, 1);
}

void AdminInfoNote::setText(const QString& text) { m_label->setText(text); }

QString AdminInfoNote::text() const { return m_label->text(); }

void AdminInfoNote::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fg = m_positive ? adminColors::positive : adminColors::brand;
    QColor border = fg;
    border.setAlphaF(0.35);
    p.setPen(QPen(border, 1));
    p.setBrush(m_positive ? adminColors::positivePale : adminColors::brandPale);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// ---- text field ----

AdminTextField::AdminTextField(const QString& label, const QString& value, bool obscured, QWidget* parent)
    : QWidget(parent), m_value(value)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(makeLabel(label, uiFont(13, QFont::DemiBold), adminColors::textMuted, this));
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    m_edit = new QLineEdit(value, this);
    m_edit->setFont(uiFont(16));
    m_edit->setMinimumHeight(48);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid #cbd5e1;"
                                         " border-radius: 10px; padding: 0 12px; color: #0f172a;"
                                         " lineedit-password-character: 8226; }"
                                         "QLineEdit:focus { border: 2px solid #2563eb; }"));
    row->addWidget(m_edit, 1);
    if (obscured) {
        m_edit->setEchoMode(QLineEdit::Password);
        m_eye = new QToolButton(this);
        m_eye->setObjectName(QStringLiteral("revealButton"));
        m_eye->setFont(iconFont(22));
        m_eye->setAutoRaise(true);
        m_eye->setFixedSize(48, 48);
        m_eye->setCursor(Qt::PointingHandCursor);
        row->addWidget(m_eye);
        // The eye button exists just for obscured fields; in others m_eye is not set up.
        // setRevealed() uses it unchecked and must not be called on a plain field.
        connect(m_eye, &QToolButton::clicked, this, [this] { setRevealed(!m_revealed); });
        setRevealed(false);
    }
    col->addLayout(row);
    // textEdited() fires for the user's typing and not for setText(), so setValue() does not echo
    // back to the owner as an edit.
    connect(m_edit, &QLineEdit::textEdited, this, &AdminTextField::edited);
}

void AdminTextField::setRevealed(bool revealed)
{
    m_revealed = revealed;
    m_edit->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    // An open eye while hidden, a crossed-out eye while shown.
    m_eye->setText(iconText(revealed ? adminIcons::visibilityOff : adminIcons::visibility));
    m_eye->setToolTip(revealed ? QStringLiteral("Hide") : QStringLiteral("Show"));
}

void AdminTextField::setValue(const QString& value)
{
    // m_value is the last value the owner gave, which may differ from what has been typed. When
    // the field already shows the new value, it is just recorded, which leaves the cursor where it
    // is.
    if (value == m_edit->text()) {
        m_value = value;
        return;
    }
    // Replaces the text only if the owner's value really changed. Say the owner gave "5" and the
    // user typed "57": another setValue("5") on a refresh keeps the "57", while setValue("8")
    // overwrites it.
    if (value != m_value)
        m_edit->setText(value);
    m_value = value;
}

QString AdminTextField::text() const { return m_edit->text(); }

// ---- switches ----

AdminSwitch::AdminSwitch(bool value, QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    // Set before any owner can connect to toggled(), so building a switch that is on does not look
    // like a change by the user. A later setChecked() from code does emit toggled() when it
    // changes the state.
    setChecked(value);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void AdminSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    QColor track = on ? adminColors::brand : adminColors::disabled;
    if (!isEnabled())
        track = on ? adminColors::brand.lighter(160) : adminColors::cardBorder;
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    // The knob keeps 4 pixels from the edges. In a switch of 56 by 32, for example, it is 24
    // across and sits at x = 4 when off and at 56 - 24 - 4 = 28 when on.
    const double d = height() - 8;
    const double x = on ? width() - d - 4 : 4;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, 4, d, d));
}

AdminSettingCard::AdminSettingCard(char16_t icon, const QString& title, AdminTextField* field, const QString& hint,
                                   QColor color, QWidget* parent)
    : AdminCard(nullptr, 20, parent), m_field(field)
{
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new AdminIconBadge(icon, color, 40, this));
    head->addWidget(makeLabel(title.toUpper(), uiFont(13, QFont::DemiBold), adminColors::textMuted, this), 1);
    contentLayout()->addLayout(head);
    // The card takes over the field made by the caller and deletes it along with itself. Unlike
    // the hint, the field is required and must not be null.
    field->setParent(this);
    contentLayout()->addWidget(field);
    if (!hint.isEmpty()) {
        auto* h = makeLabel(hint, uiFont(13), adminColors::textMuted, this);
        h->setWordWrap(true);
        contentLayout()->addWidget(h);
    }
}

AdminSwitchCard::AdminSwitchCard(const QString& title, bool value, char16_t icon, bool enabled, QWidget* parent)
    : AdminCard(nullptr, 16, parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    // The enabled look of icon and title is fixed here, at construction. Disabling the switch
    // later would not grey them.
    row->addWidget(new AdminIconBadge(icon, enabled ? adminColors::brand : adminColors::disabledText, 40, this));
    row->addWidget(makeLabel(title, uiFont(16, QFont::DemiBold), enabled ? adminColors::text : adminColors::disabledText,
                             this),
                   1);
    m_switch = new AdminSwitch(value, this);
    m_switch->setEnabled(enabled);
    row->addWidget(m_switch);
    contentLayout()->addLayout(row);
    connect(m_switch, &AdminSwitch::toggled, this, &AdminSwitchCard::changed);
}

AdminSwitchRow::AdminSwitchRow(char16_t icon, const QString& title, const QString& subtitle, bool value,
                               QWidget* trailing, QWidget* parent)
    : AdminPaddedCard(nullptr, 16, parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(new AdminAccentIcon(icon, this));
    row->addWidget(titleBlock(title, subtitle, this), 1);
    if (trailing) {
        // The optional trailing widget becomes a child of the row and is deleted with it. It
        // stands between the texts and the switch.
        trailing->setParent(this);
        row->addWidget(trailing);
    }
    m_switch = new AdminSwitch(value, this);
    row->addWidget(m_switch);
    contentLayout()->addLayout(row);
    connect(m_switch, &AdminSwitch::toggled, this, &AdminSwitchRow::changed);
}

SaveSettingsBar::SaveSettingsBar(std::function<void()> onPress, QWidget* parent)
    : AdminActionButton(QStringLiteral("Save Settings"), std::move(onPress), adminIcons::save, false, parent)
{
}

// ---- production mode and tabs ----

ProductionModeOption::ProductionModeOption(const QString& label, bool selected, QWidget* parent)
    : QAbstractButton(parent), m_selected(selected), m_level(selected ? 1 : 0)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // m_level runs from 0 (not chosen) to 1 (chosen) and drives the painting. It starts at its end
    // value, so an option that is selected from the beginning appears without an animation.
    m_tween = new Tween(m_level, easeOut(), [this](double v) { m_level = v; update(); }, this);
}

void ProductionModeOption::setSelected(bool selected)
{
    // Needed because ProductionModeChooser::setCurrent() calls this on every option; those that do
    // not change must not start their tween again.
    if (m_selected == selected)
        return;
    m_selected = selected;
    m_tween->animateTo(selected ? 1 : 0, animationMs(200));
}

void ProductionModeOption::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = adminColors::brand;
    // The level is the opacity of the brand fill, and the text moves from muted to white in step
    // with it. The font weight cannot blend and switches at once with m_selected.
    fill.setAlphaF(m_level);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    p.setFont(uiFont(15, m_selected ? QFont::Bold : QFont::DemiBold));
    p.setPen(mix(adminColors::textMuted, Qt::white, m_level));
    p.drawText(rect(), Qt::AlignCenter, text());
}

ProductionModeChooser::ProductionModeChooser(const QString& current, const QStringList& enabledModes, QWidget* parent)
    : AdminPaddedCard(nullptr, 16, parent)
{
    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    head->addWidget(new AdminAccentIcon(adminIcons::build, this));
    head->addWidget(titleBlock(QStringLiteral("Production Mode"), QStringLiteral("Choose the playback engine"), this), 1);
    contentLayout()->addLayout(head);
    auto* strip = new QHBoxLayout;
    strip->setSpacing(6);
    const QList<std::pair<QString, QString>> all{{QStringLiteral("mp4"), QStringLiteral("MP4")},
                                                 {QStringLiteral("kar"), QStringLiteral("KAR / MIDI")},
                                                 {QStringLiteral("youtube"), QStringLiteral("YouTube")}};
    // The order on screen comes from this list and not from enabledModes; a mode name in
    // enabledModes that is not listed here gets no option.
    for (const auto& [mode, label] : all) {
        if (!enabledModes.contains(mode))
            continue;
        auto* option = new ProductionModeOption(label, mode == current, this);
        // The mode is copied into the handler because the list it comes from ends with the
        // constructor. A click just announces the choice; the highlight stays put until the owner
        // calls setCurrent().
        connect(option, &QAbstractButton::clicked, this, [this, mode = mode] { emit modeChosen(mode); });
        strip->addWidget(option, 1);
        // The two lists run in parallel: the option at index i stands for the mode at index i,
        // which setCurrent() relies on. Append to both or to neither.
        m_options.append(option);
        m_modes.append(mode);
    }
    contentLayout()->addLayout(strip);
}

void ProductionModeChooser::setCurrent(const QString& mode)
{
    // Exactly the options whose mode matches are highlighted, so a mode without an option leaves
    // none of them selected.
    for (int i = 0; i < m_options.size(); ++i)
        m_options[i]->setSelected(m_modes[i] == mode);
}

AdminTabButton::AdminTabButton(const QString& label, bool selected, QWidget* parent)
    : QAbstractButton(parent), m_selected(selected), m_level(selected ? 1 : 0)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    m_tween = new Tween(m_level, easeOut(), [this](double v) { m_level = v; update(); }, this);
}

void AdminTabButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    m_tween->animateTo(selected ? 1 : 0, animationMs(200));
}

QSize AdminTabButton::sizeHint() const
{
    // Leaves 20 pixels on each side of the label. It must measure with the same font paintEvent()
    // uses; a label 60 wide gives a button of 100 by 44.
    return QSize(QFontMetrics(uiFont(15, QFont::DemiBold)).horizontalAdvance(text()) + 40, 44);
}

void AdminTabButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(adminColors::cardBorder, 1));
    p.setBrush(mix(adminColors::card, adminColors::brandPale, m_level));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.setFont(uiFont(15, QFont::DemiBold));
    p.setPen(mix(adminColors::text, adminColors::brandText, m_level));
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- confirmation ----

QCoro::Task<std::optional<bool>> askConfirmation(QWidget* parent, QString title, QString question,
                                                 QString confirmLabel)
{
    // A null parent gives a dialog of its own, without an owner window. The dialog deletes itself
    // on closing, so after the wait below nothing may rely on it; the QPointer would read null
    // then.
    QPointer<QDialog> dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    applyAdminTheme(dialog);
    dialog->setAutoFillBackground(true);
    dialog->setMinimumWidth(380);
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 22, 24, 18);
    col->setSpacing(14);
    col->addWidget(makeLabel(title, uiFont(20, QFont::Bold), adminColors::text, dialog));
    auto* q = makeLabel(question, uiFont(15), adminColors::textMuted, dialog);
    q->setWordWrap(true);
    col->addWidget(q);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    auto* confirm = new QPushButton(confirmLabel, dialog);
    for (QPushButton* b : {cancel, confirm}) {
        b->setFont(uiFont(15, QFont::DemiBold));
        b->setMinimumHeight(44);
        b->setCursor(Qt::PointingHandCursor);
    }
    cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: #2563eb; border: none;"
                                         " padding: 0 18px; }"));
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: #2563eb; color: white; border: none;"
                                          " border-radius: 10px; padding: 0 22px; }"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    col->addLayout(buttons);
    // Cancel ends with its own code instead of reject(), so a deliberate no differs from a
    // dismissed dialog. Using the dialog as context drops the connection along with it, which
    // keeps the raw pointer valid whenever the handler runs.
    QObject::connect(cancel, &QPushButton::clicked, dialog, [d = dialog.data()] { d->done(kAnswerNo); });
    QObject::connect(confirm, &QPushButton::clicked, dialog, [d = dialog.data()] { d->done(kAnswerYes); });
    const int result = co_await showDialog(dialog);
    // The outcome comes from the returned number and not from the dialog, which may be gone by
    // now. 10 gives true and 11 false; any other result, such as the 0 of Escape, gives nullopt.
    if (result == kAnswerYes)
        co_return true;
    if (result == kAnswerNo)
        co_return false;
    co_return std::nullopt;
}

QCoro::Task<bool> confirmed(QWidget* parent, QString title, QString question, QString confirmLabel)
{
    const std::optional<bool> answer = co_await askConfirmation(parent, title, question, confirmLabel);
    // For callers that just need a go-ahead: a dismissed dialog counts as no, so nothing is done
    // without a clear yes.
    co_return answer.value_or(false);
}

} // namespace melorun
