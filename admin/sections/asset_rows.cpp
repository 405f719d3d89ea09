/*
 * Shows a server's offer of files as card rows and runs the import, listing and download flows
 * behind them. A button press starts one of three coroutines; each sets its busy state, redraws,
 * awaits a fetch that the subclass supplies, then clears the state and redraws if the section is
 * still shown. The subclass's redraw can call fillServerOffer, which rebuilds the rows from
 * m_serverEntries and m_downloading instead of updating them in place. Entries are loosely typed
 * maps, so names and sizes are read through assetText helpers that check the type first.
 */
#include "admin/sections/asset_rows.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "base/detached.h"
#include "base/errors.h"
#include "home/animations.h"
#include "home/app_fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace melorun {

namespace {

constexpr double kMiB = 1048576.0;
// The same red is written again in the style sheet of makeRemoveButton, so the two have to change
// together.
const QColor kRemoveRed{0xFFDC2626u};
constexpr char16_t kDownloadIcon = 0xf090;
constexpr char16_t kDeleteIcon = 0xe872;
constexpr char16_t kCloudDownloadIcon = 0xe2c0;
constexpr char16_t kUploadIcon = 0xe2c6;

// Adds one half and floors: 1536 bytes is 1.5, so "2 KB", while 511 bytes gives "0 KB".
QString kilobytes(qint64 bytes)
{
    // Halves go up, which for sizes (never negative) is also away from zero.
    return QString::number(qint64(std::floor(double(bytes) / 1024.0 + 0.5))) + QStringLiteral(" KB");
}

} // namespace

namespace assetText {

QString formatFileSize(qint64 bytes)
{
    // The unit is chosen from the bytes before rounding, so 1048575 bytes still reads "1024 KB"
    // and one byte more reads "1.0 MB".
    if (bytes < qint64(kMiB))
        return kilobytes(bytes);
    return QString::number(double(bytes) / kMiB, 'f', 1) + QStringLiteral(" MB");
}

QString formatFontSize(qint64 bytes)
{
    const double mb = double(bytes) / kMiB;
    if (mb < 1)
        return kilobytes(bytes);
    // The number of decimals also depends on the unrounded value: 99.96 gives "100.0 MB", but
    // 100.4 gives "100 MB".
    return QString::number(mb, 'f', mb < 100 ? 1 : 0) + QStringLiteral(" MB");
}

// Rethrows the stored exception to find out its type, so error must hold one. A CommandError with
// an empty message falls through to the general text, as does every other exception type.
QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CommandError& e) {
        if (!e.message.isEmpty())
            return e.message;
    } catch (...) {
    }
    return QStringLiteral("Something went wrong.");
}

QString entryName(const QVariantMap& entry)
{
    const QVariant v = entry.value(QStringLiteral("name"));
    // The type is checked because toString would also turn a number into text and pass it off as a
    // name.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QString savedFileName(const QVariantMap& entry)
{
    const QVariant v = entry.value(QStringLiteral("fileName"));
    // The fallback depends on the type alone: a "fileName" that is text but empty is returned
    // empty.
    return v.typeId() == QMetaType::QString ? v.toString() : entryName(entry);
}

bool isLink(const QVariantMap& entry) { return entry.value(QStringLiteral("link")).toBool(); }

qint64 entrySize(const QVariantMap& entry)
{
    const QVariant v = entry.value(QStringLiteral("size"));
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        // Converting a double outside the range of qint64 is undefined, so NaN, infinities and
        // values from 9.0e18 up give 0, as do negative ones. A fraction is cut off: 10.7 becomes
        // 10.
        return std::isfinite(d) && d > 0 && d < 9.0e18 ? qint64(d) : 0;
    }
    default:
        return 0;
    }
}

} // namespace assetText

// ---- spinner ----

AdminSpinner::AdminSpinner(int size, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(size, size);
    // Without animations no timer is made, m_timer stays null and the arc stands still at angle 0.
    // With them, 30 degrees every 50 ms make a full turn in 600 ms.
    if (animationsEnabled()) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        m_timer->start(50);
    }
}

void AdminSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double pen = std::max(2.0, width() / 8.0);
    p.setPen(QPen(adminColors::brand, pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start
    // turns the arc clockwise. The span is three quarters of a circle.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

// ---- rows ----

AssetRow::AssetRow(char16_t icon, const QString& title, const QString& detail, QWidget* trailing, QWidget* parent)
    : QWidget(parent), m_title(title)
{
    setObjectName(QStringLiteral("assetRow"));
    setMinimumHeight(72);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 10, 12, 10);
    row->setSpacing(14);
    // An icon of 0 means no badge, and the texts then start at the left margin.
    if (icon)
        row->addWidget(new AdminIconBadge(icon, adminColors::brand, 44, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_titleLabel = adminLabel(title, uiFont(16, QFont::Bold), adminColors::text, this);
    m_titleLabel->setObjectName(QStringLiteral("rowTitle"));
    m_titleLabel->setMinimumWidth(40);
    // Ignored keeps the title's length out of the width calculation; otherwise a long title would
    // widen the row instead of being cut.
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_titleLabel);
    auto* sub = adminLabel(detail, uiFont(13), adminColors::textMuted, this);
    sub->setObjectName(QStringLiteral("rowDetail"));
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    if (trailing) {
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

void AssetRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int room = std::max(0, m_titleLabel->width());
    // Elides from the full m_title, not from the label's current text, so a row that grows again
    // gets back the letters it had lost. The tooltip is set only while the title is cut.
    m_titleLabel->setText(QFontMetrics(m_titleLabel->font()).elidedText(m_title, Qt::ElideRight, room));
    m_titleLabel->setToolTip(m_titleLabel->text() == m_title ? QString() : plainToolTip(m_title));
}

void AssetRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(adminColors::cardBorder, 1));
    p.setBrush(adminColors::card);
    // The half-pixel inset centres the one-pixel border on whole pixels, which keeps it sharp and
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

QLabel* listHeading(const QString& text, QWidget* parent)
{
    auto* heading = adminLabel(text, uiFont(15, QFont::Bold), adminColors::textMuted, parent);
    heading->setContentsMargins(4, 6, 0, 0);
    return heading;
}

QWidget* makeRemoveButton(std::function<void()> onPress, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("removeButton"));
    b->setToolTip(QStringLiteral("Remove"));
    b->setText(iconText(kDeleteIcon));
    b->setFont(iconFont(24));
    b->setAutoRaise(true);
    b->setFixedSize(48, 48);
    b->setCursor(Qt::PointingHandCursor);
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, kRemoveRed);
    b->setPalette(pal);
    b->setStyleSheet(QStringLiteral("QToolButton { color: #dc2626; border: none; }"));
    // The button is the connection's context and the lambda owns onPress, so the callback lives
    // exactly as long as the connection. An empty onPress would throw when pressed.
    QObject::connect(b, &QToolButton::clicked, b, [onPress = std::move(onPress)] { onPress(); });
    return b;
}

void clearLayout(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater waits for the event loop, so the widget is hidden at once to keep it
            // from showing among the new rows. Deleting directly would be dangerous when the press
            // of a button in this layout is what led to the redraw.
            w->hide();
            w->deleteLater();
        }
        if (auto* inner = qobject_cast<QVBoxLayout*>(item->layout()))
            clearLayout(inner);
        // A nested layout is its own item, so this delete frees it too, after the recursion has
        // emptied it.
        delete item;
    }
}

// Appends to the layout without emptying it first; fillServerOffer does that. The rows are built
// once from the sets passed in, so a later change to those sets shows only after another fill.
void fillServerRows(QVBoxLayout* layout, const QList<QVariantMap>& entries, const QSet<QString>& downloading,
                    const QSet<QString>& installed, const QString& emptyNote, std::function<QString(qint64)> sizeText,
                    std::function<void(QVariantMap)> onDownload, QWidget* parent)
{
    if (entries.isEmpty()) {
        layout->addWidget(new AdminInfoNote(emptyNote, adminIcons::info, false, parent));
        return;
    }
    for (const QVariantMap& entry : entries) {
        const QString name = assetText::entryName(entry);
        QWidget* trailing;
        // Progress is looked up by the entry's name, the key download() inserts, while installed
        // files are looked up by the saved name. Progress is tested first, so fetching an already
        // installed file again shows the spinner.
        if (downloading.contains(name)) {
            trailing = new AdminSpinner(24, parent);
        } else if (installed.contains(assetText::savedFileName(entry))) {
            trailing = adminLabel(QStringLiteral("Installed"), uiFont(14, QFont::DemiBold), adminColors::textMuted, parent);
        } else {
            auto* b = new QToolButton(parent);
            b->setObjectName(QStringLiteral("downloadButton"));
            b->setText(QStringLiteral("Download"));
            b->setToolButtonStyle(Qt::ToolButtonTextOnly);
            b->setCursor(Qt::PointingHandCursor);
            b->setMinimumHeight(44);
            // The icon glyph is drawn by a label beside the text.
            auto* box = new QWidget(parent);
            auto* h = new QHBoxLayout(box);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(0);
            auto* glyph = adminLabel(iconText(kDownloadIcon), iconFont(20), adminColors::brand, box);
            h->addWidget(glyph);
            b->setParent(box);
            b->setFont(uiFont(15, QFont::Bold));
            b->setStyleSheet(QStringLiteral("QToolButton { color: #2563eb; border: none; padding: 0 8px; }"));
            h->addWidget(b);
            // Both the callback and the entry are captured by copy, because the button outlives
            // this call and the list of entries may be replaced by a new listing.
            QObject::connect(b, &QToolButton::clicked, b, [onDownload, entry] { onDownload(entry); });
            trailing = box;
        }
        layout->addWidget(new AssetRow(0, name, sizeText(assetText::entrySize(entry)), trailing, parent));
    }
}

