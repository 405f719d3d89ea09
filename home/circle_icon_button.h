#pragma once

// Round translucent buttons with a white icon, readable over any video.

#include <QAbstractButton>

namespace melorun {

class CircleIconButton : public QAbstractButton {
    Q_OBJECT

public:
    // icon: a code point of the icon font (home/icons.h).
    CircleIconButton(char16_t icon, int diameter, QWidget* parent = nullptr);

    void setIcon(char16_t icon);
    char16_t icon() const { return m_icon; }
    void setDiameter(int diameter);
    int diameter() const { return m_diameter; }

    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The circle of the button, inside its rectangle.
    QRectF circle() const;

private:
    char16_t m_icon;
    int m_diameter;
};

// The queue button of the toolbar: its icon carries a badge with the number
// of queued songs while there are any.
class QueueBadgeButton : public CircleIconButton {
    Q_OBJECT

public:
    QueueBadgeButton(int diameter, QWidget* parent = nullptr);

    void setCount(qint64 count);
    qint64 count() const { return m_count; }
    bool badgeShown() const { return m_count > 0; }
    // The badge's text: the count, "99+" above 99.
    QString badgeText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_count = 0;
};

} // namespace melorun
