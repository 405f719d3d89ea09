// PDF pages through QtPdf, printing through QtPrintSupport, and the Qt file
// and print dialogs awaited without blocking.
#include <gtest/gtest.h>

#include "platform/pdf_pages.h"
#include "platform/qt_file_dialogs.h"
#include "platform/qt_print_dialog.h"
#include "support/async.h"
#include "support/test_pdf.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace melorun;

namespace {

// The second page is landscape and the widths differ, so a mix-up of pages shows in the sizes.
QByteArray threePages() { return test::makeTestPdf({{300, 400}, {600, 400}, {340, 400}}); }

QPageLayout a4WithTwoCentimetres()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
}

// Runs the event loop until a visible top-level dialog of the given type appears, or gives null on
// a timeout. An earlier dialog of that type must be gone first, or it could be found instead.
template <typename Dialog>
Dialog* shownDialog()
{
    Dialog* found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible())
                found = dialog;
        return found != nullptr;
    });
    return found;
}

} // namespace

TEST(PdfPages, CountsMeasuresAndRendersEachPageByItsOwnSize)
{
    const QByteArray pdf = threePages();
    // This count works on the raw bytes, without loading the document.
    EXPECT_EQ(countPdfPageObjects(pdf), 3);
    const PdfPages pages(pdf);
    ASSERT_TRUE(pages.isLoaded());
    EXPECT_EQ(pages.pageCount(), 3);
    EXPECT_EQ(pages.pageSize(1), QSizeF(600, 400));
    // Indexes start at 0, so 3 is one past the last page and gives an invalid size instead of
    // failing.
    EXPECT_FALSE(pages.pageSize(3).isValid());

    struct Case { int index; qint64 width; QSize size; };
    // The height follows from the page's proportions: 600 x 400 at width 300 gives 200, and 340 x
    // 400 at width 17 gives 20. A width of 100000 is held to 4096, with 4096 * 400 / 300 = 5461
    // rows; a width of 0 is raised to 1, and the height does not fall below 1 either.
    for (const Case& c : {Case{0, 300, {300, 400}}, Case{1, 300, {300, 200}}, Case{0, 100000, {4096, 5461}},
                          Case{1, 0, {1, 1}}, Case{2, 17, {17, 20}}}) {
        const QImage image = renderPdfPageImage(pdf, c.index, c.width);
        EXPECT_EQ(image.size(), c.size) << c.index << " " << c.width;
    }
    // The paper is white, the drawn box black.
    const QImage first = renderPdfPageImage(pdf, 0, 300);
    EXPECT_EQ(first.pixelColor(10, 10), QColor(Qt::black));
    EXPECT_EQ(first.pixelColor(290, 390), QColor(Qt::white));
    // A very tall page is drawn narrower instead of huge.
    const QImage tall = renderPdfPageImage(test::makeTestPdf({{100, 1000}}), 0, 4096);
    // Width 4096 would need 40960 rows. The height is held to 8192, and the width shrinks with it
    // to 8192 / 10 = 819.
    EXPECT_EQ(tall.size(), QSize(819, 8192));

    // The second text contains page markers but is no document, so loading must not rest on the
    // markers.
    for (const QByteArray& bad : {QByteArray(), QByteArray("not a pdf at all /Type /Page /Type/Pages")}) {
        const PdfPages unreadable(bad);
        EXPECT_FALSE(unreadable.isLoaded());
        EXPECT_EQ(unreadable.pageCount(), 0);
        EXPECT_TRUE(renderPdfPageImage(bad, 0, 100).isNull());
    }
    // Four of the six /Type entries count. A change in which blanks may stand between the names,
    // or in what may follow /Page, can shift this total.
    EXPECT_EQ(countPdfPageObjects("/Type/Page /Type \n /Page\xA0 /Type\xA0/Page /Type /Pages /Type /PageX /Type /Page1"), 4);
}

