#pragma once

// The on-screen keyboard of the song search: digits, letters, a few marks,
// backspace, Clear and Space. It is the only way text reaches the search
// field. Every key asks for a short haptic pulse before it acts.

#include <QList>
#include <QWidget>

namespace melorun {

class KeypadKey;

class SearchKeyboard : public QWidget {
    Q_OBJECT

public:
    static constexpr int kKeyHeight = 44;  // preferred; the body gives it between these
    static constexpr int kMinKeyHeight = 32;
    static constexpr int kMaxKeyHeight = 52;
    static constexpr int kSpacing = 5;

    // The keyboard's height for keys of that height.
    static int heightFor(int keyHeight) { return 5 * keyHeight + 4 * kSpacing; }

    explicit SearchKeyboard(QWidget* parent = nullptr);

    // The key with that label ("q", "Space", "Clear"; the backspace key is "Backspace").
    KeypadKey* key(const QString& name) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A character key gives its label in lower case, Space gives " ".
    void textPressed(const QString& text);
    void backspacePressed();
    void clearPressed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Key {
        KeypadKey* button;
        int row;
        int units;
    };
    void addKey(const QString& name, const QString& label, int row, int units);
    void placeKeys();

    QList<Key> m_keys;
};

} // namespace melorun
