/*
 * Builds a keyboard of five fixed rows and places its keys by hand instead of through a layout.
 * The constructor calls addKey once per key, and that creates the button, wires its press to one
 * of the three signals and records its row and width in m_keys; the order of these calls is the
 * left-to-right order within a row. A resize then runs placeKeys, which turns the records into
 * positions and font sizes.
 */
#include "home/search_keyboard.h"

#include "home/app_fonts.h"
#include "home/icons.h"
#include "home/song_keypad.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace melorun {

namespace {

// heightFor in the header counts the same five rows and four gaps in its own numbers, so a change
// here has to be made there too.
constexpr int kRows = 5;
// The widest row, in letter-key units; the others are centred under it.
constexpr int kRowUnits = 11;
const QString kBackspace = QStringLiteral("Backspace");

const char* const kCharacterRows[] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL'", "ZXCVBNM,."};

QColor spaceColor() { return QColor(0xFF3A4857u); }

} // namespace

SearchKeyboard::SearchKeyboard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("searchKeyboard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    for (int row = 0; row < 4; ++row)
        for (const char* c = kCharacterRows[row]; *c; ++c) {
            const QString label = QString(QLatin1Char(*c));
            addKey(label, label, row, 1);
        }
    // With the nine characters before it, this two-unit key fills row 3 to the full 11 units. The
    // last row has only 2 + 6 = 8.
    addKey(kBackspace, icons::text(icons::backspace), 3, 2);
    addKey(QStringLiteral("Clear"), QStringLiteral("Clear"), 4, 2);
    addKey(QStringLiteral("Space"), QStringLiteral("Space"), 4, 6);
}

void SearchKeyboard::addKey(const QString& name, const QString& label, int row, int units)
{
    QColor color = SongKeypad::neutralColor();
    if (name == kBackspace)
        color = SongKeypad::backColor();
    else if (name == QLatin1String("Clear"))
        color = SongKeypad::clearColor();
    else if (name == QLatin1String("Space"))
        color = spaceColor();

    auto* key = new KeypadKey(label, color, this);
    // The name is the key's identity: key() searches for this prefix and placeKeys cuts off its
    // ten characters, so the three must change together.
    key->setObjectName(QStringLiteral("searchKey ") + name);
    // placeKeys alone sets the size. setGeometry is held to a widget's minimum and maximum, so
    // both are opened up here.
    key->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    key->setMinimumSize(0, 0);
    key->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (name == kBackspace) {
        key->setFont(iconFont(22));
        key->setToolTip(QStringLiteral("Backspace"));
        connect(key, &KeypadKey::activated, this, &SearchKeyboard::backspacePressed);
    } else if (name == QLatin1String("Clear")) {
        key->setFont(uiFont(16, QFont::DemiBold));
        connect(key, &KeypadKey::activated, this, &SearchKeyboard::clearPressed);
    } else if (name == QLatin1String("Space")) {
        key->setFont(uiFont(16, QFont::DemiBold));
        connect(key, &KeypadKey::activated, this, [this] { emit textPressed(QStringLiteral(" ")); });
    } else {
        key->setFont(uiFont(18, QFont::DemiBold));
        const QString text = label.toLower();
        connect(key, &KeypadKey::activated, this, [this, text] { emit textPressed(text); });
    }
    m_keys.append({key, row, units});
}

KeypadKey* SearchKeyboard::key(const QString& name) const
{
    // Gives null when no key has that name. Letter keys are named in upper case, as in
    // kCharacterRows.
    return findChild<KeypadKey*>(QStringLiteral("searchKey ") + name, Qt::FindDirectChildrenOnly);
}

QSize SearchKeyboard::sizeHint() const { return {kRowUnits * 40, kRows * kKeyHeight + (kRows - 1) * kSpacing}; }

QSize SearchKeyboard::minimumSizeHint() const { return {kRowUnits * 20, sizeHint().height()}; }

void SearchKeyboard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeKeys();
}

void SearchKeyboard::placeKeys()
{
    // A key of n units is n letter keys wide, with the gaps it spans.
    const double unit = (width() - (kRowUnits - 1) * kSpacing) / double(kRowUnits);
    // Whole pixels, so up to four are left over below the last row; at least 1 even when the
    // widget is too low.
    const int keyHeight = std::max(1, (height() - (kRows - 1) * kSpacing) / kRows);
    int rowUnits[kRows] = {};
    for (const Key& k : m_keys)
        rowUnits[k.row] += k.units;
    double x[kRows];
    for (int row = 0; row < kRows; ++row) {
        const int keys = int(std::count_if(m_keys.cbegin(), m_keys.cend(), [row](const Key& k) { return k.row == row; }));
        // At a width of 600 a unit is (600 - 50) / 11 = 50. The last row has 8 units in 2 keys, so
        // 6 gaps lie inside keys and 1 between them: 8 * 50 + 7 * 5 = 435, starting at x = 82.5.
        const int gaps = rowUnits[row] - keys;  // gaps a wide key spans
        const double rowWidth = rowUnits[row] * unit + (keys - 1 + gaps) * kSpacing;
        x[row] = (width() - rowWidth) / 2.0;
    }
    // Labels shrink with narrow keys, so "Clear" still fits its two units.
    const int letterSize = std::clamp(int(unit * 0.62), 12, 20);
    const int wordSize = std::clamp(int(unit * 0.6), 11, 17);
    const int iconSize = std::clamp(int(std::min(unit, double(keyHeight)) * 0.8), 14, 24);
    for (const Key& k : m_keys) {
        const QString name = k.button->objectName().mid(10);
        if (name == kBackspace)
            k.button->setFont(iconFont(iconSize));
        else if (k.units > 1)
            k.button->setFont(uiFont(wordSize, QFont::DemiBold));
        else
            k.button->setFont(uiFont(letterSize, QFont::DemiBold));
        const double w = k.units * unit + (k.units - 1) * kSpacing;
        const double left = x[k.row];
        // Both edges are rounded from the exact position, and the width is their difference, so
        // rounding errors don't add up along the row.
        k.button->setGeometry(int(std::lround(left)), k.row * (keyHeight + kSpacing),
                              int(std::lround(left + w)) - int(std::lround(left)), keyHeight);
        x[k.row] = left + w + kSpacing;
    }
}

} // namespace melorun
