#pragma once

// A centred message, at most 420 pixels wide: an icon in a circle, a title,
// the message and, when it has one, a filled button.

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace melorun {

class MessagePanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 420;

    // The button shows only when both a label and an action are given.
    MessagePanel(char16_t icon, const QString& title, const QString& message, const QString& buttonLabel = QString(),
                 std::function<void()> buttonAction = {}, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    QPushButton* button() const { return m_button; }
    char16_t icon() const { return m_icon; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    char16_t m_icon;
    QWidget* m_column = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_button = nullptr;
};

// The request for video/media access; its button runs the allow action.
class PermissionPanel : public MessagePanel {
    Q_OBJECT

public:
    explicit PermissionPanel(std::function<void()> allow, QWidget* parent = nullptr);
};

} // namespace melorun
