#pragma once

// The song book's records, paper sizes, build options and print history, and
// the rules the Song Book screen runs on them (song order, new songs, batch
// labels, page numbering). Nothing here touches a widget or the channel: the
// screen feeds in the "listSongbook" rows and the stored history text, and
// hands the history text it gets back to "setSongbookHistory".

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

namespace melorun {

// One song as printed.
struct SongbookLine {
    QString title;
    QString number; // the song-book number as the library shows it; may be empty
    QString artist;

    friend bool operator==(const SongbookLine&, const SongbookLine&) = default;
};

// Library order: title in lower case, then artist in lower case, each compared
// by character code on the composed (NFC) text, so that a title written with
// a separate accent sorts with its composed twin. True when a comes before b.
bool compareSongbookLines(const SongbookLine& a, const SongbookLine& b);

inline const QString kSongbookKaraoke = QStringLiteral("karaoke");
inline const QString kSongbookMp3 = QStringLiteral("mp3");

// One printed batch of one group.
struct PrintHistoryEntry {
    qint64 id = 0;
    QString label;
    QDateTime date; // local time
    qint64 first = 0;
    qint64 last = 0;
    QStringList keys;

    // The stored entry object, keys in file order.
    QByteArray toJson() const;
    // Throws StateError when a value has the wrong type. An absent label reads
    // as "Batch"; an absent or unreadable date as `now`.
    static PrintHistoryEntry fromJson(const QVariant& value, const QDateTime& now);

    friend bool operator==(const PrintHistoryEntry&, const PrintHistoryEntry&) = default;
};

// A stored date: ISO 8601 date and time; invalid when the text does not parse.
// A time with a zone is turned into local time.
QDateTime parseHistoryDate(const QString& text);
// Local date and time, "T" between, milliseconds, no zone.
QString historyDateText(const QDateTime& date);

// Any subset of the style's fields, for SongbookStyle::copyWith.
struct SongbookStyleChange {
    std::optional<quint32> groupColor = std::nullopt;
    std::optional<quint32> headerFill = std::nullopt;
    std::optional<quint32> headerText = std::nullopt;
    std::optional<quint32> numberFill = std::nullopt;
    std::optional<quint32> stripe = std::nullopt;
    std::optional<quint32> brandColor = std::nullopt;
    std::optional<bool> showIcon = std::nullopt;
};

// Colours (ARGB; the alpha byte has no effect on the page) and icon switch of the printed page.
struct SongbookStyle {
    quint32 groupColor = 0xFF1D4ED8;
    quint32 headerFill = 0xFF1F3A5F;
    quint32 headerText = 0xFFFFFFFF;
    quint32 numberFill = 0xFFDDF0DC;
    quint32 stripe = 0xFFEEF2F7;
    quint32 brandColor = 0xFF111827;
    bool showIcon = true;

    static SongbookStyle defaults() { return {}; }
    SongbookStyle copyWith(const SongbookStyleChange& change) const;

    QByteArray toJson() const;
    // Throws StateError when a colour is not a number or showIcon not a flag.
    static SongbookStyle fromJson(const QVariantMap& object);

    friend bool operator==(const SongbookStyle&, const SongbookStyle&) = default;
};

// Paper sizes in this order. `long_` is the paper named "long".
enum class SongbookPaper { a4, long_, letter };

inline const QList<SongbookPaper> kSongbookPapers{SongbookPaper::a4, SongbookPaper::long_, SongbookPaper::letter};

// "a4", "long", "letter": the paper value sent with "printPdf".
QString paperName(SongbookPaper paper);
// "A4", "Long (8.5 x 13 in)", "Letter".
QString paperLabel(SongbookPaper paper);
// "SongbookPaper." and the name.
QString paperText(SongbookPaper paper);
// Width and height in points.
QSizeF paperSize(SongbookPaper paper);
std::optional<SongbookPaper> paperFromName(const QString& name);

// Everything one PDF build needs besides the song lines.
struct SongbookOptions {
    SongbookPaper paper = SongbookPaper::a4;
    qint64 columns = 2;     // 1 to 3
    double textSize = 7.5;  // 6 to 10 in steps of 0.5
    QString heading = QStringLiteral("Songbook");
    QString subheadingLine;
    qint64 firstPage = 1;
    QString groupTitle = QStringLiteral("KARAOKE");
    SongbookStyle style;
    QByteArray iconBytes; // PNG; empty when the icon could not be read

    double rowHeight() const { return 1.75 * textSize; }
    qint64 rowsPerColumn() const;
    qint64 songsPerPage() const { return rowsPerColumn() * columns; }
    // Pages for n songs; 0 for none.
    qint64 pageCount(qint64 songs) const;
};

using SongbookGroupHistories = QList<QPair<QString, QList<PrintHistoryEntry>>>;

// The stored document: the history of every group, in the order the groups
// were first put there, and the page style.
struct SongbookHistory {
    SongbookGroupHistories groups;
    SongbookStyle style;

    // The group's list; empty when the group is not there.
    QList<PrintHistoryEntry> group(const QString& name) const;
    bool hasGroup(const QString& name) const;
    // Replaces the group's list, adding the group at the end when new.
    void setGroup(const QString& name, const QList<PrintHistoryEntry>& entries);

