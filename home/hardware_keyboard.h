#pragma once

// Keys of a physical keyboard, seen before any widget gets them. Screens
// register handlers that answer whether they handled a key; a handled key
// goes no further. Every handler sees every key, in registration order.

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>

class QKeyEvent;

namespace melorun {

struct HardwareKey {
    enum class Kind { down, repeat, up };
    Kind kind = Kind::down;
    int key = 0;  // Qt::Key
    Qt::KeyboardModifiers modifiers;
    QString text;

    // A key of the numeric keypad (Qt gives no USB usage codes; the keypad
    // modifier tells the keypad's keys apart from the main keyboard's).
    bool isKeypad() const { return modifiers.testFlag(Qt::KeypadModifier); }
    bool isDown() const { return kind == Kind::down; }

    static HardwareKey fromEvent(const QKeyEvent& event);
};

// The digit of a numeric-keypad key by its place, whatever the Num Lock
// state (with Num Lock off the keypad sends navigation keys).
std::optional<int> numpadDigit(const HardwareKey& key);
// The digit of a key: a numeric-keypad key by its place first, then the
// main keyboard's "0".."9".
std::optional<int> digitOfKey(const HardwareKey& key);

class HardwareKeyboard : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<bool(const HardwareKey&)>;

    static HardwareKeyboard& instance();

    // Returns an id for removeHandler.
    int addHandler(Handler handler);
    void removeHandler(int id);
    int handlerCount() const { return int(m_handlers.size()); }

    // Whether the focused widget is a text field or lies inside one.
    static bool focusInTextField();

    // Gives one key to every handler; true when any handled it.
    bool dispatch(const HardwareKey& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HardwareKeyboard();

    std::map<int, Handler> m_handlers;
    int m_nextId = 1;
};

} // namespace melorun
