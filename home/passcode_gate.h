#pragma once

// The operator's passcode gate: a keypad over the dimmed customer screen.

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

#include "home/hardware_keyboard.h"
#include "home/passcode_lockout.h"

class QLabel;

namespace melorun {

class ClockTimer;

// What has been typed on the gate and the last error, with the rules of the
// keys. Made when the gate is shown, dropped when it is taken away.
class PasscodeGateState {
public:
    PasscodeGateState(QString passcode, std::function<void()> onSuccess, std::function<void()> onCancel,
                      PasscodeLockout lockout = {});

    // key: "0".."9", or "<" for backspace. Clears the error; a digit is added
    // only while fewer characters than the passcode has are typed; once as
    // many are typed they are compared: a match runs onSuccess, anything else
    // sets the error and clears what was typed. While the lockout's wait runs
    // every key is ignored (not kept for later) and the error tells the wait.
    void pressKey(const QString& key);
    // Brings the wait text up to date with the clock; true when the wait runs.
    bool updateWait();
    // Keyboard keys going down: numeric-keypad and main-row digits, Backspace
    // and Escape (cancel). Those are handled; every other key passes on.
    bool handleKey(const HardwareKey& key);

    const QString& typed() const { return m_typed; }
    const QString& error() const { return m_error; }
    const QString& passcode() const { return m_passcode; }
    PasscodeLockout& lockout() { return m_lockout; }
    void setPasscode(const QString& passcode) { m_passcode = passcode; }
    void cancel();

    static QString wrongPasscodeText() { return QStringLiteral("Wrong passcode. Try again."); }

private:
    QString m_passcode;
    std::function<void()> m_onSuccess;
    std::function<void()> m_onCancel;
    PasscodeLockout m_lockout;
    QString m_typed;
    QString m_error;
    bool m_showsWait = false;
};

class PasscodeDots;

// A translucent black layer over the whole window (touches outside the card
// do nothing) with a white card: "Enter passcode", one dot per passcode
// character, the error line, a keypad and "Cancel". While shown it takes the
// physical keyboard's digits, Backspace and Escape.
class PasscodeGate : public QWidget {
    Q_OBJECT

public:
    PasscodeGate(QString passcode, std::function<void()> onSuccess, std::function<void()> onCancel,
                 QWidget* parent = nullptr, PasscodeLockout lockout = {});
    ~PasscodeGate() override;

    const PasscodeGateState& state() const { return m_state; }
    void setPasscode(const QString& passcode);
    // Same as a tap on the key with that label ("<" for backspace).
    void pressKey(const QString& key);

    // The colour of the filled dots.
    static QColor dotFilledColor();
    static QColor dotEmptyColor() { return QColor(0xFFD0D5DDu); }
    static QColor errorColor() { return QColor(0xFFD92D20u); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    // Runs the countdown while the wait lasts.
    void updateWaitTimer();
    void registerKeyboard();
    void unregisterKeyboard();

    PasscodeGateState m_state;
    PasscodeDots* m_dots = nullptr;
    QLabel* m_error = nullptr;
    ClockTimer* m_waitTimer = nullptr;
    int m_keyboardHandler = 0;
};

} // namespace melorun
