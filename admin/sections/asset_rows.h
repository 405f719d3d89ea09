#pragma once

// Pieces the Background and Sound Font sections share: size texts, a small
// spinner, the kiosk server's offer rows and its download flow, and the
// failure text of a command.

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>

#include "admin/admin_section_page.h"

class QLabel;
class QTimer;
class QVBoxLayout;

namespace melorun {

class AdminActionButton;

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
// The name a server entry is saved under ("fileName", which the controller
// sends cleaned), else its "name".
QString savedFileName(const QVariantMap& entry);
// True for a local file that is a symbolic link (never removed from here).
bool isLink(const QVariantMap& entry);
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

// The heading over one list of a section.
QLabel* listHeading(const QString& text, QWidget* parent);

// A red bin icon button with the tooltip "Remove".
QWidget* makeRemoveButton(std::function<void()> onPress, QWidget* parent);

// Fills the layout with the server's entries: a note when there are none,
// else one row each ending in a spinner (downloading), "Installed" (a local
// file of exactly the name the entry is saved under) or a "Download" button
// calling onDownload.
void fillServerRows(QVBoxLayout* layout, const QList<QVariantMap>& entries, const QSet<QString>& downloading,
                    const QSet<QString>& installed, const QString& emptyNote, std::function<QString(qint64)> sizeText,
                    std::function<void(QVariantMap)> onDownload, QWidget* parent);

// Deletes every widget and nested layout in the layout.
void clearLayout(QVBoxLayout* layout);

// A section of files imported from the PC that the kiosk server also offers:
// the import, the server listing, the downloads in progress and their rows.
// Subclasses name the commands and reload their local files.
class ServerAssetSection : public AdminSectionScreen {
    Q_OBJECT
public:
    QCoro::Task<void> importFiles();
    QCoro::Task<void> listServer();
    QCoro::Task<void> download(QVariantMap entry);

    bool importing() const { return m_importing; }
    bool serverLoading() const { return m_serverLoading; }
    const QSet<QString>& downloading() const { return m_downloading; }

protected:
    ServerAssetSection(AdminSection section, AdminClient& client, QWidget* parent);

    // The import from the PC and the message it ends with (empty for none).
    virtual QCoro::Task<QString> fetchImport() = 0;
    // The server's offer; the download of one entry; the local files again.
    virtual QCoro::Task<QList<QVariantMap>> fetchServerList() = 0;
    virtual QCoro::Task<QString> fetchDownload(QVariantMap entry) = 0;
    virtual QCoro::Task<void> reloadLocal() = 0;
    // The message once the entry of that name is downloaded.
    virtual QString downloadedText(const QString& name) const = 0;
    virtual void redraw() = 0;

    // The import button under that name; a press imports under that context.
    AdminActionButton* makeImportButton(const QString& text, const QString& objectName, const QString& context);
    // The "Download from Server" button; a press lists the server under that context.
    AdminActionButton* makeServerButton(const QString& context);
    // Fills the layout with the server's offer once it was listed; a download runs under that context.
    void fillServerOffer(QVBoxLayout* layout, const QSet<QString>& installed, const QString& emptyNote,
                         std::function<QString(qint64)> sizeText, const QString& downloadContext);

    bool m_importing = false;
    std::optional<QList<QVariantMap>> m_serverEntries;
    bool m_serverLoading = false;
    QSet<QString> m_downloading;
};

} // namespace melorun
