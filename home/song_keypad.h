#pragma once

// The song-book keypad of the select-song panel: digits, Clear and Back,
// and, when the operator has turned them on, the Key and Temp rows.

#include <QColor>
#include <QPushButton>
#include <QWidget>

class QGridLayout;

namespace melorun {

// A filled key with white text in its colour. A press first asks the
// platform for a short haptic pulse, then reports the key as activated.
class KeypadKey : public QPushButton {
    Q_OBJECT

public:
    KeypadKey(const QString& label, QColor color, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(QColor color);

signals:
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

class SongKeypad : public QWidget {
    Q_OBJECT

public:
    // The colours that tell the keys apart.
    static QColor neutralColor() { return QColor(0xFF2E3947u); }
    static QColor clearColor() { return QColor(0xFFB3261Eu); }
    static QColor backColor() { return QColor(0xFFB86E00u); }
    static QColor stepColor() { return QColor(0xFF1E4E78u); }       // Key -/+ and Temp -/+
    static QColor highlightColor() { return QColor(0xFFC2185Bu); }  // a key or tempo away from normal

    explicit SongKeypad(QWidget* parent = nullptr);

    // The Key and Temp rows show only when enabled; the values are the
    // kiosk's current key shift and tempo in percent.
    void setTempoControls(bool enabled, qint64 key, qint64 tempoPercent);

    // "Key +2", "Key 0", "Key -3".
    static QString keyLabel(qint64 key);
    // "100%".
    static QString tempoLabel(qint64 tempoPercent) { return QString::number(tempoPercent) + QLatin1Char('%'); }

    KeypadKey* keyValueKey() const { return m_keyValue; }
    KeypadKey* tempoValueKey() const { return m_tempoValue; }

signals:
    // The digit key's label ("0".."9").
    void digitPressed(const QString& label);
    void backPressed();
    void clearPressed();
    // -1, 0 (back to normal) or +1.
    void keyPressed(int delta);
    void tempoPressed(int delta);

private:
    KeypadKey* addKey(const QString& label, QColor color, int row, int column);

    QGridLayout* m_grid = nullptr;
    QList<KeypadKey*> m_tempoKeys;
    KeypadKey* m_keyValue = nullptr;
    KeypadKey* m_tempoValue = nullptr;
};

} // namespace melorun
