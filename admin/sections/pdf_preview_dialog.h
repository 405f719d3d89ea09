#pragma once

// A PDF shown page by page before it is printed or saved. The dialog draws
// nothing of the document itself: it hands the bytes to the controller once
// and asks it for each page as a PNG picture.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>

class QHBoxLayout;
class QLabel;
class QSlider;
class QToolButton;

namespace melorun {

class AdminActionButton;
class AdminClient;

// The page picture, fitted to the area; the operator can zoom (wheel, pinch,
// double tap) and pan (drag). Without a picture it shows a progress indicator.
class PdfPageView : public QWidget {
    Q_OBJECT
public:
    explicit PdfPageView(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    bool hasImage() const { return !m_image.isNull(); }
    double zoom() const { return m_zoom; }
    void setZoom(double zoom, QPointF anchor);

    static constexpr double kMaxZoom = 4.0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRectF pageRect() const;
    void clampPan();

    QImage m_image;
    double m_zoom = 1.0;
    QPointF m_pan; // offset of the page's centre from the area's centre
    QPointF m_dragFrom;
    int m_spin = 0;
    class QTimer* m_spinTimer;
};

class PdfPreviewDialog : public QDialog {
    Q_OBJECT
public:
    // firstPage: the number printed on the first page; isSongbook: captions
    // with printed page and sheet numbers. Without onSave there is no
    // "Download PDF". The document is opened at once.
    PdfPreviewDialog(AdminClient& client, QByteArray bytes, qint64 firstPage, std::function<void()> onPrint,
                     std::function<void()> onSave = {}, bool isSongbook = true, QWidget* parent = nullptr);

    static constexpr qint64 kRenderWidth = 1100;
    static constexpr int kMaxWidth = 760;

    QCoro::Task<void> openDocument();
    QCoro::Task<void> showPage(qint64 index);

    qint64 pageCount() const { return m_pageCount; }
    qint64 pageIndex() const { return m_index; }
    QByteArray pageImage() const { return m_image; }
    QString errorText() const { return m_error; }
    QString caption() const;
    static QString captionFor(bool isSongbook, qint64 firstPage, qint64 index, qint64 pageCount);

    PdfPageView* pageView() const { return m_view; }
    QSlider* slider() const { return m_slider; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void finishWith(const std::function<void()>& action);
    bool isOpen() const { return !m_closed; }

    AdminClient& m_client;
    QByteArray m_bytes;
    qint64 m_firstPage;
    bool m_isSongbook;
    std::function<void()> m_onPrint;
    std::function<void()> m_onSave;

    qint64 m_pageCount = 0;
    qint64 m_index = 0;
    QByteArray m_image;
    QString m_error;
    bool m_closed = false;

    PdfPageView* m_view;
    QHBoxLayout* m_navRow;
    QLabel* m_errorLabel;
    QToolButton* m_previous;
    QLabel* m_caption;
    QSlider* m_slider;
    QToolButton* m_next;
};

} // namespace melorun