TEST(PdfPrinting, PrintsEveryChosenPageOntoItsOwnSheet)
{
    QTemporaryDir dir;
    struct Case { QString name; int from; int to; int printed; };
    // A from of 0 leaves the printer's range untouched and prints all three pages. Page numbers
    // start at 1 here: 2 to 3 gives two sheets, and 3 to 9 gives one, since pages past the end are
    // skipped.
    for (const Case& c : {Case{"all", 0, 0, 3}, Case{"range", 2, 3, 2}, Case{"past-end", 3, 9, 1}}) {
        const QString out = dir.filePath(c.name + ".pdf");
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(out);
        printer->setPageLayout(a4WithTwoCentimetres());
        if (c.from > 0) {
            printer->setPrintRange(QPrinter::PageRange);
            printer->setFromTo(c.from, c.to);
        }
        // The task's result is the number of pages printed. It must have finished before the
        // printer is released below.
        EXPECT_EQ(test::awaitTask(printPdfPages(threePages(), printer)), c.printed) << c.name.toStdString();
        printer.reset(); // the file is complete once the printer is gone
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const PdfPages printed(file.readAll());
        EXPECT_EQ(printed.pageCount(), c.printed);
        // A4 in points: 210 mm / 25.4 * 72 = 595.3 and 297 mm gives 841.9. The sheet takes its
        // size from the printer's layout, not from the source page.
        EXPECT_NEAR(printed.pageSize(0).width(), 595.3, 0.5);
        EXPECT_NEAR(printed.pageSize(0).height(), 841.9, 0.5);
        if (c.from == 0) {
            // The first page (300 x 400) fills the width inside the 2 cm margins.
            const QImage sheet = printed.render(0, QSize(595, 842));
            // One pixel is about one point here. The margin is 56.7 points, which leaves 481.9 for
            // the width, a scale of about 1.61. So (290, 370) falls near (145, 195) on the source
            // page, inside the box, and (310, 390) near (158, 208), just outside it.
            EXPECT_EQ(sheet.pixelColor(70, 70), QColor(Qt::black));
            EXPECT_EQ(sheet.pixelColor(290, 370), QColor(Qt::black));
            EXPECT_EQ(sheet.pixelColor(40, 40), QColor(Qt::white)) << "margin";
            EXPECT_EQ(sheet.pixelColor(310, 390), QColor(Qt::white));
        }
    }
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(dir.filePath("none.pdf"));
    // Unreadable data counts as no pages printed; it does not throw.
    EXPECT_EQ(test::awaitTask(printPdfPages("not a pdf", printer)), 0);
}

namespace {
// A cancelled dialog also leaves printed false, so the tests wait on done.
struct PrintAnswer {
    bool done = false;
    bool printed = false;
};

// The bytes are taken by value because the coroutine outlives the call that starts it; a reference
// to the caller's temporary would dangle once it suspends.
QCoro::Task<void> print(QtPrintDialog* dialog, QByteArray pdf, std::shared_ptr<PrintAnswer> answer)
{
    answer->printed = co_await dialog->printPdf(pdf, QStringLiteral("Songbook KARAOKE"), a4WithTwoCentimetres());
    answer->done = true;
}
} // namespace

TEST(PdfPrinting, PrintDialogIsAwaitedAndPrintsWhatWasChosen)
{
    QtPrintDialog dialogs;
    auto cancelled = std::make_shared<PrintAnswer>();
    print(&dialogs, threePages(), cancelled);
    EXPECT_FALSE(cancelled->done) << "the dialog does not block its caller";
    QPrintDialog* dialog = shownDialog<QPrintDialog>();
    ASSERT_NE(dialog, nullptr);
    // The title and the layout passed by the caller must already be on the printer when the dialog
    // shows, so that the operator starts from them.
    EXPECT_EQ(dialog->printer()->docName(), "Songbook KARAOKE");
    const QPageLayout offered = dialog->printer()->pageLayout();
    EXPECT_EQ(offered.pageSize().id(), QPageSize::A4);
    EXPECT_EQ(offered.margins(QPageLayout::Millimeter), QMarginsF(20, 20, 20, 20));
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled->done; }));
    EXPECT_FALSE(cancelled->printed);

    QTemporaryDir dir;
    const QString out = dir.filePath("printed.pdf");
    auto accepted = std::make_shared<PrintAnswer>();
    print(&dialogs, threePages(), accepted);
    dialog = shownDialog<QPrintDialog>();
    ASSERT_NE(dialog, nullptr);
    // The operator chooses printing to a PDF file.
    auto* printers = dialog->findChild<QComboBox*>("printers");
    // These object names belong to the widgets of Qt's own print dialog, so the lookup fails with
    // a native one.
    auto* fileName = dialog->findChild<QLineEdit*>("filename");
    ASSERT_TRUE(printers && fileName);
    // The entry is found by its English label; findText gives -1 when it is absent, and the check
    // below stops before that is used as an index.
    const int toFile = printers->findText("Print to File (PDF)");
    ASSERT_GE(toFile, 0);
    printers->setCurrentIndex(toFile);
    fileName->setText(out);
    dialog->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepted->done; }));
    EXPECT_TRUE(accepted->printed);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << out.toStdString();
    const PdfPages printed(file.readAll());
    EXPECT_EQ(printed.pageCount(), 3);
    EXPECT_NEAR(printed.pageSize(0).width(), 595.3, 0.5);
    const QImage sheet = printed.render(0, QSize(595, 842));
    // The margin of 20 mm is about 57 points, so 40 lies within it and 70 on the page's black box.
    EXPECT_EQ(sheet.pixelColor(40, 40), QColor(Qt::white)) << "the 2 cm margin is kept";
    EXPECT_EQ(sheet.pixelColor(70, 70), QColor(Qt::black));
}