    // Compact text: {"groups":{...},"style":{...}}.
    QString toJson() const;
    // Reads the stored text (object form, or the older bare array of karaoke
    // entries). Throws StateError on text that is not JSON or a value of the
    // wrong type. Entries without a readable date get `now`.
    static SongbookHistory fromJson(const QString& text, const QDateTime& now = QDateTime::currentDateTime());
};

// What one preview, print or save was started with: group, what to print,
// label and first page are taken when the action starts and serve the build,
// the questions and the history record alike, whatever the operator changes
// while it runs.
struct SongbookBatch {
    QString group;
    bool newSongsOnly = false;
    QString label;             // the label a record gets ("Full list", "Supplement N") or the reprinted entry's
    QList<SongbookLine> lines; // the songs printed, in library order
    SongbookOptions options;
    bool recordable = true;    // false for a reprint of an earlier batch: nothing is marked
    QString saveName;          // the name the saved file is offered under
};

// A change of one group's history, made by the model and applied to it only
// once the document holding it has been stored.
struct SongbookRecord {
    QString group;
    QList<PrintHistoryEntry> entries;
    QString message; // for the operator; empty when none is due
};

// "Songs as of " + English month name + " " + year.
QString defaultSubheading(QDate today);

// The song book's model and its rules. The screen owns one, sets the fields
// that mirror its controls, and calls the operations. Changes of the stored
// document come two ways: the direct operations (markPrinted, markAllPrinted,
// startOver, setStyle) apply at once and hand the whole text to
// `saveDocument`; the record operations (recordFor, allPrintedRecord,
// startOverRecord, then applyRecord) let the screen store a change first and
// show it only once stored.
class SongbookScreenState {
public:
    // --- loaded library and history
    QList<SongbookLine> lines; // every library song, in library order
    QStringList keys;          // parallel to lines
    QStringList groups;        // parallel to lines: "karaoke" or "mp3"
    SongbookHistory history;

    // --- the selected group
    QString group = kSongbookKaraoke;
    QList<SongbookLine> groupLines;
    QStringList groupKeys;
    QList<PrintHistoryEntry> groupHistory;

    // --- the screen's choices
    bool newSongsOnly = false;
    QString firstPageField = QStringLiteral("1");
    QString headingText = QStringLiteral("Songbook");
    QString subheadingText;
    SongbookPaper paper = SongbookPaper::a4;
    qint64 columns = 2;
    double textSize = 7.5;
    QByteArray iconBytes;

    // Receives the whole document text after every direct change (never while
    // the history could not be read).
    std::function<void(const QString&)> saveDocument;

    // Fills the library from the "listSongbook" rows (sorted into library
    // order) and the history from the "getSongbookHistory" text, then selects
    // the karaoke group. Throws StateError when the history cannot be read;
    // the model is then left unchanged.
    void load(const QVariantList& rows, const QString& historyText);
    // Fills the library when the stored history could not be read: no
    // history, the default style, and `historyUnreadable` set, so that nothing
    // but an explicit start over writes the stored document.
    void loadWithoutHistory(const QVariantList& rows);
    bool historyUnreadable = false;

    void selectGroup(const QString& name);
    // The what-to-print choice; resets the first page.
    void setNewSongsOnly(bool on);

    QString groupTitle() const; // "KARAOKE" or "MP3"
    QSet<QString> printedKeys() const;
    QList<SongbookLine> newSongs() const;
    qint64 lastPrintedPage() const;
    QString supplementLabel() const;
    void resetFirstPage();
    qint64 firstPageFromField() const;
    SongbookOptions buildOptions(std::optional<QString> label = std::nullopt,
                                 std::optional<qint64> firstPage = std::nullopt) const;
    static QString documentName(const SongbookOptions& options);

    // The batch of the main actions with the current choices.
    SongbookBatch currentBatch() const;
    // The batch that reprints an earlier entry: its songs still in the
    // library, its label and first page, the current page settings.
    SongbookBatch reprintBatch(const PrintHistoryEntry& entry) const;
    // The songs of a group, in library order, with their keys.
    QList<SongbookLine> linesOf(const QString& group, QStringList* keysOut = nullptr) const;

    // The record of a printed batch: appended to its group's history when it
    // was a new-songs batch, else the group's whole history.
    SongbookRecord recordFor(const SongbookBatch& batch, const QDateTime& now = QDateTime::currentDateTime()) const;
    // The record that marks the selected group printed as one full list of
    // pages 1 to lastPage (> 0).
    SongbookRecord allPrintedRecord(qint64 lastPage, const QDateTime& now = QDateTime::currentDateTime()) const;
    // The record that empties the selected group's history.
    SongbookRecord startOverRecord() const;
    // The document as it is with a record in it.
    SongbookHistory historyWith(const SongbookRecord& record) const;
    // Puts a stored record in the model: the history of its group and, when
    // that group is shown, what to print (new songs once there is history)
    // and the first page.
    void applyRecord(const SongbookRecord& record);

    // Records a printed batch of the selected group with the current
    // choices and saves; returns the message for the operator.
    QString markPrinted(const QList<SongbookLine>& printed, const SongbookOptions& options,
                        const QDateTime& now = QDateTime::currentDateTime());
    // The whole group marked as one full list of pages 1 to lastPage (> 0).
    void markAllPrinted(qint64 lastPage, const QDateTime& now = QDateTime::currentDateTime());
    void startOver();
    void replaceGroupHistory(const QList<PrintHistoryEntry>& entries);

    const SongbookStyle& style() const { return history.style; }
    // Replaces the style (one field, the icon switch or all colours reset) and saves.
    void setStyle(const SongbookStyle& style);

    QString saveHistory() const { return history.toJson(); }

private:
    void save() const;
};

} // namespace melorun
