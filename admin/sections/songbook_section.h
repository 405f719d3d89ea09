#pragma once

// The Song Book section: the library's songs by group, what to print and how
// the pages look, then preview, print or save the book as PDF; the print
// history with its reprints, opening an existing PDF, marking a library that
// was printed before the history existed, and starting over.

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

#include "admin/admin_section_page.h"
#include "songbook/songbook_model.h"

class QLabel;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace melorun {

class AdminActionButton;
class AdminStatTile;
class AdminSwitch;
class AdminTextField;

// The colour choices of the page template (ARGB).
extern const QList<quint32> kSongbookPaletteA;
extern const QList<quint32> kSongbookPaletteB;
extern const QList<quint32> kSongbookPaletteC;

// One round colour choice of a palette row.
class ColorCircle : public QAbstractButton {
    Q_OBJECT
public:
    ColorCircle(quint32 argb, QWidget* parent = nullptr);
    quint32 argb() const { return m_argb; }
    void setRinged(bool ringed);
    bool isRinged() const { return m_ringed; }
    QSize sizeHint() const override { return QSize(30, 30); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    quint32 m_argb;
    bool m_ringed = false;
};

// A label and the palette's colours as circles, wrapped; the circle of the
// current colour is ringed (none when the colour is in no palette).
class ColorPaletteRow : public QWidget {
    Q_OBJECT
public:
    ColorPaletteRow(const QString& label, const QList<quint32>& palette, quint32 current, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    QString label() const;
    void setCurrent(quint32 argb);
    QList<ColorCircle*> circles() const { return m_circles; }
    // The index of the ringed circle, or -1.
    int ringedIndex() const;

signals:
    void chosen(quint32 argb);

private:
    QLabel* m_label;
    QList<ColorCircle*> m_circles;
};

// A single-choice strip of segments, each a label with an optional icon.
class SegmentedChoice : public QWidget {
    Q_OBJECT
public:
    struct Option {
        QString label;
        char16_t icon = 0;
    };
    SegmentedChoice(const QList<Option>& options, int selected, QWidget* parent = nullptr);
    int selected() const { return m_selected; }
    void setSelected(int index);
    void setLabel(int index, const QString& label);
    QAbstractButton* segment(int index) const { return m_segments.value(index); }
    int count() const { return int(m_segments.size()); }

signals:
    // A segment other than the selected one was tapped; it is selected now.
    void chosen(int index);

private:
    QList<QAbstractButton*> m_segments;
    int m_selected;
};

class SongbookScreen : public AdminSectionScreen {
    Q_OBJECT
public:
    // The first load starts once the console shows the screen.
    explicit SongbookScreen(AdminClient& client, QWidget* parent = nullptr, QDate today = QDate::currentDate());

    const SongbookScreenState& model() const { return m_model; }
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }

    // Reads the library, the print history and the product icon and puts
    // them on screen; a failed read leaves the screen empty.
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
    AdminSwitch* iconSwitch() const { return m_iconSwitch; }
    QList<ColorPaletteRow*> paletteRows() const { return m_paletteRows; }

private:
    struct ActionDocument {
        QByteArray bytes;
        QList<SongbookLine> lines;
        SongbookOptions options;
    };

    QCoro::Task<std::optional<QByteArray>> buildPdf(QList<SongbookLine> lines, SongbookOptions options);
    QCoro::Task<bool> printBytes(QByteArray bytes, QString name, QString paper, qint64 pages);
    QCoro::Task<bool> saveBytes(QByteArray bytes, QString name);
    QCoro::Task<void> askMarkPrinted(QList<SongbookLine> lines, SongbookOptions options);
    void markPrinted(const QList<SongbookLine>& lines, const SongbookOptions& options);
    // Opens the preview and completes when it has closed; its buttons run
    // the actions after closing it.
    QCoro::Task<void> showPreview(QByteArray bytes, qint64 firstPage, std::function<void()> onPrint,
                                  std::function<void()> onSave, bool isSongbook = true);
    // The actions the preview's buttons start.
    QCoro::Task<void> printAndAsk(ActionDocument document);
    QCoro::Task<void> saveAndMark(ActionDocument document);
    QCoro::Task<void> reprint(QByteArray bytes, QString name, QString paper, qint64 pages);
    QCoro::Task<void> resave(QByteArray bytes, QString name);

    void applyLoaded(const QVariantList& rows, const QString& historyText, const QByteArray& icon);
    void setBusy(bool busy);
    bool controlsEnabled() const { return !m_loading && !m_busy; }
    void refresh();
    void rebuildHistory();
    void startTask(QCoro::Task<void>&& task, const QString& context);

    SongbookScreenState m_model;
    bool m_loading = true;
    bool m_busy = false;

    SegmentedChoice* m_groupChoice;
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
};

} // namespace melorun
