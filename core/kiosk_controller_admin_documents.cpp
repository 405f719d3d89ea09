// Admin commands: the song book's documents (library rows, print history,
// PDF preview, open, save and print).
#include "core/kiosk_controller.h"

#include "base/atomic_file.h"
#include "base/data_file.h"
#include "base/log.h"
#include "base/data_folders.h"
#include "base/errors.h"
#include "base/values.h"
#include "core/admin_files.h"
#include "platform/dialogs.h"
#include "platform/pdf_pages.h"
#include "platform/print_dialog.h"
#include "platform/services.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QtConcurrent>
#include <cmath>
#include <limits>

namespace melorun {

namespace {
// Serves the song book: it lists the library's rows for the book, keeps the print history as JSON
// text in a file, and previews, opens, saves and prints PDFs. A preview has to be opened before
// its pages can be drawn, since cmdOpenPdfPreview stores the bytes that cmdRenderPdfPage works
// from. Measuring and drawing run on worker threads in free functions that touch no controller
// state. Saving and printing take their bytes from the arguments and do not depend on the preview.
const FileTypeGroup kPdfTypes{QStringLiteral("PDF"), {QStringLiteral("pdf")}};

// What the preview needs to know of a document: its page count by both
// measures and the size of its first page in points.
struct PdfMeasure {
    // Counted by countPdfPageObjects, apart from the renderer's own count in rasterPages; the
    // preview reports the larger of the two.
    qint64 pageObjects = 0;
    qint64 rasterPages = 0;
    QSizeF firstPage;
};

// Runs on a worker thread. The document comes by value, so the worker keeps its own hold on the
// bytes if another preview is opened meanwhile.
PdfMeasure measurePdf(QByteArray document)
{
    PdfMeasure m;
    m.pageObjects = countPdfPageObjects(document);
    const PdfPages pages(document);
    m.rasterPages = pages.pageCount();
    // Not checked against the page count; an invalid size is replaced by the caller.
    m.firstPage = pages.pageSize(0);
    return m;
}

// Returns empty bytes for a page that cannot be drawn or encoded; cmdRenderPdfPage turns those
// into RENDER_FAILED.
QByteArray pngOfPage(QByteArray document, int index, qint64 width)
{
    const QImage image = renderPdfPageImage(document, index, width);
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}
} // namespace

QString KioskController::songbookHistoryFile()
{
    return appDataFolder() + QStringLiteral("/songbook_history.json");
}

// A4 is 210 by 297 mm, so the margins of 20 mm on each side leave 170 by 257 mm for the content.
QPageLayout KioskController::printPageLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                       QPageLayout::Millimeter);
}

QCoro::Task<QVariant> KioskController::cmdListSongbook(QVariantMap)
{
    QVariantList rows;
    rows.reserve(m_localSongs.size());
    for (const LocalSong& song : m_localSongs) {
        // The key is the song book number, or the file name for a song without one: number 0412
        // gives the key 0412, no number gives a.kar.
        rows.append(QVariantMap{
            {QStringLiteral("title"), song.title},
            {QStringLiteral("number"), song.songBookNumber},
            {QStringLiteral("key"), song.songBookNumber.isEmpty() ? song.fileName : song.songBookNumber},
            {QStringLiteral("artist"), song.artist},
            {QStringLiteral("group"), song.isMp3 ? QStringLiteral("mp3") : QStringLiteral("karaoke")},
        });
    }
    co_return rows;
}

QCoro::Task<QVariant> KioskController::cmdGetSongbookHistory(QVariantMap)
{
    co_return QString::fromUtf8(readSongbookHistory());
}

QCoro::Task<QVariant> KioskController::cmdSetSongbookHistory(QVariantMap args)
{
    // The fallback is an empty array, which is valid JSON and passes the check below.
    const QByteArray json = argString(args, QStringLiteral("json"), QStringLiteral("[]")).toUtf8();
    try {
        // Text that could not be read back is refused rather than stored.
        requireJsonObjectOrArray(json);
        DataFile(songbookHistoryFile(), requireJsonObjectOrArray, QStringLiteral("print history load")).write(json);
    } catch (...) {
        // Refused text and a failed write both end here: the reason is logged and then sent to the
        // caller as part of SAVE_FAILED.
        const QString why = errorText(std::current_exception());
        logFailure(QStringLiteral("print history save"), why);
        throw CommandError(QStringLiteral("SAVE_FAILED"), QStringLiteral("The print history could not be saved: ") + why);
    }
    // Reached only after a successful write, so a failed save leaves the mark as it was.
    m_historyUnreadable = false;
    co_return QVariant();
}

