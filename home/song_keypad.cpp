/*
 * Builds the grid of painted keys and turns presses into signals. Each key is a push button whose
 * click is re-emitted as activated, and the keypad translates that into a digit, clear, back, key
 * or tempo signal. It does not keep the typed number or the current key and tempo as numbers: the
 * owner acts on the signals and hands new values back through setTempoControls, which relabels and
 * recolours the two value keys.
 */
#include "home/song_keypad.h"

#include "home/app_fonts.h"
#include "platform/haptics.h"

#include <QGridLayout>
#include <QPainter>

namespace melorun {

namespace {
constexpr int kKeyMinHeight = 52;
constexpr int kKeyMaxHeight = 88;
constexpr int kSpacing = 10;
} // namespace

// ---- key ----

KeypadKey::KeypadKey(const QString& label, QColor color, QWidget* parent) : QPushButton(label, parent), m_color(color)
{
    // Without focus of its own, a key leaves the focus where it was when it is pressed.
    setFocusPolicy(Qt::NoFocus);
    setFont(uiFont(22, QFont::DemiBold));
    setMinimumHeight(kKeyMinHeight);
    setMaximumHeight(kKeyMaxHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(this, &QPushButton::clicked, this, [this] {
        requestHapticFeedback();
        emit activated();
    });
}

void KeypadKey::setColor(QColor color)
{
    // An unchanged colour asks for no repaint, so setTempoControls can be called freely with the
    // same values.
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void KeypadKey::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color;
    // While held, the fill is 35 % brighter; m_color itself stays as it was, so the release
    // restores the key.
    if (isDown())
        fill = fill.lighter(135);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- keypad ----

SongKeypad::SongKeypad(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("songKeypad"));
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(kSpacing);
    for (int c = 0; c < 3; ++c)
        m_grid->setColumnStretch(c, 1);

    // Digits run left to right from the top: 8 gives row 7 / 3 = 2 and column 7 % 3 = 1. The label
    // is captured by value because the loop's string is gone when the key is pressed.
    for (int d = 1; d <= 9; ++d) {
        const QString label = QString::number(d);
        connect(addKey(label, neutralColor(), (d - 1) / 3, (d - 1) % 3), &KeypadKey::activated, this,
                [this, label] { emit digitPressed(label); });
    }
    connect(addKey(QStringLiteral("Clear"), clearColor(), 3, 0), &KeypadKey::activated, this,
            &SongKeypad::clearPressed);
    connect(addKey(QStringLiteral("0"), neutralColor(), 3, 1), &KeypadKey::activated, this,
            [this] { emit digitPressed(QStringLiteral("0")); });
    connect(addKey(QStringLiteral("Back"), backColor(), 3, 2), &KeypadKey::activated, this, &SongKeypad::backPressed);

    // A delta of 0 marks the middle key of a row, which both resets the value and displays it.
    struct Step {
        const char* label;
        int row;
        int column;
        bool tempo;
        int delta;
    };
    const Step steps[] = {{"Key -", 4, 0, false, -1}, {"Key 0", 4, 1, false, 0}, {"Key +", 4, 2, false, 1},
                          {"Temp -", 5, 0, true, -1}, {"100%", 5, 1, true, 0},   {"Temp +", 5, 2, true, 1}};
    for (const Step& s : steps) {
        KeypadKey* key = addKey(QString::fromLatin1(s.label), s.delta == 0 ? neutralColor() : stepColor(), s.row, s.column);
        key->setFont(uiFont(18, QFont::DemiBold));
        // Copied for the lambdas, since s refers to an array that ends with the constructor.
        const int delta = s.delta;
        if (s.tempo)
            connect(key, &KeypadKey::activated, this, [this, delta] { emit tempoPressed(delta); });
        else
            connect(key, &KeypadKey::activated, this, [this, delta] { emit keyPressed(delta); });
        if (s.delta == 0)
            (s.tempo ? m_tempoValue : m_keyValue) = key;
        m_tempoKeys.append(key);
    }
    // Has to come after the loop: it uses m_keyValue and m_tempoValue without a null check. It
    // also hides both rows until they are enabled.
    setTempoControls(false, 0, 100);
}

KeypadKey* SongKeypad::addKey(const QString& label, QColor color, int row, int column)
{
    auto* key = new KeypadKey(label, color, this);
    key->setObjectName(QStringLiteral("keypadKey ") + label);
    m_grid->addWidget(key, row, column);
    return key;
}

QString SongKeypad::keyLabel(qint64 key)
{
    // Only the plus needs adding; a negative number brings its own minus and zero has no sign.
    return QStringLiteral("Key ") + (key > 0 ? QStringLiteral("+") : QString()) + QString::number(key);
}

void SongKeypad::setTempoControls(bool enabled, qint64 key, qint64 tempoPercent)
{
    for (KeypadKey* k : m_tempoKeys)
        k->setVisible(enabled);
    // Keys grow with the room they get, up to a size, without gaps between rows.
    const int rows = enabled ? 6 : 4;
    // Four rows may reach 4 * 88 + 3 * 10 = 382 pixels, six rows 6 * 88 + 5 * 10 = 578.
    setMaximumHeight(rows * kKeyMaxHeight + (rows - 1) * kSpacing);
    m_keyValue->setText(keyLabel(key));
    m_keyValue->setColor(key != 0 ? highlightColor() : neutralColor());
    m_tempoValue->setText(tempoLabel(tempoPercent));
    m_tempoValue->setColor(tempoPercent != 100 ? highlightColor() : neutralColor());
}

} // namespace melorun
