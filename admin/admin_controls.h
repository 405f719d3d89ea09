#pragma once

// The building blocks every console section is made of, so that all of them
// look and behave alike, and the one confirmation-dialog pattern.

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QColor>
#include <QPointer>
#include <QSlider>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace melorun {

// A label in the given font and text colour. Its text is always shown as
// written: names, titles and error texts from outside may hold markup that
// must not be rendered.
QLabel* adminLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr,
                   bool wordWrap = false);

// A status text on a pale pill of its colour, in a deeper shade of it.
QLabel* adminPill(const QString& text, const QColor& status, QWidget* parent = nullptr);
// Gives a pill made by adminPill a new text and status colour.
void setAdminPill(QLabel* pill, const QString& text, const QColor& status);

// A tooltip that shows the text as written, on one line per line of it
// (tooltips otherwise render markup).
QString plainToolTip(const QString& text);

// Whether a wheel turned over this slider, spin box or list box may change
// its value: only while it holds keyboard focus that the operator gave it on
// purpose (Tab). Otherwise the wheel scrolls the page beneath it.
bool wheelChangesControl(const QWidget* control);

// Applies that rule to every slider, spin box and list box in the window of
// root (its dialogs included) for as long as root lives.
void installWheelGuard(QWidget* root);

// A slider for fingers: a 28 px handle on a track in a row at least 44 px
// high. It changes only when pressed, dragged or moved by keys; a wheel over
// it scrolls the page.
class AdminSlider : public QSlider {
    Q_OBJECT
public:
    explicit AdminSlider(Qt::Orientation orientation, QWidget* parent = nullptr, QColor accent = QColor(0xFF2563EBu),
                         QColor track = QColor(0xFFE2E8F0u), QColor handle = Qt::white);