// ---- server offer ----

ServerAssetSection::ServerAssetSection(AdminSection section, AdminClient& client, QWidget* parent)
    : AdminSectionScreen(section, client, parent)
{
}

// The button is a child of this section, and the caller puts it in a layout. The guarded pointer
// makes a press do nothing once the section is gone.
AdminActionButton* ServerAssetSection::makeImportButton(const QString& text, const QString& objectName,
                                                        const QString& context)
{
    QPointer<ServerAssetSection> self(this);
    auto* button = new AdminActionButton(
        text,
        [self, context] {
            if (self)
                detached(self->importFiles(), context);
        },
        kUploadIcon, false, this);
    button->setObjectName(objectName);
    return button;
}

AdminActionButton* ServerAssetSection::makeServerButton(const QString& context)
{
    QPointer<ServerAssetSection> self(this);
    auto* button = new AdminActionButton(
        QStringLiteral("Download from Server"),
        [self, context] {
            if (self)
                detached(self->listServer(), context);
        },
        kCloudDownloadIcon, true, this);
    button->setObjectName(QStringLiteral("listServer"));
    return button;
}

void ServerAssetSection::fillServerOffer(QVBoxLayout* layout, const QSet<QString>& installed, const QString& emptyNote,
                                         std::function<QString(qint64)> sizeText, const QString& downloadContext)
{
    clearLayout(layout);
    // No value means the server was not listed yet, and the layout stays empty. A listing that
    // came back empty does have a value and shows emptyNote.
    if (!m_serverEntries)
        return;
    QPointer<ServerAssetSection> self(this);
    fillServerRows(
        layout, *m_serverEntries, m_downloading, installed, emptyNote, std::move(sizeText),
        [self, downloadContext](QVariantMap entry) {
            if (self)
                detached(self->download(entry), downloadContext);
        },
        this);
}

// The section may be destroyed while a fetch is awaited, so after each co_await members are
// reached only through self, once it has been tested. The code before the first co_await can still
// use this directly.
QCoro::Task<void> ServerAssetSection::importFiles()
{
    QPointer<ServerAssetSection> self(this);
    m_importing = true;
    redraw();
    try {
        const QString text = co_await fetchImport();
        if (self && self->isShownSection()) {
            // The message is shown before the reload, so a reload that throws still reports its
            // own failure afterwards.
            if (!text.isEmpty())
                self->showSectionMessage(text);
            co_await self->reloadLocal();
        }
    } catch (...) {
        if (self)
            self->showSectionMessage(assetText::failureText(std::current_exception()));
    }
    // Placed after the try block so that success and failure both end the busy state.
    if (self && self->isShownSection()) {
        self->m_importing = false;
        self->redraw();
    }
}

QCoro::Task<void> ServerAssetSection::listServer()
{
    QPointer<ServerAssetSection> self(this);
    m_serverLoading = true;
    redraw();
    try {
        QList<QVariantMap> entries = co_await fetchServerList();
        // Assigned only on success, so a failed listing leaves the earlier offer in place.
        if (self && self->isShownSection())
            self->m_serverEntries = entries;
    } catch (...) {
        if (self)
            self->showSectionMessage(assetText::failureText(std::current_exception()));
    }
    if (self && self->isShownSection()) {
        self->m_serverLoading = false;
        self->redraw();
    }
}

// The entry is taken by value because the coroutine keeps using it after the redraw, which may
// discard the button whose lambda held it.
QCoro::Task<void> ServerAssetSection::download(QVariantMap entry)
{
    QPointer<ServerAssetSection> self(this);
    const QString name = assetText::entryName(entry);
    m_downloading.insert(name);
    redraw();
    try {
        const QString saved = co_await fetchDownload(entry);
        if (self && self->isShownSection()) {
            // Reloading comes before the message, so if the reload throws, only the failure is
            // reported. Because the coroutine may have been suspended here, self is tested again.
            co_await self->reloadLocal();
            // The message names the file as it was saved, which is how the list shows it.
            if (self)
                self->showSectionMessage(self->downloadedText(saved.isEmpty() ? name : saved));
        }
    } catch (...) {
        if (self)
            self->showSectionMessage(assetText::failureText(std::current_exception()));
    }
    if (self && self->isShownSection()) {
        // The name leaves the set only after the local files were reloaded, so a finished row can
        // go from the spinner straight to "Installed" without offering "Download" in between.
        self->m_downloading.remove(name);
        self->redraw();
    }
}

} // namespace melorun
