#pragma once

// The Song Book section: the library's songs by group, what to print and how
// the pages look, then preview, print or save the book as PDF; the print
// history with its reprints, opening an existing PDF, marking a library that
// was printed before the history existed, and starting over.
//
// The screen's controls are in songbook_section_controls.h, its questions in
// songbook_section_dialogs.h; the actions (one flow for the main buttons and
// the history rows) in songbook_section_actions.cpp.

#include <QCoro/QCoroTask>
#include <QDate>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

#include "admin/admin_section_page.h"
#include "admin/sections/songbook_section_controls.h"
#include "songbook/songbook_model.h"

class QLabel;
class QSlider;
class QVBoxLayout;

namespace melorun {

class AdminActionButton;
class AdminStatTile;
class AdminSwitch;
class AdminTextField;

class SongbookScreen : public AdminSectionScreen {
    Q_OBJECT
public:
    // The first load starts once the console shows the screen.
    explicit SongbookScreen(AdminClient& client, QWidget* parent = nullptr, QDate today = QDate::currentDate());

    const SongbookScreenState& model() const { return m_model; }
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }

    // Reads the library, the print history and the product icon and puts
    // them on screen. A library that cannot be read leaves the screen empty;
    // a history that cannot be read is said so, and the songs still show.
    QCoro::Task<void> load();
    // "preview", "print" or "download" of the chosen songs.
    QCoro::Task<void> runAction(QString action);
    // The same three of an earlier batch; nothing is marked.
    QCoro::Task<void> runHistoryAction(PrintHistoryEntry entry, QString action);
    QCoro::Task<void> openExistingPdf();
    QCoro::Task<void> markAllPrinted();
    QCoro::Task<void> startOver();
    void setStyle(const SongbookStyle& style);
    void resetColours();

    // ---- parts the tests reach ----
    SegmentedChoice* groupChoice() const { return m_groupChoice; }
    SegmentedChoice* printChoice() const { return m_printChoice; }
    SegmentedChoice* paperChoice() const { return m_paperChoice; }
    SegmentedChoice* columnsChoice() const { return m_columnsChoice; }
    QSlider* textSizeSlider() const { return m_textSize; }
    AdminTextField* firstPageField() const { return m_firstPage; }
    AdminTextField* headingField() const { return m_heading; }
    AdminTextField* subheadingField() const { return m_subheading; }
    AdminStatTile* statusTile() const { return m_tile; }
    QLabel* summaryLabel() const { return m_summary; }
    // The line that says the print history could not be read.
    QLabel* historyProblemLabel() const { return m_historyProblem; }
    AdminSwitch* iconSwitch() const { return m_iconSwitch; }
    QList<ColorPaletteRow*> paletteRows() const { return m_paletteRows; }

private:
    // One flow for every build: the main actions and the history rows.
    QCoro::Task<void> runBatch(SongbookBatch batch, QString action);
    QCoro::Task<std::optional<QByteArray>> buildPdf(SongbookBatch batch);
    // True when printed / saved; `saved` receives the "Saved to" text.
    QCoro::Task<bool> printBytes(QByteArray bytes, QString name, QString paper, qint64 pages);
    QCoro::Task<bool> saveBytes(QByteArray bytes, QString name, QString* saved);
    // The preview's buttons and the print and download steps.
    QCoro::Task<void> printDocument(SongbookBatch batch, QByteArray bytes);
    QCoro::Task<void> saveDocument(SongbookBatch batch, QByteArray bytes);
    QCoro::Task<void> askMarkPrinted(SongbookBatch batch);
    // Records the batch; the message says what happened to the record.
    QCoro::Task<QString> markPrinted(SongbookBatch batch);
    // Opens the preview and completes when it has closed; its buttons run
    // the actions after closing it.
    QCoro::Task<void> showPreview(QByteArray bytes, qint64 firstPage, std::function<void()> onPrint,
                                  std::function<void()> onSave, bool isSongbook = true);

    // Writes the history with the record and, once stored, shows it. Writes
    // run one at a time. Nothing is written while the stored history could
    // not be read, unless `evenIfUnreadable` (starting over). False when
    // nothing was stored; a failed write has been reported to the operator.
    QCoro::Task<bool> storeRecord(SongbookRecord record, bool evenIfUnreadable = false);
    QCoro::Task<bool> storeDocument(std::function<SongbookHistory(const SongbookHistory&)> change,
                                    bool evenIfUnreadable);

    void applyLoaded(const QVariantList& rows, const std::optional<QString>& historyText, const QByteArray& icon);
    void setBusy(bool busy);
    bool controlsEnabled() const { return !m_loading && !m_busy; }
    void refresh();
    void rebuildHistory();
    void startTask(QCoro::Task<void>&& task, const QString& context);

    SongbookScreenState m_model;
    bool m_loading = true;
    bool m_busy = false;
    bool m_writing = false; // a history write is on its way

    SegmentedChoice* m_groupChoice;
    QLabel* m_historyProblem;
    AdminStatTile* m_tile;
    QLabel* m_tileTitle;
    SegmentedChoice* m_printChoice;
    QLabel* m_summary;
    AdminTextField* m_firstPage;
    SegmentedChoice* m_paperChoice;
    SegmentedChoice* m_columnsChoice;
    QLabel* m_textSizeTitle;
    QSlider* m_textSize;
    QLabel* m_textSizeValue;
    AdminTextField* m_heading;
    AdminTextField* m_subheading;
    AdminSwitch* m_iconSwitch;
    QList<ColorPaletteRow*> m_paletteRows;
    AdminActionButton* m_preview;
    AdminActionButton* m_print;
    AdminActionButton* m_download;
    QWidget* m_historyCard;
    QVBoxLayout* m_historyRows;
    AdminActionButton* m_openExisting;
    AdminActionButton* m_markAll;
    AdminActionButton* m_startOver;

signals:
    // A history write has ended (the next one may start).
    void historyWriteEnded();
};

} // namespace melorun
