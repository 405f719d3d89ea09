/*
 * Shows a PDF held in memory one page at a time, with zoom, paging and buttons that print or
 * download it. The bytes go to the client once for the page count; after that showPage fetches one
 * page at a time as an image, and refresh brings caption, slider, arrows and error text in line
 * with the members. While a page is fetched the old picture stays, and a failure puts a text in
 * its place. After each wait the coroutines go on only if the dialog still exists and is open.
 */
#include "admin/sections/pdf_preview_dialog.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "base/detached.h"
#include "base/errors.h"
#include "base/values.h"
#include "home/animations.h"
#include "home/app_fonts.h"

#include <QGestureEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace melorun {

namespace {

constexpr char16_t kIconClose = 0xe5cd;
constexpr char16_t kIconChevronLeft = 0xe5cb;
constexpr char16_t kIconChevronRight = 0xe5cc;
constexpr char16_t kIconPrint = 0xe8ad;
constexpr char16_t kIconDownload = 0xf090;
const QColor kPageAreaColor{0xFFE5E7EBu};

QToolButton* iconButton(char16_t icon, const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setText(iconText(icon));
    b->setToolTip(tip);
    b->setFont(iconFont(26));
    b->setAutoRaise(true);
    b->setFixedSize(44, 44);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { color: #0f172a; border: none; border-radius: 22px; }"
                                    "QToolButton:disabled { color: #cbd5e1; }"
                                    "QToolButton:pressed { background: #e2e8f0; }"));
    return b;
}

} // namespace

// ---- page view ----

PdfPageView::PdfPageView(QWidget* parent) : QWidget(parent), m_spinTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("pdfPageView"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(200, 200);
    // Without this call Qt delivers no pinch gestures to event().
    grabGesture(Qt::PinchGesture);
    connect(m_spinTimer, &QTimer::timeout, this, [this] {
        // 30 degrees every 50 ms makes a full turn in 12 ticks, or 0.6 seconds.
        m_spin = (m_spin + 30) % 360;
        update();
    });
    // There is no picture yet, so the waiting arc turns from the start. With animations off it is
    // drawn standing still.
    if (animationsEnabled())
        m_spinTimer->start(50);
}

void PdfPageView::setImage(const QImage& image)
{
    m_image = image;
    // Each new picture starts fitted and centred, as the old pan was measured on the old picture's
    // size.
    m_zoom = 1.0;
    m_pan = QPointF();
    // A null image brings the waiting arc back. A real one stops the timer, so a finished page is
    // not repainted every 50 ms.
    if (m_image.isNull() && animationsEnabled())
        m_spinTimer->start(50);
    else
        m_spinTimer->stop();
    update();
}

QRectF PdfPageView::pageRect() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return {};
    // Scaled down to fit, never up; the zoom works on that size.
    const double fit = std::min({1.0, double(width()) / m_image.width(), double(height()) / m_image.height()});
    // A 1000 x 2000 image in a 500 x 500 view has fit 0.25: 250 x 500 at zoom 1 and 500 x 1000 at
    // zoom 2.
    const QSizeF size(m_image.width() * fit * m_zoom, m_image.height() * fit * m_zoom);
    const QPointF centre = QRectF(rect()).center() + m_pan;
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

// Keeps the view from being dragged past the page's edges. Half the overhang is the way it may
// move in each direction: a page 900 wide in a view of 500 gets 200. A page that fits gets 0 and
// returns to the centre on that axis.
void PdfPageView::clampPan()
{
    const QRectF page = pageRect();
    const double maxX = std::max(0.0, (page.width() - width()) / 2);
    const double maxY = std::max(0.0, (page.height() - height()) / 2);
    m_pan.setX(std::clamp(m_pan.x(), -maxX, maxX));
    m_pan.setY(std::clamp(m_pan.y(), -maxY, maxY));
}

void PdfPageView::setZoom(double zoom, QPointF anchor)
{
    // 1.0 is the fitted size, so the page cannot be made smaller than that.
    const double next = std::clamp(zoom, 1.0, kMaxZoom);
    if (m_image.isNull() || next == m_zoom)
        return;
    // The point of the page under the anchor stays under it.
    const QPointF centre = QRectF(rect()).center();
    // On one axis, with centre 200, pan 0, anchor 300 and zoom going from 1 to 2: fromCentre is
    // 100 and the new pan is 100 - 200 = -100. The page's centre is then at 100 and the point lies
    // 200 to its right, at 300 again.
    const QPointF fromCentre = anchor - centre - m_pan;
    m_pan = anchor - centre - fromCentre * (next / m_zoom);
    // Must be set before clampPan, which measures the page with m_zoom. Near an edge the clamp
    // wins and the anchor point may shift.
    m_zoom = next;
    clampPan();
    update();
}

void PdfPageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_image.isNull()) {
        const QRectF page = pageRect();
        p.fillRect(page.adjusted(1, 2, 1, 2), QColor(0, 0, 0, 40)); // a soft edge under the sheet
        p.drawImage(page, m_image);
        return;
    }
    const QRectF r(width() / 2.0 - 18, height() / 2.0 - 18, 36, 36);
    p.setPen(QPen(adminColors::brand, 4, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise. The minus makes the arc turn
    // clockwise, and its 90 degree gap makes the turning visible.
    p.drawArc(r, -m_spin * 16, 270 * 16);
}

void PdfPageView::wheelEvent(QWheelEvent* event)
{
    // One notch of a common mouse wheel is 120 units. Each notch multiplies the zoom by 1.2, so
    // two give 1.44 and two back undo them, while finer wheels give fractions of a step.
    const double steps = event->angleDelta().y() / 120.0;
    setZoom(m_zoom * std::pow(1.2, steps), event->position());
    event->accept();
}

void PdfPageView::mousePressEvent(QMouseEvent* event) { m_dragFrom = event->position(); }

void PdfPageView::mouseMoveEvent(QMouseEvent* event)
{
    // At zoom 1 the whole page is visible and there is nothing to drag.
    if (!(event->buttons() & Qt::LeftButton) || m_zoom <= 1.0)
        return;
    m_pan += event->position() - m_dragFrom;
    // The start point moves along, so each event adds only the distance since the last one.
    m_dragFrom = event->position();
    clampPan();
    update();
}

void PdfPageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Switches between fitted and enlarged. On the way back no anchor is needed, since a fitted
    // page is always centred.
    if (m_zoom > 1.0) {
        m_zoom = 1.0;
        m_pan = QPointF();
        update();
    } else {
        setZoom(2.0, event->position());
    }
}

bool PdfPageView::event(QEvent* event)
{
    // QWidget has no separate handler for gestures, so they are picked out here before the base
    // class sees the event.
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            // scaleFactor is the change since the last pinch event, so it multiplies the current
            // zoom: two events of 1.1 give 1.21. The centre point comes in screen coordinates and
            // has to be mapped into the view.
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                setZoom(m_zoom * pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint()));
            gestures->accept(pinch);
        }
        return true;
    }
    return QWidget::event(event);
}

// ---- dialog ----

