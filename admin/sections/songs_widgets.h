#pragma once

// Small widgets and helpers of the Songs section's screens.

#include <QColor>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <exception>
#include <functional>

class QToolButton;

namespace melorun {

class AdminActionButton;

// The message a failed command shows: the CommandError's text or the fallback.
QString failureText(std::exception_ptr error, const QString& fallback = QStringLiteral("Something went wrong."));
// A whole-number value of an answer map; missing counts as 0.
qint64 countOf(const QVariantMap& map, const char* key);

// The button shows its action only while enabled; disabled, it is grey and inert.
void setActionEnabled(AdminActionButton* button, bool enabled, std::function<void()> action);

// A grey line of text in the middle of the list's place.
QWidget* centredText(const QString& text, QWidget* parent);
// A turning arc in the middle of the list's place.
QWidget* centredSpinner(QWidget* parent);
// A flat icon button with a tooltip.
QToolButton* iconButton(char16_t icon, const QColor& color, const QString& tip, QWidget* parent);

// An icon in a colour, optionally crossed out.
class IconGlyph : public QWidget {
public:
    IconGlyph(char16_t icon, QColor color, bool crossed, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    char16_t m_icon;
    QColor m_color;
    bool m_crossed;
};

// A path on at most two lines; one too long for them loses its middle to an
// ellipsis, so its start (the drive) and its end (the folder) stay readable.
// The whole path is the tooltip.
class ElidedPathLabel : public QWidget {
    Q_OBJECT
public:
    ElidedPathLabel(const QString& path, const QFont& font, const QColor& color, QWidget* parent);
    const QString& path() const { return m_path; }
    // The lines drawn at the given width.
    QStringList linesFor(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_path;
    QColor m_color;
};

} // namespace melorun
