#pragma once

// Pieces the Background and Sound Font sections share: size texts, a small
// spinner, the kiosk server's offer rows and the failure text of a command.

#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <exception>
#include <functional>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace melorun {

namespace assetText {
// Sizes of song and background files: below 1 MiB whole kilobytes (halves
// up), else megabytes with one decimal.
QString formatFileSize(qint64 bytes);
// Sizes of SoundFonts: below 1 MiB whole kilobytes (halves away from zero),
// then megabytes with one decimal below 100 and none from 100 on.
QString formatFontSize(qint64 bytes);
// The message of a failed command: the CommandError's message, else "Something went wrong.".
QString failureText(std::exception_ptr error);
// The entry's "name" when it is text, else empty.
QString entryName(const QVariantMap& entry);
// The entry's "size" when it is a number, else 0.
qint64 entrySize(const QVariantMap& entry);
} // namespace assetText

// A turning arc in brand blue.
class AdminSpinner : public QWidget {
    Q_OBJECT
public:
    explicit AdminSpinner(int size = 24, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_angle = 0;
    QTimer* m_timer = nullptr;
};

// A white card row: an optional leading icon, the title (bold, one line,
// elided) over a grey line, and a trailing widget.
class AssetRow : public QWidget {
    Q_OBJECT
public:
    AssetRow(char16_t icon, const QString& title, const QString& detail, QWidget* trailing,
             QWidget* parent = nullptr);
    QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_title;
    QLabel* m_titleLabel;
};

// A red bin icon button with the tooltip "Remove".
QWidget* makeRemoveButton(std::function<void()> onPress, QWidget* parent);

// Fills the layout with the server's entries: a note when there are none,
// else one row each ending in a spinner (downloading), "Installed" (a local
// file of exactly that name) or a "Download" button calling onDownload.
void fillServerRows(QVBoxLayout* layout, const QList<QVariantMap>& entries, const QSet<QString>& downloading,
                    const QSet<QString>& installed, const QString& emptyNote, std::function<QString(qint64)> sizeText,
                    std::function<void(QVariantMap)> onDownload, QWidget* parent);

// Deletes every widget and nested layout in the layout.
void clearLayout(QVBoxLayout* layout);

} // namespace melorun
