/*
 * Tests the song book screen and the PDF preview dialog against canned controller answers. Book
 * registers the answers, opens the section and waits for the load; a test then presses buttons,
 * answers dialogs and compares the labels, the model and the recorded commands. A download or
 * print runs from building the PDF, through "savePdf" or "printPdf", to a "setSongbookHistory"
 * write that marks the songs. Answers have to be registered before the step that asks for them,
 * and counts start from the last clear() of the shared channel.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/sections/pdf_preview_dialog.h"
#include "admin/sections/songbook_section.h"
#include "base/clock.h"
#include "base/detached.h"
#include "platform/pdf_pages.h"
#include "songbook/songbook_pdf.h"
#include "support/async.h"
#include "support/screen_fixture.h"
#include "support/test_pdf.h"

using namespace melorun;
using test::adminChannel;

namespace {

// The number doubles as the key, so the "keys" in a history text match songs by their number. The
// artist comes from the title, as in "Artist Anak".
QVariantMap row(const QString& title, const QString& number, const QString& group = "karaoke")
{
    return {{"title", title}, {"number", number}, {"key", number}, {"artist", "Artist " + title}, {"group", group}};
}

// Three karaoke songs and two MP3 songs.
QVariantList library()
{
    // Bamboo stands before Anak so that the rows do not arrive in title order. Chandelier, 1003,
    // is the one karaoke song that kHistory does not list, and therefore the one new song in many
    // tests below.
    return {row("Bamboo", "1002"), row("Anak", "1001"), row("Chandelier", "1003"), row("Dancing", "2001", "mp3"),
            row("Eyes", "2002", "mp3")};
}

// Karaoke songs 1001 and 1002 printed as the full list on page 1; a
// group colour that no palette offers.
const char* kHistory =
    R"({"groups":{"karaoke":[{"id":1,"label":"Full list","date":"2026-03-05T10:00:00.000","first":1,"last":1,)"
    R"("keys":["1001","1002"]}]},"style":{"groupColor":4278255360}})";

// The size lets a test produce a second picture whose bytes differ from the first.
QByteArray png(QSize size = QSize(110, 155))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The document reads from the buffer while pages are fetched. The buffer is declared first so that
// it is destroyed last, and its data is set before it is opened.
QString pdfText(const QByteArray& pdf)
{
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    QString text;
    for (int i = 0; i < doc.pageCount(); ++i)
        text += doc.getAllText(i).text();
    return text;
}

// The console on the Song Book section, with the library and history the
// recording channel answers.
struct Book {
    FakeClock clock;
    std::unique_ptr<AdminShell> shell;

    // Selecting the section starts the load, so the answers must stand ready before that. The wait
    // uses EXPECT because googletest does not allow its ASSERT macros in a constructor; a load
    // that never ends is reported and the test continues.
    explicit Book(QVariantList rows = library(), QVariant history = QString::fromUtf8(kHistory))
    {
        test::prepareUi();
        setCurrentClock(&clock);
        adminChannel().clear();
        adminChannel().reply("listSongbook", rows);
        adminChannel().reply("getSongbookHistory", history);
        adminChannel().reply("openPdfPreview", QVariantMap{{"pages", 2}, {"width", 595}, {"height", 842}});
        adminChannel().reply("renderPdfPage", png());
        shell = std::make_unique<AdminShell>(AdminClient::instance());
        test::showAt(shell.get(), QSize(1280, 720));
        shell->selectSection(AdminSection::songbook);
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen() && !screen()->isLoading(); }, 5000));
    }
    // The shell goes first, since its screens may still ask for the time while the clock member
    // exists.
    ~Book()
    {
        shell.reset();
        setCurrentClock(nullptr);
    }
    // The page is looked up anew at each call. It is null while a different section is shown,
    // which is why the waits test it before using it.
    SongbookScreen* screen() const { return qobject_cast<SongbookScreen*>(shell->currentPage()); }
    // A hidden message bar counts as no message, even if it still holds an old text.
    QString message() const { return shell->messageBar()->isVisible() ? shell->messageBar()->text() : QString(); }
    // The whole text must match. The long limit leaves room for a book to be built on a worker
    // first, and the wait ends as soon as the text shows.
    bool waitMessage(const QString& text) const
    {
        return QTest::qWaitFor([&] { return message() == text; }, 10000);
    }
    // A button without an action fails the test here, where a click on it would just do nothing
    // and lead to a confusing timeout later. The ASSERT lines leave this helper, not the test that
    // called it.
    void press(const char* name) const
    {
        auto* b = test::findByName<AdminActionButton>(screen(), name);
        ASSERT_TRUE(b) << name;
        ASSERT_TRUE(b->hasAction()) << name;
        b->click();
    }
    bool waitIdle() const
    {
        return QTest::qWaitFor([&] { return screen() && !screen()->isBusy(); }, 10000);
    }
    QString tileValue() const { return test::findByName<QLabel>(screen()->statusTile(), "statValue")->text(); }
    // The labels come from the screen's model, so they tell what the screen believes. What was
    // written is checked separately through the recorded "setSongbookHistory" arguments.
    QStringList historyLabels() const
    {
        QStringList out;
        for (const PrintHistoryEntry& e : screen()->model().groupHistory)
            out.append(e.label);
        return out;
    }
};

// Hands a command to whichever recording channel is current.
QCoro::Task<QVariant> forwardTo(test::RecordingChannel* const* current, QString name, QVariant args)
{
    co_return co_await (*current)->invoke(name, args);
}

} // namespace

TEST(SongbookScreen, LoadsLibraryAndHistoryOnceAndShowsTheGroups)
{
    Book b;
    SongbookScreen* s = b.screen();
    EXPECT_EQ(adminChannel().count("listSongbook"), 1);
    EXPECT_EQ(adminChannel().count("getSongbookHistory"), 1);
    EXPECT_EQ(s->groupChoice()->segment(0)->text(), "Karaoke (3)");
    EXPECT_EQ(s->groupChoice()->segment(1)->text(), "MP3 (2)");
    EXPECT_EQ(b.tileValue(), "3");
    // Three karaoke songs less the printed 1001 and 1002 leave one new song. Page 1 is the last
    // one printed, so the screen picks new songs only, choice 1, and proposes page 2.
    EXPECT_EQ(s->statusTile()->subtitleLabel()->text(), "1 new since the last print. Printed up to page 1.");
    EXPECT_EQ(s->printChoice()->selected(), 1);
    EXPECT_EQ(s->firstPageField()->text(), "2");
    EXPECT_EQ(s->summaryLabel()->text(), "1 song(s) not printed yet, A-Z, about 1 page(s).");
    EXPECT_TRUE(test::findByText(s, "2 songs - pages 1-1 - 2026-03-05"));
    EXPECT_TRUE(test::findByText(s, "Start over (clear history)"));
    EXPECT_FALSE(s->model().iconBytes.isEmpty());
    // A colour outside every palette rings no circle; the others ring theirs.
    EXPECT_EQ(s->paletteRows()[0]->label(), "Group name (KARAOKE)");
    // The stored 4278255360 is 0xFF00FF00 in hexadecimal. The other colours are missing from the
    // stored style, so they take their defaults, and the third row still rings a circle.
    EXPECT_EQ(s->paletteRows()[0]->ringedIndex(), -1);
    EXPECT_EQ(s->paletteRows()[2]->ringedIndex(), 1);

    // A push does not reload.
    adminChannel().push("stateUpdate", QVariantMap{{"incomePulseTotal", 3}});
    EXPECT_EQ(adminChannel().count("listSongbook"), 1);

    // History is kept per group. MP3 has none, so the choice falls back to the full list, the
    // first page to 1, and the offer to clear the history disappears.
    test::tap(s->groupChoice()->segment(1));
    EXPECT_EQ(test::findByName<QLabel>(s->statusTile(), "statTitle")->text(), "MP3 SONG BOOK");
    EXPECT_EQ(b.tileValue(), "2");
    EXPECT_EQ(s->statusTile()->subtitleLabel()->text(), "Nothing printed yet. Sorted A-Z.");
    EXPECT_EQ(s->printChoice()->selected(), 0);
    EXPECT_EQ(s->firstPageField()->text(), "1");
    EXPECT_EQ(s->summaryLabel()->text(),
              "2 song(s), about 1 page(s). Printing a full list starts a new main book.");
    EXPECT_TRUE(test::findByText(s, "Nothing marked as printed yet."));
    EXPECT_FALSE(test::findByText(s, "Start over (clear history)"));
    EXPECT_EQ(s->paletteRows()[0]->label(), "Group name (MP3)");
}

TEST(SongbookScreen, FailedOrEmptyLoadLeavesAnEmptyScreenWithoutMessage)
{
    struct Case {
        const char* name;
        QVariantList rows;
        QVariant history;
        bool failList;
    };
    // (A history that cannot be read still shows the songs: see
    // UnreadableHistoryShowsTheSongsAndNothingWritesItUntilStartOver.)
    const QList<Case> cases{{"list fails", library(), QString::fromUtf8(kHistory), true},
                            {"empty library", {}, QString("[]"), false}};
    for (const Case& c : cases) {
        // The failure has to be in place before Book is made, because its constructor already runs
        // the load. It also wins over the reply that Book registers for the same command.
        test::prepareUi();
        if (c.failList)
            adminChannel().fail("listSongbook", CommandError("IO_ERROR", "Disk gone."));
        Book b(c.rows, c.history);
        SongbookScreen* s = b.screen();
        ASSERT_TRUE(s) << c.name;
        EXPECT_FALSE(s->isLoading()) << c.name;
        EXPECT_EQ(s->groupChoice()->segment(0)->text(), "Karaoke (0)") << c.name;
        EXPECT_EQ(b.tileValue(), "0") << c.name;
        EXPECT_EQ(s->statusTile()->subtitleLabel()->text(), "Nothing printed yet. Sorted A-Z.") << c.name;
        // In the first case the history answer carries a group colour, yet the defaults are
        // expected: when the song list fails, the history is not applied either.
        EXPECT_EQ(s->model().style(), SongbookStyle::defaults()) << c.name;
        EXPECT_EQ(b.message(), "") << c.name;
        EXPECT_FALSE(test::findByName<AdminActionButton>(s, "songbookMarkAll")->hasAction()) << c.name;
        // Preview keeps its action in an empty library and explains itself when pressed, while
        // marking has no action at all.
        b.press("songbookPreview");
        EXPECT_TRUE(b.waitMessage("No songs in the library yet.")) << c.name;
        EXPECT_EQ(adminChannel().count("openPdfPreview"), 0) << c.name;
        // The cases share one channel, so the failure is lifted before the next case loads its own
        // rows.
        adminChannel().unfail("listSongbook");
    }
}

TEST(SongbookScreen, DownloadMarksAtOnceAndPrintAsksFirst)
{
    Book b;
    SongbookScreen* s = b.screen();
    // Full list download: the history becomes one "Full list" entry.
    test::tap(s->printChoice()->segment(0));
    EXPECT_EQ(s->firstPageField()->text(), "1");
    adminChannel().reply("savePdf", QString("/home/kiosk/Downloads/Songbook KARAOKE.pdf"));
    b.press("songbookDownload");
    // The click returns while the book is still being made, so the busy state can be seen right
    // away.
    EXPECT_TRUE(s->isBusy());
    // Where the file went stays in view with the marking.
    ASSERT_TRUE(b.waitMessage("Saved to /home/kiosk/Downloads/Songbook KARAOKE.pdf. "
                              "Marked 3 songs as printed (pages 1-1)."));
    test::grabToPng(b.shell.get(), "admin_songbook_saved_and_marked_1280x720");
    test::showAt(b.shell.get(), QSize(800, 600));
    test::grabToPng(b.shell.get(), "admin_songbook_saved_and_marked_800x600");
    ASSERT_TRUE(b.waitIdle());
    const QVariantMap save = adminChannel().lastArgs("savePdf").toMap();
    EXPECT_EQ(save.value("name").toString(), "Songbook KARAOKE");
    EXPECT_TRUE(save.value("bytes").toByteArray().startsWith("%PDF"));
    EXPECT_EQ(b.historyLabels(), QStringList({"Full list"}));
    EXPECT_EQ(s->printChoice()->selected(), 1);
    EXPECT_EQ(s->firstPageField()->text(), "2");
    const QString written = adminChannel().lastArgs("setSongbookHistory").toMap().value("json").toString();
    // The label was "Full list" before the download as well, so it proves little. Song 1003 in the
    // written text shows that the old entry with two keys was replaced by one with three.
    EXPECT_TRUE(written.contains("\"1003\"")) << written.toStdString();
    EXPECT_TRUE(written.contains("4278255360")) << "the loaded style is kept";

    // Print of a full list: "Not yet" changes nothing, a second print asks again.
    test::tap(s->printChoice()->segment(0));
    // From here on the counts cover just the two prints, not the write made by the download.
    adminChannel().clear();
    b.press("songbookPrint");
    QDialog* ask = test::waitForDialog();
    ASSERT_TRUE(ask);
    EXPECT_TRUE(test::findByText(ask, "If it printed (or you saved it from the print dialog), mark these 3 songs as "
                                      "printed so \"New songs only\" continues after page 1.\n\nThis becomes the "
                                      "main book and replaces the earlier history."));
    // The PDF is handed to the printer before the question appears, so the arguments can be read
    // while the dialog is still open.
    const QVariantMap print = adminChannel().lastArgs("printPdf").toMap();
    EXPECT_EQ(print.value("name").toString(), "Songbook KARAOKE");
    EXPECT_EQ(print.value("paper").toString(), "a4");
    EXPECT_EQ(print.value("pages").toLongLong(), 1);
    ASSERT_TRUE(test::tapText(ask, "Not yet"));
    ASSERT_TRUE(b.waitIdle());
    EXPECT_EQ(adminChannel().count("setSongbookHistory"), 0);
    // Nothing was marked, so the full list stays chosen and the page number stays at 1 for another
    // try.
    EXPECT_EQ(s->firstPageField()->text(), "1");

    b.press("songbookPrint");
    ask = test::waitForDialog();
    ASSERT_TRUE(ask);
    ASSERT_TRUE(test::tapText(ask, "Yes, mark"));
    ASSERT_TRUE(b.waitMessage("Marked 3 songs as printed (pages 1-1)."));
    // One write for two prints: "Not yet" added none, and "Yes, mark" added this one.
    EXPECT_EQ(adminChannel().count("setSongbookHistory"), 1);
}

TEST(SongbookScreen, FailedPrintOrSaveShowsTheReasonAndMarksNothing)
{
    struct Case {
        const char* command;
        const char* button;
        CommandError error;
        QString shown;
    };
    // A failure with a text is shown as it came. The last case has an empty text, so the screen
    // must use its own sentence for that button.
    const QList<Case> cases{
        {"savePdf", "songbookDownload", CommandError("CANCELLED", "Save cancelled."), "Save cancelled."},
        {"printPdf", "songbookPrint", CommandError("PRINT_FAILED", "Nothing was printed."), "Nothing was printed."},
        {"pickPdf", "songbookOpenExisting", CommandError("IO_ERROR", ""), "Could not open that PDF."},
    };
    Book b;
    for (const Case& c : cases) {
        adminChannel().fail(c.command, c.error);
        // Clearing forgets the recorded calls but keeps the failure just set, so the zero below
        // speaks for this press alone.
        adminChannel().clear();
        b.press(c.button);
        EXPECT_TRUE(b.waitMessage(c.shown)) << c.command << " " << b.message().toStdString();
        ASSERT_TRUE(b.waitIdle());
        EXPECT_EQ(adminChannel().count("setSongbookHistory"), 0) << c.command;
        EXPECT_EQ(b.historyLabels(), QStringList({"Full list"})) << c.command;
    }
}

TEST(SongbookScreen, NewSongsOnlyWithNothingNewBuildsNothing)
{
    // Both songs are already in the stored history. The screen starts on new songs only, which
    // leaves nothing to put in a book, and the press must stop before a preview is opened.
    QVariantList rows{row("Anak", "1001"), row("Bamboo", "1002")};
    Book b(rows);
    b.press("songbookPreview");
    EXPECT_TRUE(b.waitMessage("No new songs since the last print."));
    ASSERT_TRUE(b.waitIdle());
    EXPECT_EQ(adminChannel().count("openPdfPreview"), 0);
}

TEST(SongbookScreen, PreviewHandsTheBookToTheDialogWhoseDownloadSavesAndMarks)
{
    Book b;
    adminChannel().reply("savePdf", QString("/tmp/book.pdf"));
    b.press("songbookPreview");
    auto* dialog = qobject_cast<PdfPreviewDialog*>(test::waitForDialog());
    ASSERT_TRUE(dialog);
    // The screen is free again once the dialog is up, because the building is finished and the
    // dialog fetches its pages itself.
    EXPECT_FALSE(b.screen()->isBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->pageImage().isEmpty(); }, 5000));
    EXPECT_TRUE(adminChannel().lastArgs("openPdfPreview").toMap().value("bytes").toByteArray().startsWith("%PDF"));
    EXPECT_EQ(adminChannel().lastArgs("renderPdfPage").toMap(), (QVariantMap{{"index", 0}, {"width", 1100}}));
    // The two sheets come from the canned "openPdfPreview" answer. The real book has one page and
    // starts at 2, which is why the marking below says pages 2-2 and not 2-3.
    EXPECT_EQ(dialog->caption(), "Page 2 (sheet 1 of 2)");
    ASSERT_TRUE(test::tapText(dialog, "Download PDF"));
    ASSERT_TRUE(b.waitMessage("Saved to /tmp/book.pdf. Marked 1 songs as printed (pages 2-2)."));
    EXPECT_EQ(adminChannel().lastArgs("savePdf").toMap().value("name").toString(), "Songbook KARAOKE");
    // Printing new songs adds a batch behind the main book instead of replacing it. Page 2 is then
    // used up, and the next first page is 3.
    EXPECT_EQ(b.historyLabels(), QStringList({"Full list", "Supplement 1"}));
    EXPECT_EQ(b.screen()->firstPageField()->text(), "3");
}

TEST(SongbookScreen, ReprintSavesUnderTheLabelAndMarksNothing)
{
    // The second batch lists 9999, a key with no song in the library. The reprint has to work with
    // the songs that remain, here just Bamboo.
    const char* history =
        R"({"groups":{"karaoke":[{"id":1,"label":"Full list","date":"2026-03-05T10:00:00","first":1,"last":1,)"
        R"("keys":["1001"]},{"id":2,"label":"Supplement 2","date":"2026-04-01T10:00:00","first":2,"last":2,)"
        R"("keys":["1002","9999"]}]}})";
    Book b(library(), QString::fromUtf8(history));
    adminChannel().reply("savePdf", QString("/tmp/s2.pdf"));
    adminChannel().clear();
    // The buttons have no name of their own in this test, so they are found by tooltip. With two
    // batches there must be two visible ones, and the second belongs to "Supplement 2".
    QList<QWidget*> again;
    for (QWidget* w : b.screen()->findChildren<QToolButton*>())
        if (w->isVisible() && w->toolTip() == "Download again")
            again.append(w);
    ASSERT_EQ(again.size(), 2);
    test::tap(again[1]);
    ASSERT_TRUE(b.waitMessage("Saved to /tmp/s2.pdf."));
    ASSERT_TRUE(b.waitIdle());
    const QVariantMap save = adminChannel().lastArgs("savePdf").toMap();
    EXPECT_EQ(save.value("name").toString(), "Songbook KARAOKE Supplement 2");
    // The saved bytes are read back as text to check the content. Anak was printed in the first
    // batch and must not appear in a reprint of the second.
    const QString text = pdfText(save.value("bytes").toByteArray());
    EXPECT_TRUE(text.contains("Supplement 2")) << text.toStdString();
    EXPECT_TRUE(text.contains("Bamboo")) << text.toStdString();
    EXPECT_FALSE(text.contains("Anak")) << text.toStdString();
    EXPECT_EQ(adminChannel().count("setSongbookHistory"), 0);
}

TEST(SongbookScreen, OpenExistingPdfPreviewsWithoutDownloadAndPrintsAsIs)
{
    Book b;
    const QByteArray pdf = test::makeTestPdf({QSizeF(595, 842), QSizeF(595, 842)});
    adminChannel().reply("pickPdf", pdf);
    adminChannel().clear();
    b.press("songbookOpenExisting");
    auto* dialog = qobject_cast<PdfPreviewDialog*>(test::waitForDialog());
    ASSERT_TRUE(dialog);
    // The picked file must reach the preview byte for byte, since the screen has no part in making
    // it.
    EXPECT_EQ(adminChannel().lastArgs("openPdfPreview").toMap().value("bytes").toByteArray(), pdf);
    EXPECT_EQ(dialog->caption(), "Page 1 of 2");
    EXPECT_FALSE(test::findByText(dialog, "Download PDF"));
    ASSERT_TRUE(test::tapText(dialog, "Print"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return adminChannel().count("printPdf") == 1; }, 5000));
    // A picked file goes out with paper "auto" and 0 pages, whereas a book built here is sent as
    // "a4" with its page count.
    EXPECT_EQ(adminChannel().lastArgs("printPdf").toMap(),
              (QVariantMap{{"bytes", pdf}, {"name", "Songbook"}, {"paper", "auto"}, {"pages", 0}}));
    // Showing that no question follows takes waiting: first for work still queued, then for a
    // dialog that must not come.
    test::spin(50);
    EXPECT_FALSE(test::waitForDialog(200)) << "nothing to mark";
    EXPECT_EQ(adminChannel().count("setSongbookHistory"), 0);
}

TEST(SongbookScreen, MarkAllPrintedTakesOnlyAPositivePageNumber)
{
    struct Case {
        QString typed;
        bool marks;
    };
    Book b;
    SongbookScreen* s = b.screen();
    // Zero, nothing and a letter are refused, while the spaces around 12 are ignored. The accepted
    // case comes last because it changes the history that the other cases start from.
    for (const Case& c : {Case{"0", false}, Case{"", false}, Case{"x", false}, Case{" 12 ", true}}) {
        adminChannel().clear();
        b.press("songbookMarkAll");
        QDialog* d = test::waitForDialog();
        ASSERT_TRUE(d);
        auto* field = test::findByName<AdminTextField>(d, "lastPageField");
        ASSERT_TRUE(field);
        // The field proposes the last printed page from the history. It still says 1 in later
        // rounds because the refused entries changed nothing.
        EXPECT_EQ(field->text(), "1");
        // setText puts the text in directly. Typed on the keyboard, a letter may be stopped by the
        // field and never reach the check under test.
        field->lineEdit()->setText(c.typed);
        ASSERT_TRUE(test::tapText(d, "Mark"));
        test::spin(30);
        EXPECT_EQ(adminChannel().count("setSongbookHistory"), c.marks ? 1 : 0) << c.typed.toStdString();
    }
    EXPECT_TRUE(b.waitMessage("All current songs marked as printed (pages 1-12)."));
    EXPECT_EQ(b.historyLabels(), QStringList({"Full list"}));
    // The single entry now holds the three karaoke keys, 1003 included, and no MP3 key. With page
    // 12 as the last one, the next book starts at 13.
    EXPECT_EQ(s->model().groupHistory[0].keys, QStringList({"1001", "1002", "1003"}));
    EXPECT_EQ(s->printChoice()->selected(), 1);
    EXPECT_EQ(s->firstPageField()->text(), "13");
}

// Both page number fields take at most six digits, as typed on a keyboard:
// a 19-digit first page once wrapped the footers to negative page numbers.
TEST(SongbookScreen, PageNumberFieldsTakeAtMostSixDigits)
{
    Book b;
    SongbookScreen* s = b.screen();
    QLineEdit* first = s->firstPageField()->lineEdit();
    // Selecting first lets the typing replace the proposed "2". Of the 18 digits typed the first
    // six stay, and the model must hold the same shortened text.
    first->selectAll();
    QTest::keyClicks(first, "92233720368547758");
    EXPECT_EQ(first->text(), "922337");
    EXPECT_EQ(s->model().firstPageField, "922337");
    QTest::keyClicks(first, "x");
    EXPECT_EQ(first->text(), "922337");

    b.press("songbookMarkAll");
    QDialog* d = test::waitForDialog();
    ASSERT_TRUE(d);
    auto* last = test::findByName<AdminTextField>(d, "lastPageField");
    ASSERT_TRUE(last);
    last->lineEdit()->selectAll();
    QTest::keyClicks(last->lineEdit(), "9999999999");
    EXPECT_EQ(last->text(), "999999");
    ASSERT_TRUE(test::tapText(d, "Mark"));
    EXPECT_TRUE(b.waitMessage("All current songs marked as printed (pages 1-999999)."));
    // The limit applies to typing. A number the screen works out itself, here 999999 + 1, may have
    // seven digits and is shown in full.
    EXPECT_EQ(s->firstPageField()->text(), "1000000") << "the page after the last one printed";
}

TEST(SongbookScreen, UnreadableHistoryShowsTheSongsAndNothingWritesItUntilStartOver)
{
    struct Case {
        const char* name;
        QVariant history;       // the controller's answer ...
        bool controllerFailure; // ... or its "HISTORY_UNREADABLE" failure
    };
    const QList<Case> cases{
        {"the controller could not read it", QVariant(), true},
        // The file cut short after 60 bytes: the controller hands it over, the screen cannot parse it.
        {"a text the screen cannot parse", QString::fromUtf8(kHistory).left(60), false},
    };
    for (const Case& c : cases) {
        // As the load runs inside Book's constructor, the failure must be set before it.
        test::prepareUi();
        if (c.controllerFailure)
            adminChannel().fail("getSongbookHistory",
                                CommandError("HISTORY_UNREADABLE", "The print history could not be read."));
        Book b(library(), c.history);
        // The load is over, so lifting the failure does not change what the screen holds. It keeps
        // later loads on the shared channel free of it.
        adminChannel().unfail("getSongbookHistory");
        SongbookScreen* s = b.screen();
        ASSERT_TRUE(s) << c.name;
        EXPECT_TRUE(b.waitMessage("The print history could not be read.")) << c.name;
        EXPECT_TRUE(s->historyProblemLabel()->isVisible()) << c.name;
        // The songs are all there, with their counts.
        EXPECT_EQ(s->groupChoice()->segment(0)->text(), "Karaoke (3)") << c.name;
        EXPECT_EQ(s->groupChoice()->segment(1)->text(), "MP3 (2)") << c.name;
        EXPECT_EQ(b.tileValue(), "3") << c.name;
        // Without a history no song counts as printed, so the summary covers 3 songs as a full
        // list. With a readable history it would speak of the 1 new song.
        EXPECT_EQ(s->summaryLabel()->text(),
                  "3 song(s), about 1 page(s). Printing a full list starts a new main book.")
            << c.name;
        // Both cases look alike on screen, so the pictures are taken for one of them.
        if (std::string(c.name) == "a text the screen cannot parse") {
            test::grabToPng(b.shell.get(), "admin_songbook_history_unreadable_1280x720");
            test::showAt(b.shell.get(), QSize(800, 600));
            test::grabToPng(b.shell.get(), "admin_songbook_history_unreadable_800x600");
            // Growing the page to its full height puts the parts that would need scrolling into
            // the picture.
            s->resize(s->width(), s->sizeHint().height());
            test::grabToPng(s, "admin_songbook_history_unreadable_full");
        }

        // Nothing the screen does writes the history: a colour, the icon
        // switch, resetting colours, a download.
        adminChannel().clear();
        test::tap(s->paletteRows()[0]->circles()[3]);
        // The choice applies to the screen for now, even though it is not stored.
        EXPECT_EQ(s->model().style().groupColor, 0xFFB91C1Cu) << c.name << ": the colour still shows";
        test::tap(s->iconSwitch());
        ASSERT_TRUE(test::tapText(s, "Reset colours"));
        adminChannel().reply("savePdf", QString("/tmp/book.pdf"));
        b.press("songbookDownload");
        // The book itself is saved as usual. In place of the marking, the message gives the reason
        // why no songs were marked.
        EXPECT_TRUE(b.waitMessage("Saved to /tmp/book.pdf. The print history could not be read.")) << c.name;
        ASSERT_TRUE(b.waitIdle());
        EXPECT_EQ(adminChannel().count("setSongbookHistory"), 0) << c.name;
        EXPECT_TRUE(b.historyLabels().isEmpty()) << c.name;

        // "Start over" is the way out: it asks, then writes a fresh history.
        b.press("songbookStartOver");
        QDialog* d = test::waitForDialog();
        ASSERT_TRUE(d) << c.name;
        ASSERT_TRUE(test::tapText(d, "Start over"));
        // The count was cleared before the colour change and stayed at 0 until here, so the single
        // write is the one made by starting over.
        ASSERT_TRUE(QTest::qWaitFor([&] { return adminChannel().count("setSongbookHistory") == 1; }, 3000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !s->historyProblemLabel()->isVisible(); }, 3000)) << c.name;
        test::tap(s->paletteRows()[0]->circles()[4]);
        // One write came from starting over and the second from this colour, which shows that
        // normal saving has resumed.
        EXPECT_EQ(adminChannel().count("setSongbookHistory"), 2) << c.name << ": writes go again";
    }
}

TEST(SongbookScreen, FailedHistoryWriteIsSaidAndShowsNoBatchThatWasNotStored)
{
    Book b;
    SongbookScreen* s = b.screen();
    // The failure is set after the load, so the screen starts from a readable history and fails
    // when it tries to store a change.
    adminChannel().fail("setSongbookHistory", CommandError("SAVE_FAILED", "The print history could not be saved: "
                                                                          "No space left on device"));
    adminChannel().reply("savePdf", QString("/tmp/book.pdf"));
    b.press("songbookDownload");
    EXPECT_TRUE(b.waitMessage("Saved to /tmp/book.pdf. Could not save the print history."));
    ASSERT_TRUE(b.waitIdle());
    // The new batch must not stay in the model when it could not be stored. Otherwise "Supplement
    // 1" would show, the first page would move to 3, and song 1003 would be left out of the next
    // print.
    EXPECT_EQ(b.historyLabels(), QStringList({"Full list"}));
    EXPECT_EQ(s->firstPageField()->text(), "2");
    EXPECT_EQ(s->statusTile()->subtitleLabel()->text(), "1 new since the last print. Printed up to page 1.");

    // Marking after a print, and a colour: the same.
    b.press("songbookPrint");
    QDialog* ask = test::waitForDialog();
    ASSERT_TRUE(ask);
    ASSERT_TRUE(test::tapText(ask, "Yes, mark"));
    // The print has no saved path to report, so the text is the failure alone, without the "Saved
    // to" part seen above.
    EXPECT_TRUE(b.waitMessage("Could not save the print history."));
    EXPECT_EQ(b.historyLabels(), QStringList({"Full list"}));
    adminChannel().clear();
    test::tap(s->paletteRows()[0]->circles()[3]);
    EXPECT_TRUE(b.waitMessage("Could not save the print history."));
    adminChannel().unfail("setSongbookHistory");
}

namespace {

// The recording channel, except that "savePdf" fails the way the controller's
// file layer does: with a plain error and its reason.
QCoro::Task<QVariant> saveFailsOnDisk(QString name, QVariant args)
{
    if (name == QLatin1String("savePdf"))
        throw StateError("Cannot open file, path = '/media/usb/Songbook KARAOKE.pdf' (Read-only file system)");
    co_return co_await adminChannel().invoke(name, args);
}

} // namespace

TEST(SongbookScreen, FailedSaveShowsTheReasonTheControllerGave)
{
    Book b; // fills the recording channel's answers
    // Book's own shell uses the shared client, so it is closed and replaced by one on a client
    // made here. Book itself stays for its clock and its registered answers.
    b.shell.reset();
    // Channel, client and shell each use the one declared before them. Local objects are destroyed
    // in reverse order, so the shell goes before what it depends on.
    WindowChannel channel("admin-disk", [](const QString& name, const QVariant& args) {
        return saveFailsOnDisk(name, args);
    });
    AdminClient client(&channel);
    AdminShell shell(client);
    test::showAt(&shell, QSize(1280, 720));
    shell.selectSection(AdminSection::songbook);
    auto* s = qobject_cast<SongbookScreen*>(shell.currentPage());
    ASSERT_TRUE(s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s->isLoading(); }, 5000));
    adminChannel().clear();
    test::findByName<AdminActionButton>(s, "songbookDownload")->click();
    // A plain error gets the words "Could not save the PDF: " in front, because its text does not
    // say what was being done. A CommandError such as "Save cancelled." is shown without them.
    const QString expected = "Could not save the PDF: Cannot open file, path = '/media/usb/Songbook KARAOKE.pdf' "
                             "(Read-only file system)";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shell.messageBar()->isVisible() && shell.messageBar()->text() == expected; }, 10000))
        << shell.messageBar()->text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s->isBusy(); }, 5000));
    EXPECT_EQ(adminChannel().count("setSongbookHistory"), 0);
    // The entry count stays at the one loaded from the history, so the failed save did not add a
    // batch.
    EXPECT_EQ(s->model().groupHistory.size(), 1);
}

TEST(SongbookScreen, ChoicesChangedDuringABuildDoNotChangeWhatIsRecorded)
{
    struct Case {
        const char* name;
        int startWith;          // what to print when Download is pressed: 0 full list, 1 new songs only
        const char* tapDuring;  // "what" or "group"
        QStringList labels;     // the karaoke history afterwards
        qint64 keys;            // songs in the new batch
    };
    // The number of keys tells which choice was recorded: a full list holds 3 songs, the new ones
    // just 1. In each case the tap asks for something else than what was started.
    const QList<Case> cases{
        {"full list, new-only tapped", 0, "what", {"Full list"}, 3},
        {"new-only, full list tapped", 1, "what", {"Full list", "Supplement 1"}, 1},
        {"full list, other group chosen", 0, "group", {"Full list"}, 3},
    };
    for (const Case& c : cases) {
        Book b;
        SongbookScreen* s = b.screen();
        test::tap(s->printChoice()->segment(c.startWith));
        adminChannel().reply("savePdf", QString("/tmp/book.pdf"));
        adminChannel().clear();
        b.press("songbookDownload");
        // If the build were already finished, the tap below would come too late and the case would
        // prove nothing.
        ASSERT_TRUE(s->isBusy()) << c.name << ": the book is still being made";
        // Segments are numbered 0 and 1, so 1 minus the starting choice is the other one.
        if (std::string(c.tapDuring) == "what")
            test::tap(s->printChoice()->segment(1 - c.startWith));
        else
            test::tap(s->groupChoice()->segment(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return adminChannel().count("setSongbookHistory") == 1; }, 10000))
            << c.name;
        ASSERT_TRUE(b.waitIdle());
        const QString json = adminChannel().lastArgs("setSongbookHistory").toMap().value("json").toString();
        // The written document is parsed because the screen may by now show MP3, and its model
        // would then list the wrong group.
        const QList<PrintHistoryEntry> karaoke = SongbookHistory::fromJson(json).group("karaoke");
        QStringList labels;
        for (const PrintHistoryEntry& e : karaoke)
            labels.append(e.label);
        EXPECT_EQ(labels, c.labels) << c.name;
        EXPECT_EQ(karaoke.last().keys.size(), c.keys) << c.name;
        // After switching to MP3 during the build, the karaoke songs must not be filed under the
        // group now on screen.
        EXPECT_TRUE(SongbookHistory::fromJson(json).group("mp3").isEmpty()) << c.name;
        // The question after a print asked about what was started, too.
    }
}

TEST(SongbookScreen, StartOverClearsOnlyOnYes)
{
    Book b;
    SongbookScreen* s = b.screen();
    b.press("songbookStartOver");
    QDialog* d = test::waitForDialog();
    ASSERT_TRUE(d);
    // Closing the dialog without an answer counts as no, and the wait gives a wrong clearing time
    // to show.
    d->reject();
    test::spin(30);
    EXPECT_EQ(b.historyLabels(), QStringList({"Full list"}));
    b.press("songbookStartOver");
    d = test::waitForDialog();
    ASSERT_TRUE(d);
    ASSERT_TRUE(test::tapText(d, "Start over"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.historyLabels().isEmpty(); }, 3000));
    // With the history gone the screen is back where a new one begins: full list, page 1, and
    // nothing left to clear.
    EXPECT_EQ(s->printChoice()->selected(), 0);
    EXPECT_EQ(s->firstPageField()->text(), "1");
    EXPECT_FALSE(test::findByText(s, "Start over (clear history)"));
    EXPECT_EQ(b.message(), "");
}

TEST(SongbookScreen, ColoursAndIconSwitchWriteTheDocumentAndResetKeepsTheSwitch)
{
    Book b;
    SongbookScreen* s = b.screen();
    adminChannel().clear();
    test::tap(s->paletteRows()[0]->circles()[3]); // FFB91C1C
    EXPECT_EQ(s->model().style().groupColor, 0xFFB91C1Cu);
    EXPECT_EQ(s->paletteRows()[0]->ringedIndex(), 3);
    test::tap(s->iconSwitch());
    EXPECT_FALSE(s->model().style().showIcon);
    ASSERT_TRUE(test::tapText(s, "Reset colours"));
    SongbookStyle expected = SongbookStyle::defaults();
    // The switch was turned off before the reset. It is not a colour, so it has to stay off while
    // the colours return to their defaults.
    expected.showIcon = false;
    EXPECT_EQ(s->model().style(), expected);
    // The colour, the switch and the reset each write the document once, at the moment of the
    // change.
    EXPECT_EQ(adminChannel().count("setSongbookHistory"), 3);
    const QString json = adminChannel().lastArgs("setSongbookHistory").toMap().value("json").toString();
    EXPECT_EQ(SongbookHistory::fromJson(json).style, expected);
    // A style change writes the whole document, so the printed batch must still be in it.
    EXPECT_EQ(SongbookHistory::fromJson(json).group("karaoke").size(), 1);
}

TEST(SongbookScreen, WorkFinishingAfterTheSectionWasLeftChangesNothing)
{
    Book b;
    // The pointers in this test are QPointers because leaving a section leads to its screen being
    // deleted, and a QPointer turns null when that happens.
    QPointer<SongbookScreen> s = b.screen();
    adminChannel().reply("savePdf", QString("/tmp/late.pdf"));
    adminChannel().clear();
    b.press("songbookDownload"); // the book is built on a worker
    b.shell->selectSection(AdminSection::income);
    // The wait gives the worker time to finish. Its result must then be dropped, with no save and
    // no message on the section now shown.
    test::spin(500);
    EXPECT_EQ(adminChannel().count("savePdf"), 0);
    EXPECT_EQ(b.message(), "");

    // A load whose answers arrive after leaving applies nothing.
    b.shell->selectSection(AdminSection::songbook);
    QPointer<SongbookScreen> fresh = b.screen();
    ASSERT_TRUE(fresh);
    b.shell->selectSection(AdminSection::income);
    ASSERT_TRUE(fresh); // hidden, deleted later
    // Calling load() on the screen that was just left makes sure its answers arrive after leaving.
    // The waiting runs the event loop, which may delete the screen, hence the check before the
    // model is read.
    test::awaitTask(fresh->load());
    if (fresh) {
        EXPECT_TRUE(fresh->model().lines.isEmpty());
    }
}

// ---- preview dialog ----

TEST(PdfPreviewDialog, CaptionsForSongBooksAndOtherDocuments)
{
    struct Case {
        bool songbook;
        qint64 first, index, count;
        QString caption;
    };
    // A song book counts on from its first page: 13 + 3 gives page 16 on sheet 4. Other documents
    // show index + 1. A count of 0 is printed as it is, with no special wording.
    for (const Case& c : {Case{true, 13, 0, 4, "Page 13 (sheet 1 of 4)"}, Case{true, 13, 3, 4, "Page 16 (sheet 4 of 4)"},
                          Case{false, 1, 1, 2, "Page 2 of 2"}, Case{false, 1, 0, 0, "Page 1 of 0"},
                          Case{true, 5, 0, 0, "Page 5 (sheet 1 of 0)"}})
        EXPECT_EQ(PdfPreviewDialog::captionFor(c.songbook, c.first, c.index, c.count), c.caption);
}

TEST(PdfPreviewDialog, PagesNavigationAndButtonsFollowThePageCount)
{
    test::prepareUi();
    const QByteArray pdf = test::makeTestPdf({QSizeF(595, 842), QSizeF(595, 842), QSizeF(595, 842), QSizeF(595, 842)});
    struct Case {
        QVariant pages;
        qint64 count;
        bool slider;
    };
    // A fractional count is cut down, so 4.7 gives 4 pages. The last case leaves "pages" out of
    // the answer, which counts as 0.
    for (const Case& c : {Case{4.7, 4, true}, Case{1, 1, false}, Case{QVariant(), 0, false}}) {
        adminChannel().clear();
        adminChannel().reply("openPdfPreview", c.pages.isValid() ? QVariantMap{{"pages", c.pages}} : QVariantMap());
        adminChannel().reply("renderPdfPage", png());
        int printed = 0;
        // One callback is given, for printing; without a second one the dialog offers no download.
        // The counter is declared before the dialog whose callback refers to it.
        PdfPreviewDialog d(AdminClient::instance(), pdf, 13, [&printed] { ++printed; });
        test::showAt(&d, QSize(760, 640));
        test::spin(20);
        EXPECT_EQ(d.pageCount(), c.count);
        EXPECT_EQ(d.slider()->isVisible(), c.slider);
        EXPECT_FALSE(d.previousButton()->isEnabled());
        EXPECT_EQ(d.nextButton()->isEnabled(), c.count > 1);
        EXPECT_EQ(d.pageView()->hasImage(), c.count > 0);
        // With no pages there is nothing to ask for, so not even the first page is requested.
        EXPECT_EQ(adminChannel().count("renderPdfPage"), c.count > 0 ? 1 : 0);
        EXPECT_FALSE(test::findByText(&d, "Download PDF"));
        if (c.count == 4) {
            EXPECT_EQ(d.caption(), "Page 13 (sheet 1 of 4)");
            test::tap(d.nextButton());
            test::spin(10);
            EXPECT_EQ(d.pageIndex(), 1);
            EXPECT_EQ(d.caption(), "Page 14 (sheet 2 of 4)");
            EXPECT_EQ(adminChannel().lastArgs("renderPdfPage").toMap().value("index").toLongLong(), 1);
            // Dragging moves the caption without drawing; letting go draws.
            const int renders = adminChannel().count("renderPdfPage");
            // Holding the slider down stands for a drag in progress. At value 3 the caption
            // already says page 16, but the page is requested once, on release, and not for each
            // position passed.
            d.slider()->setSliderDown(true);
            d.slider()->setValue(3);
            EXPECT_EQ(d.caption(), "Page 16 (sheet 4 of 4)");
            EXPECT_EQ(adminChannel().count("renderPdfPage"), renders);
            d.slider()->setSliderDown(false);
            test::spin(10);
            EXPECT_EQ(adminChannel().count("renderPdfPage"), renders + 1);
            EXPECT_FALSE(d.nextButton()->isEnabled());
        }
        if (c.count == 0) {
            EXPECT_EQ(d.caption(), "Page 13 (sheet 1 of 0)");
        }
        // Print is available in the case without pages too. It runs the callback once and closes
        // the dialog.
        ASSERT_TRUE(test::tapText(&d, "Print"));
        EXPECT_EQ(printed, 1);
        EXPECT_FALSE(d.isVisible());
    }
}

TEST(PdfPreviewDialog, ErrorsShowUntilAPageDrawsAndLateAnswersAreDropped)
{
    test::prepareUi();
    // Each client has a recording channel of its own, so answers differ per dialog.
    test::RecordingChannel failing("failing"), working("working");
    failing.reply("openPdfPreview", QVariantMap{{"pages", 2}});
    failing.fail("renderPdfPage", CommandError("RENDER_FAILED", "Could not draw that page."));
    working.reply("renderPdfPage", png());
    AdminClient broken(&failing);
    PdfPreviewDialog d(broken, test::makeTestPdf({QSizeF(300, 400)}), 1, [] {}, [] {});
    test::spin(10);
    EXPECT_EQ(d.errorText(), "Could not draw that page.");
    EXPECT_TRUE(test::findByText(&d, "Could not draw that page."));
    // This dialog is never shown, so isVisible() would be false whatever the code did. isVisibleTo
    // asks whether the page would be seen if the dialog were open.
    EXPECT_FALSE(d.pageView()->isVisibleTo(&d));

    test::RecordingChannel empty("empty");
    empty.fail("openPdfPreview", CommandError("BAD_PDF", ""));
    AdminClient none(&empty);
    PdfPreviewDialog unopened(none, QByteArray("not a pdf"), 1, [] {});
    test::spin(10);
    // The failure has an empty text, so the dialog falls back to its own sentence.
    EXPECT_EQ(unopened.errorText(), "Could not open the PDF.");

    // A failed render keeps index and picture; a later good one clears the error.
    test::RecordingChannel* current = &working;
    working.reply("openPdfPreview", QVariantMap{{"pages", 3}});
    // The lambda holds a reference to "current", and later assignments to that variable decide
    // which channel answers this one dialog.
    WindowChannel switching("switching", [&current](const QString& name, const QVariant& args) {
        return forwardTo(&current, name, args);
    });
    AdminClient switched(&switching);
    PdfPreviewDialog recovering(switched, QByteArray("%PDF"), 1, [] {});
    test::spin(10);
    EXPECT_TRUE(recovering.errorText().isEmpty());
    const QByteArray first = recovering.pageImage();
    EXPECT_FALSE(first.isEmpty());
    current = &failing;
    test::awaitTask(recovering.showPage(2));
    EXPECT_EQ(recovering.errorText(), "Could not draw that page.");
    // The index moves once a page has been drawn. The caption therefore keeps matching the picture
    // on screen, and asking for page index 2 again is a real second try.
    EXPECT_EQ(recovering.pageIndex(), 0);
    EXPECT_EQ(recovering.pageImage(), first);
    current = &working;
    test::awaitTask(recovering.showPage(2));
    EXPECT_TRUE(recovering.errorText().isEmpty());
    EXPECT_EQ(recovering.pageIndex(), 2);

    // Closed before the answer: nothing changes.
    test::RecordingChannel late("late");
    late.reply("openPdfPreview", QVariantMap{{"pages", 2}});
    late.reply("renderPdfPage", png());
    AdminClient lateClient(&late);
    PdfPreviewDialog closed(lateClient, QByteArray("%PDF"), 1, [] {});
    test::spin(10);
    const QByteArray shown = closed.pageImage();
    closed.done(QDialog::Rejected);
    // The new answer is a 50 by 50 picture, so its bytes differ from those shown. Had the closed
    // dialog taken it, the last comparison would fail.
    late.reply("renderPdfPage", png(QSize(50, 50)));
    test::awaitTask(closed.showPage(1));
    EXPECT_EQ(closed.pageIndex(), 0);
    EXPECT_EQ(closed.pageImage(), shown);
}

TEST(SongbookScreens, Screenshots)
{
    Book b;
    test::grabToPng(b.shell.get(), "admin_songbook_1280x720");
    SongbookScreen* s = b.screen();
    // The note says where the save dialog opens.
    EXPECT_TRUE(test::findByText(s, "Download PDF saves to the Melorun folder in Documents unless you choose another "
                                    "place in the save dialog, and marks the songs as printed. After Print you are "
                                    "asked to confirm, because the print dialog does not say whether it really "
                                    "printed."));
    // Full height again, so that the picture holds the whole page and not just the part in view.
    s->resize(s->width(), s->sizeHint().height());
    test::grabToPng(s, "admin_songbook_full");

    // The preview with a real page of a real book.
    SongbookOptions options;
    options.firstPage = 13;
    QList<SongbookLine> lines;
    // Titles are padded to three digits, as in "Song title 007", so sorting by name keeps the
    // number order. The remainder by 17 repeats the artists across the 300 songs.
    for (int i = 0; i < 300; ++i)
        lines.append({QStringLiteral("Song title %1").arg(i, 3, 10, QChar('0')), QString::number(10000 + i),
                      QStringLiteral("Artist %1").arg(i % 17)});
    const QByteArray book = buildSongbookPdf(options, lines);
    QByteArray page;
    QBuffer buffer(&page);
    buffer.open(QIODevice::WriteOnly);
    // Sheet 0 is drawn at 1100, the same width the dialog asks for, so the canned answer looks
    // like a real one.
    renderPdfPageImage(book, 0, 1100).save(&buffer, "PNG");
    adminChannel().reply("openPdfPreview", QVariantMap{{"pages", 4}});
    adminChannel().reply("renderPdfPage", page);
    // The shell is the parent of a dialog on the stack. Being declared after the book, the dialog
    // is destroyed first and leaves its parent before the shell goes.
    PdfPreviewDialog d(AdminClient::instance(), book, 13, [] {}, [] {}, true, b.shell.get());
    test::showAt(&d, d.size());
    test::spin(50);
    test::grabToPng(&d, "admin_songbook_preview");
}