PdfPreviewDialog::PdfPreviewDialog(AdminClient& client, QByteArray bytes, qint64 firstPage,
                                   std::function<void()> onPrint, std::function<void()> onSave, bool isSongbook,
                                   QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr),
      m_client(client),
      m_bytes(std::move(bytes)),
      m_firstPage(firstPage),
      m_isSongbook(isSongbook),
      m_onPrint(std::move(onPrint)),
      m_onSave(std::move(onSave))
{
    setObjectName(QStringLiteral("pdfPreviewDialog"));
    setWindowTitle(QStringLiteral("Preview"));
    setModal(true);
    applyAdminTheme(this);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, adminColors::card);
    setPalette(pal);

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    auto* title = adminLabel(QStringLiteral("Preview"), uiFont(16, QFont::Bold), adminColors::text, this);
    title->setObjectName(QStringLiteral("previewTitle"));
    titleRow->addWidget(title, 1);
    auto* close = iconButton(kIconClose, QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("previewClose"));
    connect(close, &QToolButton::clicked, this, [this] { done(QDialog::Rejected); });
    titleRow->addWidget(close);
    col->addLayout(titleRow);

    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("previewPageArea"));
    area->setAutoFillBackground(true);
    QPalette areaPalette = area->palette();
    areaPalette.setColor(QPalette::Window, kPageAreaColor);
    area->setPalette(areaPalette);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(8, 8, 8, 8);
    // The view and the error label share this area, and refresh shows exactly one of them.
    m_view = new PdfPageView(area);
    areaLayout->addWidget(m_view);
    // Error texts come from outside (file and system messages): shown as written.
    m_errorLabel = adminLabel(QString(), uiFont(15, QFont::DemiBold), adminColors::text, area, true);
    m_errorLabel->setObjectName(QStringLiteral("previewError"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_errorLabel->hide();
    areaLayout->addWidget(m_errorLabel);
    col->addWidget(area, 1);

    // Kept as a member because refresh changes the stretch of the caption in this row.
    auto* nav = m_navRow = new QHBoxLayout;
    nav->setSpacing(8);
    m_previous = iconButton(kIconChevronLeft, QStringLiteral("Previous page"), this);
    m_previous->setObjectName(QStringLiteral("previewPrevious"));
    // m_index is read at the time of the click, and showPage clamps the result.
    connect(m_previous, &QToolButton::clicked, this,
            [this] { detached(showPage(m_index - 1), QStringLiteral("PDF preview page")); });
    nav->addWidget(m_previous);
    m_caption = adminLabel(QString(), uiFont(14, QFont::DemiBold), adminColors::text, this);
    m_caption->setObjectName(QStringLiteral("previewCaption"));
    m_caption->setAlignment(Qt::AlignCenter);
    nav->addWidget(m_caption);
    m_slider = new AdminSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("previewSlider"));
    m_slider->setPageStep(1);
    nav->addWidget(m_slider, 1);
    m_next = iconButton(kIconChevronRight, QStringLiteral("Next page"), this);
    m_next->setObjectName(QStringLiteral("previewNext"));
    connect(m_next, &QToolButton::clicked, this,
            [this] { detached(showPage(m_index + 1), QStringLiteral("PDF preview page")); });
    nav->addWidget(m_next);
    col->addLayout(nav);

    // Dragging moves the caption only; the page is drawn when the slider is
    // let go. A tap on the track draws at once.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        // Stored first, as refresh builds the caption from it. refresh sets the slider with its
        // signals blocked, so this handler does not call itself.
        m_index = value;
        refresh();
        if (!m_slider->isSliderDown())
            detached(showPage(value), QStringLiteral("PDF preview page"));
    });
    connect(m_slider, &QSlider::sliderReleased, this,
            [this] { detached(showPage(m_slider->value()), QStringLiteral("PDF preview page")); });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* print = new AdminActionButton(
        QStringLiteral("Print"), [this] { finishWith(m_onPrint); }, kIconPrint, false, this);
    print->setObjectName(QStringLiteral("previewPrint"));
    buttons->addWidget(print, 1);
    // An empty onSave leaves the download button out. The print button is always there.
    if (m_onSave) {
        auto* save = new AdminActionButton(
            QStringLiteral("Download PDF"), [this] { finishWith(m_onSave); }, kIconDownload, true, this);
        save->setObjectName(QStringLiteral("previewSave"));
        buttons->addWidget(save, 1);
    }
    col->addLayout(buttons);

    // Takes the host window's size less 24 px, at most kMaxWidth wide and never under 320 x 360,
    // and centres itself over it. A host 600 px high gives 576, one of 300 gives 360.
    if (QWidget* host = parentWidget()) {
        const QSize room = host->size();
        resize(std::min(kMaxWidth, std::max(320, room.width() - 24)), std::max(360, room.height() - 24));
        move(host->mapToGlobal(QPoint((room.width() - width()) / 2, (room.height() - height()) / 2)));
    } else {
        resize(kMaxWidth, 640);
    }

    refresh();
    detached(openDocument(), QStringLiteral("PDF preview"));
}

// The index counts from 0. With first page 12, index 3 and 10 pages, a songbook reads "Page 15
// (sheet 4 of 10)" and any other PDF "Page 4 of 10", where firstPage plays no part.
QString PdfPreviewDialog::captionFor(bool isSongbook, qint64 firstPage, qint64 index, qint64 pageCount)
{
    if (isSongbook)
        return QStringLiteral("Page %1 (sheet %2 of %3)")
            .arg(saturatingAdd(firstPage, index))
            .arg(saturatingAdd(index, 1))
            .arg(pageCount);
    return QStringLiteral("Page %1 of %2").arg(saturatingAdd(index, 1)).arg(pageCount);
}

