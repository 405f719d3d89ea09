#pragma once

// The insert-coin prompt: a dial whose ring fills pulse by pulse toward the
// next coin, with the pulses counted in its centre; once a credit exists it
// is full and green and shows the pulses per coin. "Cancel" under it.

#include <QWidget>

class QPushButton;

namespace melorun {

class Tween;

// What the dial shows for the coin box's counts.
struct InsertCoinFigures {
    qint64 perCoin = 1;      // pulses per coin, at least 1
    bool hasCredit = false;
    qint64 number = 0;       // the figure in the centre
    double progress = 0.0;   // the ring, 0..1

    static InsertCoinFigures of(qint64 availableCredits, qint64 pulseRemainder, qint64 pulsesPerCoin);
};

class InsertCoinRing : public QWidget {
    Q_OBJECT

public:
    static constexpr QRgb kCreditColor = 0xFF8CE1A7;
    static constexpr int kFillMs = 250;

    explicit InsertCoinRing(QWidget* parent = nullptr);

    void setInputs(qint64 availableCredits, qint64 pulseRemainder, qint64 pulsesPerCoin);
    // Starts the ring from empty (the prompt has just appeared).
    void restartFill();
    void setDiameter(int diameter);

    const InsertCoinFigures& figures() const { return m_figures; }
    // The ring's drawn value (animated toward figures().progress).
    double shownProgress() const;
    QPushButton* cancelButton() const { return m_cancel; }
    // The dial's rectangle in the widget.
    QRect dialRect() const;

signals:
    void cancelRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCancel();

    InsertCoinFigures m_figures;
    Tween* m_fill = nullptr;
    int m_diameter = 260;
    QPushButton* m_cancel = nullptr;
};

// The whole screen dimmed with the ring centred; it takes every touch.
class InsertCoinOverlay : public QWidget {
    Q_OBJECT

public:
    explicit InsertCoinOverlay(QWidget* parent = nullptr);

    InsertCoinRing* ring() const { return m_ring; }
    // Shows or hides the prompt; each new showing fills the ring from empty.
    void setPrompt(bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    InsertCoinRing* m_ring = nullptr;
};

} // namespace melorun
