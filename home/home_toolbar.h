#pragma once

// The toolbar of the customer screen: at its right end the queue button,
// whose badge counts the queued songs, and the Admin button. It fades in and
// out with the on-screen controls and takes no touches while faded out.

#include <QWidget>

namespace melorun {

class CircleIconButton;
class Fader;
class QueueBadgeButton;

class HomeToolbar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFadeMs = 250;
    static constexpr int kButton = 48;   // button diameter at scale 1
    static constexpr int kMargin = 16;   // from the top and right edges at scale 1

    explicit HomeToolbar(QWidget* parent = nullptr);

    void setShown(bool shown);
    bool shown() const;
    void setQueueCount(qint64 count);
    // Sizes the buttons for the screen (1 at 720 pixels).
    void setScale(double scale);

    QueueBadgeButton* queueButton() const { return m_queue; }
    CircleIconButton* adminButton() const { return m_admin; }
    // The space the toolbar takes from the top-right corner of what it lies
    // across, margins included.
    QSize footprint() const;

signals:
    void queueRequested();
    void adminRequested();

private:
    QueueBadgeButton* m_queue = nullptr;
    CircleIconButton* m_admin = nullptr;
    Fader* m_fader = nullptr;
    double m_scale = 1.0;
};

} // namespace melorun