namespace {
// Serves single and multiple picks alike: an empty list with done set means that nothing was
// chosen.
struct FileAnswer {
    bool done = false;
    QStringList paths;
};

// Runs up to the first wait inside the call and resumes from the event loop, so the caller gets
// control back while the dialog is open.
QCoro::Task<void> openMany(QtFileDialogs* dialogs, std::shared_ptr<FileAnswer> answer)
{
    const FileTypeGroup videos{QStringLiteral("MP4 video"), {QStringLiteral("mp4")}};
    answer->paths = co_await dialogs->openFiles(videos);
    answer->done = true;
}

// A cancel gives no path, and the list stays empty; done is set either way, or the waiting test
// would time out.
QCoro::Task<void> openOne(QtFileDialogs* dialogs, std::shared_ptr<FileAnswer> answer)
{
    const FileTypeGroup pdf{QStringLiteral("PDF"), {QStringLiteral("pdf")}};
    if (auto path = co_await dialogs->openFile(pdf))
        answer->paths << *path;
    answer->done = true;
}

// The second argument is the file name offered to the user, not a full path.
QCoro::Task<void> saveAs(QtFileDialogs* dialogs, std::shared_ptr<FileAnswer> answer)
{
    const FileTypeGroup pdf{QStringLiteral("PDF"), {QStringLiteral("pdf")}};
    if (auto path = co_await dialogs->saveFile(pdf, QStringLiteral("Songbook KARAOKE.pdf")))
        answer->paths << *path;
    answer->done = true;
}

// A failed ASSERT leaves only this helper: the test is marked as failed but carries on.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}
} // namespace

TEST(FileDialogs, OpenAndSaveDialogsAreAwaitedWithoutBlocking)
{
    QTemporaryDir dir;
    touch(dir.filePath("a.mp4"));
    touch(dir.filePath("b.MP4"));
    touch(dir.filePath("book.pdf"));
    QtFileDialogs dialogs;

    auto many = std::make_shared<FileAnswer>();
    openMany(&dialogs, many);
    EXPECT_FALSE(many->done);
    QFileDialog* dialog = shownDialog<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    // The one extension "mp4" is listed in both cases, so b.MP4 is offered where name matching is
    // case-sensitive.
    EXPECT_EQ(dialog->nameFilters(), QStringList{"MP4 video (*.mp4 *.MP4)"});
    dialog->setDirectory(dir.path());
    // Several names go into the one field, each in quotes and parted by a blank. The folder is set
    // first because these names are relative to it.
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("\"a.mp4\" \"b.MP4\"");
    // QFileDialog makes accept() protected, so the slot is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return many->done; }));
    EXPECT_EQ(many->paths, (QStringList{dir.filePath("a.mp4"), dir.filePath("b.MP4")}));

    auto one = std::make_shared<FileAnswer>();
    openOne(&dialogs, one);
    dialog = shownDialog<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->setDirectory(dir.path());
    dialog->selectFile("book.pdf");
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return one->done; }));
    EXPECT_EQ(one->paths, QStringList{dir.filePath("book.pdf")});

    auto saved = std::make_shared<FileAnswer>();
    saveAs(&dialogs, saved);
    dialog = shownDialog<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // The suggested name is already filled in, so accepting without typing saves under it.
    EXPECT_EQ(dialog->findChild<QLineEdit*>("fileNameEdit")->text(), "Songbook KARAOKE.pdf");
    dialog->setDirectory(dir.path());
    // No file of this name exists in the folder, so no question about overwriting gets in the way.
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved->done; }));
    EXPECT_EQ(saved->paths, QStringList{dir.filePath("Songbook KARAOKE.pdf")});

    // Cancelled, and closed under the caller: no answer.
    for (bool destroy : {false, true}) {
        // A fresh answer for each round keeps the first round's done from ending the second wait
        // early. The deleted dialog's pointer is not used again before the next round assigns it.
        auto cancelled = std::make_shared<FileAnswer>();
        openMany(&dialogs, cancelled);
        dialog = shownDialog<QFileDialog>();
        ASSERT_NE(dialog, nullptr);
        if (destroy)
            delete dialog;
        else
            dialog->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled->done; }));
        EXPECT_TRUE(cancelled->paths.isEmpty());
    }
}