// Stores the bytes before measuring them, so pages can already be drawn while the worker is still
// busy. The page count is the larger of the two measures and at least 1: 0 page objects and 12
// raster pages give 12, two zeros give 1.
QCoro::Task<QVariant> KioskController::cmdOpenPdfPreview(QVariantMap args)
{
    const QByteArray bytes = argBytes(args, QStringLiteral("bytes"));
    m_pdfPreviewBytes = bytes;
    QPointer<KioskController> self(this);
    const PdfMeasure m = co_await QtConcurrent::run(measurePdf, bytes);
    // The size of the first page in points; A4 when it cannot be read.
    const QSizeF size = m.firstPage.isValid() ? m.firstPage : QSizeF(595, 842);
    // Another preview may have been opened while the worker ran. Its bytes are then the stored
    // ones, and this document's width must not be set for it.
    if (self && m_pdfPreviewBytes == bytes)
        m_pdfPageWidth = size.width();
    // The size goes out in whole points: a width of 595.28 is sent as 595.
    co_return QVariantMap{
        {QStringLiteral("pages"), std::max<qint64>({m.pageObjects, m.rasterPages, 1})},
        {QStringLiteral("width"), qint64(std::lround(size.width()))},
        {QStringLiteral("height"), qint64(std::lround(size.height()))},
    };
}

QCoro::Task<QVariant> KioskController::cmdRenderPdfPage(QVariantMap args)
{
    if (!m_pdfPreviewBytes)
        throw CommandError(QStringLiteral("NO_PDF"), QStringLiteral("No PDF is open."));
    const qint64 index = argInt(args, QStringLiteral("index"), 0);
    const qint64 width = argInt(args, QStringLiteral("width"), 800);
    // The drawing function takes an int, and a larger index would turn into a different one in the
    // conversion below.
    if (index < 0 || index > std::numeric_limits<int>::max())
        throw CommandError(QStringLiteral("RENDER_FAILED"), QStringLiteral("Could not draw that page."));
    // The bytes are copied into the call, so opening another preview during the drawing does not
    // change which document this page comes from.
    const QByteArray png = co_await QtConcurrent::run(pngOfPage, *m_pdfPreviewBytes, int(index), width);
    if (png.isEmpty())
        throw CommandError(QStringLiteral("RENDER_FAILED"), QStringLiteral("Could not draw that page."));
    co_return png;
}

// A cancelled dialog gives an empty result without an error, whereas cmdSavePdf reports CANCELLED.
QCoro::Task<QVariant> KioskController::cmdPickPdf(QVariantMap)
{
    const std::optional<QString> path = co_await requireFileDialogs().openFile(kPdfTypes);
    if (!path)
        co_return QVariant();
    co_return readWholeFile(*path);
}

QCoro::Task<QVariant> KioskController::cmdSavePdf(QVariantMap args)
{
    const QString name = argString(args, QStringLiteral("name"), QStringLiteral("songbook"));
    const QByteArray bytes = argBytes(args, QStringLiteral("bytes"));
    const std::optional<QString> path = co_await requireFileDialogs().saveFile(kPdfTypes, name + QStringLiteral(".pdf"));
    if (!path)
        throw CommandError(QStringLiteral("CANCELLED"), QStringLiteral("Save cancelled."));
    saveDocument(*path, bytes);
    co_return *path;
}

// Keeps two outcomes apart: a system without a print dialog gives a StateError, and a dialog that
// reports that it printed nothing gives PRINT_FAILED.
QCoro::Task<QVariant> KioskController::cmdPrintPdf(QVariantMap args)
{
    const QByteArray bytes = argBytes(args, QStringLiteral("bytes"));
    const QString name = argString(args, QStringLiteral("name"), QStringLiteral("songbook"));
    PrintDialog* dialog = PlatformServices::instance().get<PrintDialog>();
    if (!dialog)
        throw StateError(QStringLiteral("No print dialog is available on this system."));
    const bool printed = co_await dialog->printPdf(bytes, name, printPageLayout());
    if (!printed)
        throw CommandError(QStringLiteral("PRINT_FAILED"), QStringLiteral("Nothing was printed."));
    co_return QVariant();
}

} // namespace melorun
