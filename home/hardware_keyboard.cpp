#include "home/hardware_keyboard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <vector>

namespace melorun {

HardwareKey HardwareKey::fromEvent(const QKeyEvent& event)
{
    HardwareKey k;
    if (event.type() == QEvent::KeyRelease)
        k.kind = Kind::up;
    else
        k.kind = event.isAutoRepeat() ? Kind::repeat : Kind::down;
    k.key = event.key();
    k.modifiers = event.modifiers();
    k.text = event.text();
    return k;
}

std::optional<int> numpadDigit(const HardwareKey& key)
{
    if (!key.isKeypad())
        return std::nullopt;
    if (key.key >= Qt::Key_0 && key.key <= Qt::Key_9)
        return key.key - Qt::Key_0;
    // Num Lock off: the same places send navigation keys.
    switch (key.key) {
    case Qt::Key_Insert:
        return 0;
    case Qt::Key_End:
        return 1;
    case Qt::Key_Down:
        return 2;
    case Qt::Key_PageDown:
        return 3;
    case Qt::Key_Left:
        return 4;
    case Qt::Key_Clear:
        return 5;
    case Qt::Key_Right:
        return 6;
    case Qt::Key_Home:
        return 7;
    case Qt::Key_Up:
        return 8;
    case Qt::Key_PageUp:
        return 9;
    default:
        return std::nullopt;
    }
}

std::optional<int> digitOfKey(const HardwareKey& key)
{
    if (const std::optional<int> d = numpadDigit(key))
        return d;
    if (key.key >= Qt::Key_0 && key.key <= Qt::Key_9)
        return key.key - Qt::Key_0;
    return std::nullopt;
}

HardwareKeyboard& HardwareKeyboard::instance()
{
    static HardwareKeyboard* keyboard = new HardwareKeyboard();
    return *keyboard;
}

HardwareKeyboard::HardwareKeyboard()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

int HardwareKeyboard::addHandler(Handler handler)
{
    const int id = m_nextId++;
    m_handlers.emplace(id, std::move(handler));
    return id;
}

void HardwareKeyboard::removeHandler(int id) { m_handlers.erase(id); }

bool HardwareKeyboard::focusInTextField()
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)
            || qobject_cast<QAbstractSpinBox*>(w))
            return true;
    }
    return false;
}

bool HardwareKeyboard::dispatch(const HardwareKey& key)
{
    // Handlers added or removed by a handler take effect with the next key;
    // one removed during this dispatch is not called any more.
    std::vector<int> ids;
    ids.reserve(m_handlers.size());
    for (const auto& [id, handler] : m_handlers)
        ids.push_back(id);
    bool handled = false;
    for (int id : ids) {
        auto it = m_handlers.find(id);
        if (it == m_handlers.end())
            continue;
        const Handler handler = it->second;
        handled = handler(key) || handled;
    }
    return handled;
}

bool HardwareKeyboard::eventFilter(QObject* watched, QEvent* event)
{
    // Every key from the system reaches its window first; the widgets get it
    // from there. Looking only at the windows sees each key once.
    if (!watched->isWindowType())
        return false;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    const auto* keyEvent = static_cast<const QKeyEvent*>(event);
    // Qt reports a held key as release/press pairs; the releases of those are not keys going up.
    if (event->type() == QEvent::KeyRelease && keyEvent->isAutoRepeat())
        return false;
    return dispatch(HardwareKey::fromEvent(*keyEvent));
}

} // namespace melorun