QString PdfPreviewDialog::caption() const { return captionFor(m_isSongbook, m_firstPage, m_index, m_pageCount); }

QCoro::Task<void> PdfPreviewDialog::openDocument()
{
    QPointer<PdfPreviewDialog> self(this);
    QString failure;
    try {
        const QVariantMap info = co_await m_client.openPdfPreview(m_bytes);
        if (!self || !self->isOpen())
            co_return;
        // A missing, unreadable or negative count becomes 0, and showPage then draws nothing.
        m_pageCount = std::max<qint64>(0, numberToInt(info.value(QStringLiteral("pages"))).value_or(0));
        refresh();
    } catch (const CommandError& e) {
        failure = e.message;
        if (failure.isEmpty())
            failure = QStringLiteral("Could not open the PDF.");
    } catch (...) {
        failure = QStringLiteral("Could not open the PDF.");
    }
    // The catch blocks only note the text, because they too can run after the dialog was closed or
    // deleted. This test comes before any member is touched.
    if (!self || !self->isOpen())
        co_return;
    if (!failure.isEmpty()) {
        m_error = failure;
        refresh();
        co_return;
    }
    co_await showPage(0);
}

QCoro::Task<void> PdfPreviewDialog::showPage(qint64 index)
{
    // Nothing to draw, and the clamp below would get an upper bound of -1, which std::clamp does
    // not allow.
    if (m_pageCount == 0)
        co_return;
    // With 5 pages, -1 gives page 0 and 7 gives page 4.
    const qint64 page = std::clamp<qint64>(index, 0, m_pageCount - 1);
    QPointer<PdfPreviewDialog> self(this);
    QString failure;
    try {
        const QByteArray png = co_await m_client.renderPdfPage(page);
        if (!self || !self->isOpen())
            co_return;
        // Index, picture and error change together; the old picture stayed
        // on screen until now.
        m_index = page;
        m_image = png;
        m_error.clear();
        // Also returns the view to fitted size.
        m_view->setImage(QImage::fromData(png));
        refresh();
        co_return;
    } catch (const CommandError& e) {
        failure = e.message;
    } catch (...) {
    }
    if (!self || !self->isOpen())
        co_return;
    // An error other than CommandError leaves the text empty and gets the fixed one. The text
    // stays on screen until a later page is drawn.
    m_error = failure.isEmpty() ? QStringLiteral("Could not draw the page.") : failure;
    refresh();
}

void PdfPreviewDialog::refresh()
{
    const bool failed = !m_error.isEmpty();
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(failed);
    m_view->setVisible(!failed);

    m_caption->setText(caption());
    const bool slider = m_pageCount > 1;
    m_slider->setVisible(slider);
    // The caption fills the space between the arrows when there is no slider. Otherwise the slider
    // takes it.
    m_navRow->setStretchFactor(m_caption, slider ? 0 : 1);
    if (slider) {
        // Setting range and value would otherwise fire valueChanged, whose handler changes m_index
        // and asks for a page.
        const QSignalBlocker quiet(m_slider);
        // The page count has 64 bits and the slider takes an int, so the range is capped at the
        // largest int.
        m_slider->setRange(0, int(std::min<qint64>(m_pageCount - 1, std::numeric_limits<int>::max())));
        m_slider->setValue(int(std::clamp<qint64>(m_index, 0, m_slider->maximum())));
    }
    m_previous->setEnabled(m_index >= 1);
    // With no pages this compares 0 < -1, so the arrow stays off.
    m_next->setEnabled(m_index < m_pageCount - 1);
}

void PdfPreviewDialog::finishWith(const std::function<void()>& action)
{
    // The dialog closes first; the action may open the next one.
    const std::function<void()> run = action;
    // The copy taken above stays callable even if closing leads to the dialog's deletion, along
    // with the member that action refers to. No member is read after this line.
    done(QDialog::Accepted);
    if (run)
        run();
}

void PdfPreviewDialog::done(int result)
{
    // Set before the base call, whose finished signal can run other code that should already find
    // the dialog closed. QDialog's accept and reject pass through here too.
    m_closed = true;
    QDialog::done(result);
}

void PdfPreviewDialog::keyPressEvent(QKeyEvent* event)
{
    // Only the close button and the two actions end the preview.
    if (event->key() == Qt::Key_Escape) {
        // Handled here because QDialog would answer Escape with reject().
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace melorun
