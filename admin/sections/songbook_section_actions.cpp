// The Song Book section's actions: one flow builds every book (the main
// buttons and the history rows alike) and hands it to the preview, the print
// dialog or the save dialog; marking records what was made, as it was
// started; history writes run one at a time and count only once stored.

#include "admin/sections/songbook_section.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/sections/pdf_preview_dialog.h"
#include "admin/sections/songbook_section_dialogs.h"
#include "base/detached.h"
#include "base/errors.h"
#include "base/values.h"
#include "home/dialogs.h"
#include "songbook/songbook_pdf.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QPointer>
#include <algorithm>

namespace melorun {

namespace {

const QString kHistoryUnreadable = QStringLiteral("The print history could not be read.");
const QString kHistoryNotSaved = QStringLiteral("Could not save the print history.");

// What the operator is told of a failed command: the controller's message,
// or the fallback with the reason the failure gave, or the fallback alone.
QString failureText(std::exception_ptr error, const QString& fallback)
{
    // An exception_ptr cannot be inspected directly, so it is rethrown here and sorted by type. An
    // error with an empty message leaves its handler without returning and falls through to the
    // plain fallback, as any other exception type does.
    try {
        std::rethrow_exception(error);
    } catch (const CommandError& e) {
        if (!e.message.isEmpty())
            return e.message;
    } catch (const StateError& e) {
        // The fallback's closing full stop is cut so the reason can follow a colon: "Could not
        // save the PDF." with the reason "disk full" becomes "Could not save the PDF: disk full".
        // A fallback without a full stop is kept whole.
        if (!e.message.isEmpty())
            return fallback.chopped(fallback.endsWith(QLatin1Char('.')) ? 1 : 0) + QStringLiteral(": ") + e.message;
    } catch (...) {
    }
    return fallback;
}

} // namespace

// ---- the one flow ----

QCoro::Task<void> SongbookScreen::runAction(QString action)
{
    // A QCoro task runs at once up to its first suspension, so this check and the setBusy(true) in
    // runBatch happen in one step. No second click can get in between them.
    if (!controlsEnabled())
        co_return;
    // Group, what to print, label and first page are taken now: whatever the
    // operator changes while the book is made, the record says what was made.
    SongbookBatch batch = m_model.currentBatch();
    co_await runBatch(std::move(batch), action);
}

// Differs from runAction only in where the batch comes from: it is rebuilt from the history entry
// instead of the current choices. The build, preview, print and save steps are then the same.
QCoro::Task<void> SongbookScreen::runHistoryAction(PrintHistoryEntry entry, QString action)
{
    if (!controlsEnabled())
        co_return;
    SongbookBatch batch = m_model.reprintBatch(entry);
    co_await runBatch(std::move(batch), action);
}

// Builds the PDF first, then branches on the action; an unknown action builds the book and does
// nothing with it. The batch is taken by value so that it lives in the coroutine's frame across
// every wait.
QCoro::Task<void> SongbookScreen::runBatch(SongbookBatch batch, QString action)
{
    // The screen can be destroyed while the coroutine is suspended. This guarded pointer turns
    // null then, and is tested after a wait before members are touched again.
    QPointer<SongbookScreen> self(this);
    setBusy(true);
    try {
        const std::optional<QByteArray> bytes = co_await buildPdf(batch);
        // A book that finishes after the operator has moved to another section is dropped
        // silently. An empty result needs no message here, because buildPdf has already shown one.
        if (self && bytes && self->isShownSection()) {
            const QByteArray document = *bytes;
            if (action == QLatin1String("preview")) {
                // The controls are released before the preview opens, since the wait below lasts
                // until the dialog is closed. Printing and saving directly stay busy to their end,
                // including the question about marking.
                setBusy(false);
                // The callbacks hold their own copies of the batch and the bytes, so they do not
                // depend on this coroutine's frame. They start a separate task because a plain
                // callback cannot await one.
                auto onPrint = [self, batch, document] {
                    if (self)
                        self->startTask(self->printDocument(batch, document), QStringLiteral("songbook print"));
                };
                auto onSave = [self, batch, document] {
                    if (self)
                        self->startTask(self->saveDocument(batch, document), QStringLiteral("songbook save"));
                };
                co_await showPreview(document, batch.options.firstPage, onPrint, onSave);
            } else if (action == QLatin1String("print")) {
                co_await printDocument(batch, document);
            } else if (action == QLatin1String("download")) {
                co_await saveDocument(batch, document);
            }
        }
    } catch (...) {
        // An unexpected failure is not shown; busy ends below.
    }
    // Reached on success, on a failed build and after an exception alike, so the controls cannot
    // stay locked.
    if (self)
        self->setBusy(false);
}

QCoro::Task<std::optional<QByteArray>> SongbookScreen::buildPdf(SongbookBatch batch)
{
    // An empty batch never reaches the PDF builder. The message depends on the choice made: with
    // new songs only, an empty list means nothing was added, otherwise there are no songs to
    // print.
    if (batch.lines.isEmpty()) {
        showSectionMessage(batch.newSongsOnly ? QStringLiteral("No new songs since the last print.")
                                              : QStringLiteral("No songs in the library yet."));
        co_return std::nullopt;
    }
    QPointer<SongbookScreen> self(this);
    QByteArray bytes;
    bool built = true;
    try {
        bytes = co_await buildSongbookPdfInBackground(batch.options, batch.lines);
    } catch (...) {
        built = false;
    }
    if (!built) {
        if (self)
            self->showSectionMessage(QStringLiteral("Could not build the songbook."));
        co_return std::nullopt;
    }
    co_return bytes;
}

QCoro::Task<void> SongbookScreen::printDocument(SongbookBatch batch, QByteArray bytes)
{
    QPointer<SongbookScreen> self(this);
    const QString name = SongbookScreenState::documentName(batch.options);
    const QString paper = paperName(batch.options.paper);
    const qint64 pages = batch.options.pageCount(batch.lines.size());
    // True means only that the print call ended without an exception, which does not prove that
    // paper came out. That is why the operator is asked before anything is marked, while a saved
    // file is marked without asking.
    const bool printed = co_await printBytes(bytes, name, paper, pages);
    if (printed && self && batch.recordable)
        co_await askMarkPrinted(batch);
}

QCoro::Task<void> SongbookScreen::saveDocument(SongbookBatch batch, QByteArray bytes)
{
    QPointer<SongbookScreen> self(this);
    QString saved;
    const QString name = batch.saveName;
    // The address of a local may be passed here because this coroutine's frame stays alive,
    // suspended, until saveBytes has finished.
    const bool ok = co_await saveBytes(bytes, name, &saved);
    if (!ok || !self)
        co_return;
    if (!batch.recordable) {
        showSectionMessage(saved);
        co_return;
    }
    // A download counts as printed without asking. Where the file went stays
    // in view with what became of the record.
    showSectionMessage(saved);
    const QString marked = co_await markPrinted(batch);
    if (self)
        self->showSectionMessage(saved + QLatin1Char(' ') + marked);
}

QCoro::Task<bool> SongbookScreen::printBytes(QByteArray bytes, QString name, QString paper, qint64 pages)
{
    QPointer<SongbookScreen> self(this);
    AdminClient* channel = &client();
    QString failure;
    try {
        co_await channel->printPdf(bytes, name, paper, pages);
        co_return true;
    } catch (...) {
        // The general sentence is used when the error carries no message of its own.
        failure = failureText(std::current_exception(), QStringLiteral("Could not open the print dialog."));
    }
    if (self)
        self->showSectionMessage(failure);
    co_return false;
}

QCoro::Task<bool> SongbookScreen::saveBytes(QByteArray bytes, QString name, QString* saved)
{
    QPointer<SongbookScreen> self(this);
    AdminClient* channel = &client();
    QString failure = QStringLiteral("Could not save the PDF.");
    try {
        // No path without an exception also counts as not saved: the code falls through to the
        // default text set above. Only a returned path fills the caller's string and gives true.
        const std::optional<QString> path = co_await channel->savePdf(bytes, name);
        if (path) {
            *saved = QStringLiteral("Saved to ") + *path + QLatin1Char('.');
            co_return true;
        }
    } catch (...) {
        failure = failureText(std::current_exception(), failure);
    }
    if (self)
        self->showSectionMessage(failure);
    co_return false;
}

QCoro::Task<void> SongbookScreen::askMarkPrinted(SongbookBatch batch)
{
    if (!isShownSection())
        co_return;
    const qint64 count = batch.lines.size();
    // Last page number of this batch: first page 5 with 3 pages gives 5 + 3 - 1 = 7. The page
    // count is raised to at least 1, so the result never falls before the first page.
    const qint64 last =
        saturatingAdd(batch.options.firstPage, std::max<qint64>(batch.options.pageCount(count), 1) - 1);
    QString text = QStringLiteral("If it printed (or you saved it from the print dialog), mark these %1 songs as "
                                  "printed so \"New songs only\" continues after page %2.")
                       .arg(count)
                       .arg(last);
    if (!batch.newSongsOnly)
        text += QStringLiteral("\n\nThis becomes the main book and replaces the earlier history.");
    QPointer<SongbookScreen> self(this);
    const QString title = QStringLiteral("Mark as printed?");
    const QString no = QStringLiteral("Not yet");
    const QString yes = QStringLiteral("Yes, mark");
    const std::optional<bool> answer = co_await askYesNo(this, title, text, no, yes);
    // The answer is optional, and an empty one also differs from true. Only an explicit yes goes
    // on to mark the batch.
    if (!self || answer != true)
        co_return;
    const QString marked = co_await markPrinted(batch);
    if (self)
        self->showSectionMessage(marked);
}

QCoro::Task<QString> SongbookScreen::markPrinted(SongbookBatch batch)
{
    // storeRecord would refuse this case too, but only with a plain false. Testing first lets the
    // operator read that the history is unreadable instead of that saving failed.
    if (m_model.historyUnreadable)
        co_return kHistoryUnreadable;
    const SongbookRecord record = m_model.recordFor(batch);
    const bool stored = co_await storeRecord(record);
    co_return stored ? record.message : kHistoryNotSaved;
}

QCoro::Task<void> SongbookScreen::showPreview(QByteArray bytes, qint64 firstPage, std::function<void()> onPrint,
                                              std::function<void()> onSave, bool isSongbook)
{
    // The dialog deletes itself on closing, so it is held by a guarded pointer that turns null
    // rather than dangling.
    QPointer<QDialog> dialog =
        new PdfPreviewDialog(client(), bytes, firstPage, std::move(onPrint), std::move(onSave), isSongbook, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    co_await showDialog(dialog);
}

// ---- the stored history ----

QCoro::Task<bool> SongbookScreen::storeRecord(SongbookRecord record, bool evenIfUnreadable)
{
    QPointer<SongbookScreen> self(this);
    // A change is handed over instead of a finished history, because storeDocument may have to
    // wait for another write. It is applied after that wait, to the history the model holds then,
    // and replaces the entries of the record's group.
    std::function<SongbookHistory(const SongbookHistory&)> change = [record](const SongbookHistory& history) {
        SongbookHistory next = history;
        next.setGroup(record.group, record.entries);
        return next;
    };
    const bool stored = co_await storeDocument(std::move(change), evenIfUnreadable);
    if (!stored || !self)
        co_return false;
    // Only a stored batch is shown.
    m_model.historyUnreadable = false;
    // The model is touched only after the write has succeeded, so a failed write leaves the
    // history on screen as it was.
    m_model.applyRecord(record);
    refresh();
    co_return true;
}

QCoro::Task<bool> SongbookScreen::storeDocument(std::function<SongbookHistory(const SongbookHistory&)> change,
                                                bool evenIfUnreadable)
{
    QPointer<SongbookScreen> self(this);
    // While the stored history cannot be read, writing would replace it with
    // what little the screen knows.
    if (m_model.historyUnreadable && !evenIfUnreadable)
        co_return false;
    // A loop rather than a single test: several waiting writes can be woken by the same signal.
    // The first to resume sets the flag again, and the others must go back to waiting.
    while (m_writing) {
        co_await qCoro(this, &SongbookScreen::historyWriteEnded);
        if (!self)
            co_return false;
    }
    // Each write is made from the history as the previous one left it, with
    // the style the operator sees now.
    const SongbookHistory next = change(m_model.history);
    m_writing = true;
    AdminClient* channel = &client();
    bool stored = true;
    try {
        // The conversion to JSON sits inside the try as well, so a failure there also reaches the
        // lines below that clear the flag. Otherwise later writes would wait forever.
        const QString json = next.toJson();
        co_await channel->setSongbookHistory(json);
    } catch (...) {
        stored = false;
    }
    if (!self)
        co_return false;
    // The flag must be cleared before the signal goes out. A waiter resumed by the signal tests
    // the flag straight away, and would go back to waiting if it were still set. Failed writes
    // pass through here too.
    m_writing = false;
    emit historyWriteEnded();
    co_return stored;
}

// ---- the other actions ----

QCoro::Task<void> SongbookScreen::openExistingPdf()
{
    if (!controlsEnabled())
        co_return;
    QPointer<SongbookScreen> self(this);
    AdminClient* channel = &client();
    QString failure;
    bool failed = false;
    try {
        const std::optional<QByteArray> bytes = co_await channel->pickPdf();
        // When no file comes back, or the section is no longer shown, the action ends without a
        // message.
        if (!self || !bytes || !self->isShownSection())
            co_return;
        const QByteArray document = *bytes;
        auto onPrint = [self, document] {
            if (!self)
                return;
            // This inner coroutine captures nothing and takes the screen and the bytes as
            // parameters. Parameters are copied into the coroutine's frame, whereas captures would
            // be lost with the lambda object when onPrint returns.
            auto print = [](QPointer<SongbookScreen> screen, QByteArray bytes) -> QCoro::Task<void> {
                if (screen)
                {
                    const QString name = QStringLiteral("Songbook");
                    const QString paper = QStringLiteral("auto");
                    // A picked file has no batch behind it, so fixed values stand where
                    // printDocument derives the name, paper and page count. The result is ignored
                    // because there is nothing to mark.
                    co_await screen->printBytes(bytes, name, paper, 0);
                }
            };
            self->startTask(print(self, document), QStringLiteral("songbook print"));
        };
        // Page numbering starts at 1 and no save callback is passed, since the document is already
        // a file.
        co_await showPreview(document, 1, onPrint, {}, false);
    } catch (...) {
        failed = true;
        failure = failureText(std::current_exception(), QStringLiteral("Could not open that PDF."));
    }
    if (failed && self)
        self->showSectionMessage(failure);
}

QCoro::Task<void> SongbookScreen::markAllPrinted()
{
    if (!controlsEnabled() || m_model.groupLines.isEmpty())
        co_return;
    QPointer<SongbookScreen> self(this);
    const qint64 songs = m_model.groupLines.size();
    // The page count of the whole group printed from page 1 serves as the suggested answer. If it
    // comes to 12, the question opens with "12"; the operator can correct it to the page really
    // reached.
    const qint64 pages = m_model.buildOptions(std::nullopt, 1).pageCount(songs);
    const QString text =
        QStringLiteral("Use this if you already printed the library before this feature existed. All %1 songs now in "
                       "the library count as printed, so \"New songs only\" will only list songs added from now on.")
            .arg(songs);
    const QString initial = QString::number(std::max<qint64>(pages, 1));
    const std::optional<qint64> last = co_await askLastPage(this, text, initial);
    // A dismissed question and a page of zero or less both end here with nothing written.
    if (!self || !last || *last <= 0)
        co_return;
    if (m_model.historyUnreadable) {
        showSectionMessage(kHistoryUnreadable);
        co_return;
    }
    const SongbookRecord record = m_model.allPrintedRecord(*last);
    const bool stored = co_await storeRecord(record);
    if (self)
        self->showSectionMessage(stored ? record.message : kHistoryNotSaved);
}

QCoro::Task<void> SongbookScreen::startOver()
{
    if (!controlsEnabled())
        co_return;
    QPointer<SongbookScreen> self(this);
    const QString title = QStringLiteral("Start over?");
    const QString question = QStringLiteral("Clears the print history. The next print is a full list from page 1.");
    const QString confirm = QStringLiteral("Start over");
    const std::optional<bool> answer = co_await askConfirmation(this, title, question, confirm);
    if (!self || answer != true)
        co_return;
    // Starting over is the operator's way past a history that cannot be read.
    SongbookRecord record = m_model.startOverRecord();
    // The true lets this write pass the unreadable-history check. Once it is stored, storeRecord
    // clears that state, so marking and style changes are saved again. Success shows no message of
    // its own.
    const bool stored = co_await storeRecord(std::move(record), true);
    if (!stored && self)
        self->showSectionMessage(kHistoryNotSaved);
}

void SongbookScreen::setStyle(const SongbookStyle& style)
{
    // The new look shows at once and serves the next build; it is stored
    // with the history when that can be read.
    m_model.setStyle(style);
    refresh();
    if (m_model.historyUnreadable)
        return;
    QPointer<SongbookScreen> self(this);
    // Captures nothing and receives the screen as a parameter, because the coroutine outlives this
    // function and its local lambda.
    auto store = [](QPointer<SongbookScreen> screen) -> QCoro::Task<void> {
        // The change is the identity: the model already holds the new style, so writing its
        // history as it stands is enough.
        std::function<SongbookHistory(const SongbookHistory&)> same = [](const SongbookHistory& history) {
            return history;
        };
        const bool stored = co_await screen->storeDocument(std::move(same), false);
        if (!stored && screen)
            screen->showSectionMessage(kHistoryNotSaved);
    };
    startTask(store(self), QStringLiteral("songbook style save"));
}

void SongbookScreen::resetColours()
{
    // Every style value returns to its default except the icon switch, which keeps the operator's
    // choice. Going through setStyle shows and stores the result like any other style change.
    SongbookStyle style = SongbookStyle::defaults();
    style.showIcon = m_model.style().showIcon;
    setStyle(style);
}

} // namespace melorun