    static constexpr int kHandleSize = 28;
    static constexpr int kRowHeight = 44;

signals:
    // A change that ended without a drag of the handle (a tap on the track,
    // a key); a drag ends with sliderReleased instead. Together they report
    // each change once, when the operator lets go.
    void settled(int value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int m_pressValue = 0;
};

class Tween;

// A white rounded card; its content goes into contentLayout().
class AdminCard : public QWidget {
    Q_OBJECT
public:
    explicit AdminCard(QWidget* child = nullptr, int padding = 20, QWidget* parent = nullptr);
    QVBoxLayout* contentLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
};

// The same card, used by the mode chooser, switch rows and the Settings section.
class AdminPaddedCard : public AdminCard {
    Q_OBJECT
public:
    using AdminCard::AdminCard;
};

// An icon in a colour inside a round badge tinted with that colour.
class AdminIconBadge : public QWidget {
    Q_OBJECT
public:
    AdminIconBadge(char16_t icon, QColor color, int size = 44, QWidget* parent = nullptr);
    char16_t icon() const { return m_icon; }
    QColor color() const { return m_color; }
    void setColor(QColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char16_t m_icon;
    QColor m_color;
};

// The icon in brand blue on a pale blue badge.
class AdminAccentIcon : public AdminIconBadge {
    Q_OBJECT
public:
    explicit AdminAccentIcon(char16_t icon, QWidget* parent = nullptr);
};

// A card with an optional badge, a title in capitals, a large value and an
// optional subtitle. The value is drawn in green when the accent is the
// success green, else near-black.
class AdminStatTile : public AdminCard {
    Q_OBJECT
public:
    AdminStatTile(const QString& title, const QString& value, const QString& subtitle,
                  std::optional<char16_t> icon, QColor accent, QWidget* parent = nullptr);
    void setValue(const QString& value);
    // The width the tile needs to show its value at full size.
    int naturalWidth() const;
    QLabel* valueLabel() const { return m_value; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    AdminIconBadge* badge() const { return m_badge; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A value wider than the tile is drawn smaller rather than cut off.
    void fitValue();

    QLabel* m_value;
    QLabel* m_subtitle = nullptr;
    AdminIconBadge* m_badge = nullptr;
};

// A full-width filled button. Without an action, or while busy, it is grey;
// busy shows a spinner and ignores presses.
class AdminActionButton : public QAbstractButton {
    Q_OBJECT
public:
    AdminActionButton(const QString& label, std::function<void()> onPress = {},
                      std::optional<char16_t> icon = std::nullopt, bool secondary = false, QWidget* parent = nullptr);
    void setOnPress(std::function<void()> onPress);
    bool hasAction() const { return bool(m_onPress); }
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Whether it draws the grey disabled fill.
    bool looksDisabled() const { return m_busy || !m_onPress; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void pressed_();

    std::function<void()> m_onPress;
    std::optional<char16_t> m_icon;
    bool m_secondary;
    bool m_busy = false;
    int m_spin = 0;
    class QTimer* m_spinTimer = nullptr;
};

// A bordered note with an icon: blue on pale blue, or green when positive.
class AdminInfoNote : public QWidget {
    Q_OBJECT
public:
    AdminInfoNote(const QString& text, char16_t icon = 0xe88e, bool positive = false, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_positive;
    QLabel* m_label;
};

// A single-line text field with its label. It reports the whole text after
// every edit. Obscured fields show "•" per character and carry an eye button
// that shows and hides the text.
class AdminTextField : public QWidget {
    Q_OBJECT
public:
    AdminTextField(const QString& label, const QString& value, bool obscured = false, QWidget* parent = nullptr);
    // A new value from outside: it replaces the text only when it differs
    // both from the text shown and from the previous value, so typing
    // survives redraws with the same value.
    void setValue(const QString& value);
    QString text() const;
    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* eyeButton() const { return m_eye; }
    bool revealed() const { return m_revealed; }

signals:
    void edited(const QString& text);

private:
    void setRevealed(bool revealed);

    QLineEdit* m_edit;
    QToolButton* m_eye = nullptr;
    QString m_value;
    bool m_revealed = false;
};

// An on/off switch in brand blue.
class AdminSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit AdminSwitch(bool value = false, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(52, 32); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A card with a badge, the title in capitals, a text field and a hint.
class AdminSettingCard : public AdminCard {
    Q_OBJECT
public:
    AdminSettingCard(char16_t icon, const QString& title, AdminTextField* field, const QString& hint, QColor color,
                     QWidget* parent = nullptr);
    AdminTextField* field() const { return m_field; }

private:
    AdminTextField* m_field;
};

// A card with badge, title and a switch; when not enabled it is greyed and does not react.
class AdminSwitchCard : public AdminCard {
    Q_OBJECT
public:
    AdminSwitchCard(const QString& title, bool value, char16_t icon, bool enabled = true, QWidget* parent = nullptr);
    AdminSwitch* toggle() const { return m_switch; }

signals:
    void changed(bool value);

private:
    AdminSwitch* m_switch;
};

// An accent icon, title over subtitle, an optional trailing control and a switch.
class AdminSwitchRow : public AdminPaddedCard {
    Q_OBJECT
public:
    AdminSwitchRow(char16_t icon, const QString& title, const QString& subtitle, bool value,
                   QWidget* trailing = nullptr, QWidget* parent = nullptr);
    AdminSwitch* toggle() const { return m_switch; }

signals:
    void changed(bool value);

private:
    AdminSwitch* m_switch;
};

// The sections' "Save Settings" button.
class SaveSettingsBar : public AdminActionButton {
    Q_OBJECT
public:
    explicit SaveSettingsBar(std::function<void()> onPress, QWidget* parent = nullptr);
};

// One option of the production-mode strip; the selection animates.
class ProductionModeOption : public QAbstractButton {
    Q_OBJECT
public:
    ProductionModeOption(const QString& label, bool selected, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return QSize(120, 44); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
    Tween* m_tween;
    double m_level;
};

// "MP4", "KAR / MIDI" and "YouTube", each shown only when enabled.
class ProductionModeChooser : public AdminPaddedCard {
    Q_OBJECT
public:
    ProductionModeChooser(const QString& current, const QStringList& enabledModes, QWidget* parent = nullptr);
    void setCurrent(const QString& mode);
    QList<ProductionModeOption*> options() const { return m_options; }

signals:
    void modeChosen(const QString& mode);

private:
    QList<ProductionModeOption*> m_options;
    QStringList m_modes;
};

// A tab: pale blue with a blue label when selected, white with a dark label otherwise.
class AdminTabButton : public QAbstractButton {
    Q_OBJECT
public:
    AdminTabButton(const QString& label, bool selected, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
    Tween* m_tween;
    double m_level;
};

// The confirmation pattern: a modal dialog with the title, the question,
// "Cancel" on the left (answer no) and the confirming action (answer yes).
// Closing it any other way gives no answer. Callers go on only on yes.
QCoro::Task<std::optional<bool>> askConfirmation(QWidget* parent, QString title, QString question,
                                                 QString confirmLabel);
// True only for the answer yes.
QCoro::Task<bool> confirmed(QWidget* parent, QString title, QString question, QString confirmLabel);

} // namespace melorun
