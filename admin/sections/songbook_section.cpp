/*
 * Builds the songbook screen and keeps its controls and its model in step. The constructor creates
 * the widgets once and calls refresh(); load() then runs from the event loop, fetches the songs
 * and the print history through the client and fills m_model. Most handlers write one value into
 * the model and call refresh(), which copies the model back into the controls, hands the buttons
 * their actions and rebuilds the history rows. Longer work runs as coroutines passed to
 * startTask(), while m_loading and m_busy tell refresh() what to show meanwhile.
 */
#include "admin/sections/songbook_section.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "base/assets.h"
#include "base/detached.h"
#include "base/errors.h"
#include "home/app_fonts.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace melorun {

namespace {

namespace icons {
// These code points lie in Unicode's private use area, so they give a picture only in the icon
// font; drawn with a text font they have no defined look.
constexpr char16_t mic = 0xe029;
constexpr char16_t musicNote = 0xe405;
constexpr char16_t eye = 0xe8f4;
constexpr char16_t print = 0xe8ad;
constexpr char16_t download = 0xf090;
constexpr char16_t folderOpen = 0xe2c8;
constexpr char16_t doneAll = 0xe877;
constexpr char16_t restart = 0xf053;
} // namespace icons

// Written as 0xAARRGGBB. QColor ignores the alpha byte of such a number and makes the colour
// opaque.
const QColor kProblemColour{0xFFB91C1Cu};
// Shared by the banner, the history card and the message after loading, so the three agree in
// wording.
const QString kHistoryUnreadable = QStringLiteral("The print history could not be read.");
// The save dialog of "Download PDF" opens in the kiosk's folder in the
// documents, the folder above its songs and backgrounds.
const QString kDownloadNote = QStringLiteral(
    "Download PDF saves to the Melorun folder in Documents unless you choose another place in the save dialog, and "
    "marks the songs as printed. After Print you are asked to confirm, because the print dialog does not say whether "
    "it really printed.");

// The slider knows only whole positions 0 to 8, which stand for 6.0 to 10.0 pt in half-point
// steps. Position 5 is 6.0 + 5 * 0.5 = 8.5 pt. Both directions of the conversion use these
// constants, so a new range or step is set here alone.
constexpr double kMinTextSize = 6.0;
constexpr double kTextSizeStep = 0.5;
constexpr int kTextSizeSteps = 8;

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool wrap = false)
{
    QLabel* label = adminLabel(text, font, color, parent);
    label->setWordWrap(wrap);
    return label;
}

QString oneDecimal(double v) { return QString::number(v, 'f', 1); }

} // namespace

// ---- screen ----

SongbookScreen::SongbookScreen(AdminClient& client, QWidget* parent, QDate today)
    : AdminSectionScreen(AdminSection::songbook, client, parent)
{
    // Has to come before the fields are built: the sub heading field takes its first text from the
    // model, and refresh() does not write it later.
    m_model.subheadingText = defaultSubheading(today);

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    // Group and status.
    m_groupChoice = new SegmentedChoice({{QString(), icons::mic}, {QString(), icons::musicNote}}, 0, this);
    // Both labels start empty because refresh() writes them together with the song counts.
    m_groupChoice->setObjectName(QStringLiteral("songbookGroup"));
    connect(m_groupChoice, &SegmentedChoice::chosen, this, [this](int i) {
        m_model.selectGroup(i == 1 ? kSongbookMp3 : kSongbookKaraoke);
        refresh();
    });
    col->addWidget(m_groupChoice);

    m_historyProblem = textLabel(kHistoryUnreadable + QStringLiteral(" Nothing is marked as printed until you "
                                                                     "press Start over below."),
                                 uiFont(15, QFont::DemiBold), kProblemColour, this, true);
    m_historyProblem->setObjectName(QStringLiteral("songbookHistoryProblem"));
    // Stays hidden until refresh() finds that loading is over and the history was unreadable, so
    // it does not flash up at the start.
    m_historyProblem->hide();
    col->addWidget(m_historyProblem);

    m_tile = new AdminStatTile(QStringLiteral("Karaoke Song Book"), QStringLiteral("..."),
                               QStringLiteral("Reading the song library..."), adminIcons::menuBook,
                               adminColors::brand, this);
    m_tile->setObjectName(QStringLiteral("songbookStatus"));
    // Looked up by object name among the tile's children. The result is null when no label carries
    // that name, so refresh() tests it before it writes the title of the chosen group.
    m_tileTitle = m_tile->findChild<QLabel*>(QStringLiteral("statTitle"));
    col->addWidget(m_tile);

    // What to print.
    auto* what = new AdminCard(nullptr, 20, this);
    what->contentLayout()->addWidget(
        textLabel(QStringLiteral("What to print"), uiFont(17, QFont::Bold), adminColors::text, what));
    m_printChoice = new SegmentedChoice({{QStringLiteral("Full list (A-Z)")}, {QStringLiteral("New songs only")}}, 0,
                                        what);
    m_printChoice->setObjectName(QStringLiteral("songbookWhat"));
    connect(m_printChoice, &SegmentedChoice::chosen, this, [this](int i) {
        m_model.setNewSongsOnly(i == 1);
        refresh();
    });
    what->contentLayout()->addWidget(m_printChoice);
    m_summary = textLabel(QString(), uiFont(14), adminColors::textMuted, what, true);
    m_summary->setObjectName(QStringLiteral("songbookSummary"));
    what->contentLayout()->addWidget(m_summary);
    m_firstPage = new AdminTextField(QStringLiteral("First page number"), m_model.firstPageField, false, what);
    m_firstPage->setObjectName(QStringLiteral("songbookFirstPage"));
    makePageNumberField(m_firstPage->lineEdit());
    connect(m_firstPage, &AdminTextField::edited, this, [this](const QString& text) {
        // The model keeps the raw text and not a number, so a field that is empty or half typed is
        // held as it is while the user is still editing.
        m_model.firstPageField = text;
        refresh();
    });
    what->contentLayout()->addWidget(m_firstPage);
    what->contentLayout()->addWidget(
        textLabel(QStringLiteral("Continues after the last printed page. Change it if your printed pages differ."),
                  uiFont(13), adminColors::textMuted, what, true));
    col->addWidget(what);

    // Page settings.
    auto* page = new AdminCard(nullptr, 20, this);
    page->contentLayout()->addWidget(
        textLabel(QStringLiteral("Paper size"), uiFont(14, QFont::DemiBold), adminColors::text, page));
    // The options are added in the order of kSongbookPapers, so a button's index is also the index
    // in that list. The handler and refresh() both depend on this. The 0 passed as first selection
    // is provisional, since refresh() sets the model's paper at the end of the constructor.
    QList<SegmentedChoice::Option> papers;
    for (SongbookPaper paper : kSongbookPapers)
        papers.append({paperLabel(paper)});
    m_paperChoice = new SegmentedChoice(papers, 0, page);
    m_paperChoice->setObjectName(QStringLiteral("songbookPaper"));
    connect(m_paperChoice, &SegmentedChoice::chosen, this, [this](int i) {
        // An index outside the list falls back to A4 instead of reading past its end.
        m_model.paper = kSongbookPapers.value(i, SongbookPaper::a4);
        refresh();
    });
    page->contentLayout()->addWidget(m_paperChoice);
    page->contentLayout()->addWidget(
        textLabel(QStringLiteral("Columns per page"), uiFont(14, QFont::DemiBold), adminColors::text, page));
    m_columnsChoice = new SegmentedChoice({{QStringLiteral("1")}, {QStringLiteral("2")}, {QStringLiteral("3")}},
                                          int(m_model.columns - 1), page);
    m_columnsChoice->setObjectName(QStringLiteral("songbookColumns"));
    connect(m_columnsChoice, &SegmentedChoice::chosen, this, [this](int i) {
        // Buttons count from 0 and columns from 1: the third button has index 2 and means 3
        // columns. The selection is therefore set with columns - 1, here and in refresh().
        m_model.columns = i + 1;
        refresh();
    });
    page->contentLayout()->addWidget(m_columnsChoice);
    m_textSizeTitle = textLabel(QString(), uiFont(14, QFont::DemiBold), adminColors::text, page);
    page->contentLayout()->addWidget(m_textSizeTitle);
    auto* sizeRow = new QHBoxLayout;
    m_textSize = new AdminSlider(Qt::Horizontal, page);
    m_textSize->setObjectName(QStringLiteral("songbookTextSize"));
    m_textSize->setRange(0, kTextSizeSteps);
    m_textSize->setPageStep(1);
    // Done before valueChanged is connected. The handler calls refresh(), which writes to widgets
    // such as the icon switch and the history rows that do not exist at this point. Rounding
    // rather than cutting off keeps a quotient like 4.9999 from landing one step too low.
    m_textSize->setValue(int(std::lround((m_model.textSize - kMinTextSize) / kTextSizeStep)));
    connect(m_textSize, &QSlider::valueChanged, this, [this](int v) {
        m_model.textSize = kMinTextSize + v * kTextSizeStep;
        refresh();
    });
    sizeRow->addWidget(m_textSize, 1);
    m_textSizeValue = textLabel(QString(), uiFont(14, QFont::DemiBold), adminColors::brand, page);
    m_textSizeValue->setMinimumWidth(40);
    m_textSizeValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizeRow->addWidget(m_textSizeValue);
    page->contentLayout()->addLayout(sizeRow);
    auto* texts = new QHBoxLayout;
    texts->setSpacing(16);
    m_heading = new AdminTextField(QStringLiteral("Heading"), m_model.headingText, false, page);
    m_heading->setObjectName(QStringLiteral("songbookHeading"));
    // The two heading handlers leave out refresh(), because neither text is among the things it
    // writes. A value that other controls depend on needs the call, as in the handlers above.
    connect(m_heading, &AdminTextField::edited, this, [this](const QString& t) { m_model.headingText = t; });
    m_subheading = new AdminTextField(QStringLiteral("Sub heading"), m_model.subheadingText, false, page);
    m_subheading->setObjectName(QStringLiteral("songbookSubheading"));
    connect(m_subheading, &AdminTextField::edited, this, [this](const QString& t) { m_model.subheadingText = t; });
    texts->addWidget(m_heading, 1);
    texts->addWidget(m_subheading, 1);
    page->contentLayout()->addLayout(texts);
    col->addWidget(page);

    // Page template.
    auto* look = new AdminCard(nullptr, 20, this);
    look->contentLayout()->addWidget(
        textLabel(QStringLiteral("Page template"), uiFont(17, QFont::Bold), adminColors::text, look));
    look->contentLayout()->addWidget(textLabel(
        QStringLiteral("The header shows the Melorun icon and name at the left and the group name in the middle."),
        uiFont(13), adminColors::textMuted, look, true));
    auto* iconRow = new QHBoxLayout;
    iconRow->addWidget(
        textLabel(QStringLiteral("Show Melorun icon"), uiFont(15, QFont::DemiBold), adminColors::text, look), 1);
    m_iconSwitch = new AdminSwitch(m_model.style().showIcon, look);
    m_iconSwitch->setObjectName(QStringLiteral("songbookShowIcon"));
    connect(m_iconSwitch, &AdminSwitch::toggled, this, [this](bool on) {
        // A change carries just the fields that are to differ. Here it is the icon flag; the
        // colour fields, which are optionals, stay empty.
        SongbookStyleChange change;
        change.showIcon = on;
        setStyle(m_model.style().copyWith(change));
    });
    iconRow->addWidget(m_iconSwitch);
    look->contentLayout()->addLayout(iconRow);

    // Ties one palette row to its colour in two places: "value" points to the member of the style
    // that is read for the current colour, "field" to the optional in the change that a pick
    // fills. With these member pointers one loop can build every row, without a handler written
    // out for each colour.
    struct Binding {
        QString label;
        const QList<quint32>* palette;
        std::optional<quint32> SongbookStyleChange::*field;
        quint32 SongbookStyle::*value;
    };
    // The order matters outside this function too. refresh() fills the rows by position from an
    // array that lists the colours in the same order, and it rewrites the label of row 0 as the
    // group name. A row added or moved here needs the same edit there.
    const QList<Binding> bindings{
        {QStringLiteral("Group name"), &kSongbookPaletteA, &SongbookStyleChange::groupColor,
         &SongbookStyle::groupColor},
        {QStringLiteral("MELORUN text"), &kSongbookPaletteA, &SongbookStyleChange::brandColor,
         &SongbookStyle::brandColor},
        {QStringLiteral("Column header"), &kSongbookPaletteA, &SongbookStyleChange::headerFill,
         &SongbookStyle::headerFill},
        {QStringLiteral("Column header text"), &kSongbookPaletteB, &SongbookStyleChange::headerText,
         &SongbookStyle::headerText},
        {QStringLiteral("Number column"), &kSongbookPaletteC, &SongbookStyleChange::numberFill,
         &SongbookStyle::numberFill},
        {QStringLiteral("Row stripe"), &kSongbookPaletteC, &SongbookStyleChange::stripe, &SongbookStyle::stripe},
    };
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(16);
    for (int i = 0; i < bindings.size(); ++i) {
        // Copied because the handler below outlives the local list: it captures this copy by value
        // and uses it whenever a colour is picked. The palette pointer inside stays good, since it
        // points to a list defined outside the constructor.
        const Binding b = bindings[i];
        auto* row = new ColorPaletteRow(b.label, *b.palette, m_model.style().*b.value, look);
        row->setObjectName(QStringLiteral("songbookColour%1").arg(i));
        connect(row, &ColorPaletteRow::chosen, this, [this, b](quint32 argb) {
            SongbookStyleChange change;
            change.*b.field = argb;
            setStyle(m_model.style().copyWith(change));
        });
        // Fills two columns from left to right: index 3 goes to row 1, column 1. Aligned to the
        // top, a row keeps its place when its neighbour is taller.
        grid->addWidget(row, i / 2, i % 2, Qt::AlignTop);
        m_paletteRows.append(row);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    look->contentLayout()->addLayout(grid);
    auto* reset = new QPushButton(QStringLiteral("Reset colours"), look);
    reset->setObjectName(QStringLiteral("songbookResetColours"));
    reset->setFont(uiFont(15, QFont::DemiBold));
    reset->setCursor(Qt::PointingHandCursor);
    reset->setMinimumHeight(40);
    reset->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: #2563eb; border: none; padding: 0 8px; }"));
    connect(reset, &QPushButton::clicked, this, [this] { resetColours(); });
    auto* resetRow = new QHBoxLayout;
    resetRow->addWidget(reset);
    resetRow->addStretch(1);
    look->contentLayout()->addLayout(resetRow);
    col->addWidget(look);

    // Main actions.
    m_preview = new AdminActionButton(QStringLiteral("Preview"), {}, icons::eye, false, this);
    // The action buttons get what they do from refresh() and not here, because it depends on
    // whether the controls are enabled at that moment.
    m_preview->setObjectName(QStringLiteral("songbookPreview"));
    col->addWidget(m_preview);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    m_print = new AdminActionButton(QStringLiteral("Print"), {}, icons::print, true, this);
    m_print->setObjectName(QStringLiteral("songbookPrint"));
    m_download = new AdminActionButton(QStringLiteral("Download PDF"), {}, icons::download, true, this);
    m_download->setObjectName(QStringLiteral("songbookDownload"));
    pair->addWidget(m_print, 1);
    pair->addWidget(m_download, 1);
    col->addLayout(pair);
    col->addWidget(textLabel(
        kDownloadNote,
        uiFont(13), adminColors::textMuted, this, true));

    // History.
    auto* history = new AdminCard(nullptr, 20, this);
    history->setObjectName(QStringLiteral("songbookHistory"));
    history->contentLayout()->addWidget(
        textLabel(QStringLiteral("Print history"), uiFont(17, QFont::Bold), adminColors::text, history));
    // Kept as the parent for the rows that rebuildHistory() creates later.
    m_historyCard = history;
    m_historyRows = new QVBoxLayout;
    m_historyRows->setSpacing(10);
    history->contentLayout()->addLayout(m_historyRows);
    col->addWidget(history);

    m_openExisting = new AdminActionButton(QStringLiteral("Open existing PDF"), {}, icons::folderOpen, true, this);
    m_openExisting->setObjectName(QStringLiteral("songbookOpenExisting"));
    col->addWidget(m_openExisting);
    m_markAll =
        new AdminActionButton(QStringLiteral("Mark all current songs as printed"), {}, icons::doneAll, true, this);
    m_markAll->setObjectName(QStringLiteral("songbookMarkAll"));
    col->addWidget(m_markAll);
    m_startOver = new AdminActionButton(QStringLiteral("Start over (clear history)"), {}, icons::restart, true, this);
    m_startOver->setObjectName(QStringLiteral("songbookStartOver"));
    col->addWidget(m_startOver);

    // Comes after the last widget is built, as refresh() writes to widgets from every part of the
    // screen and checks only the tile title for null.
    refresh();
    // The first load starts once the console shows this screen.
    QTimer::singleShot(0, this, [this] { startTask(load(), QStringLiteral("songbook load")); });
}

void SongbookScreen::startTask(QCoro::Task<void>&& task, const QString& context)
{
    // A signal handler cannot wait for a coroutine, so the task is moved into detached() with a
    // text that names it, and the caller goes on at once. A result or an error therefore does not
    // come back to the place that started the task.
    detached(std::move(task), context);
}

void SongbookScreen::setBusy(bool busy)
{
    // The flag is set first because refresh() reads it. That refresh also replaces the history
    // rows, so a pointer to one of their widgets must not be kept across this call.
    m_busy = busy;
    refresh();
}

// ---- loading ----

QCoro::Task<void> SongbookScreen::load()
{
    // The section may be destroyed while a reply is awaited. The guard notices that, and nothing
    // of the object is touched between the first wait and the check of "self". The client is
    // fetched beforehand for the same reason: the second request must not call a member of a
    // section that is gone.
    QPointer<SongbookScreen> self(this);
    AdminClient* channel = &client();
    QVariantList rows;
    std::optional<QString> historyText;
    bool listed = false;
    try {
        const QList<QVariantMap> maps = co_await channel->listSongbook();
        for (const QVariantMap& m : maps)
            rows.append(m);
        // Set between the two requests, so it tells the failures apart. When the history request
        // throws, the rows are already collected and "listed" is true; when the song list throws,
        // it is false and the history is not asked for.
        listed = true;
        historyText = co_await channel->getSongbookHistory();
    } catch (...) {
        // Without the library the screen stays empty, without a message; a
        // history that cannot be read ("HISTORY_UNREADABLE" or any other
        // failure) still lets the songs show.
    }
    // A file that cannot be opened leaves the bytes empty, and loading goes on with that.
    QByteArray icon;
    QFile file(appAssetPath(QStringLiteral("assets/images/melorun_icon.png")));
    if (file.open(QIODevice::ReadOnly))
        icon = file.readAll();
    // First use of the object after the waits. When it is gone or another section is shown, the
    // replies are dropped and the model stays as it was.
    if (!self || !self->isShownSection())
        co_return;
    if (listed)
        applyLoaded(rows, historyText, icon);
    // Cleared even when the song list failed, otherwise the tile would go on saying that the
    // library is being read. It has to come before refresh(), which chooses the tile's text by it.
    m_loading = false;
    refresh();
    if (m_model.historyUnreadable && listed)
        showSectionMessage(kHistoryUnreadable);
}

void SongbookScreen::applyLoaded(const QVariantList& rows, const std::optional<QString>& historyText,
                                 const QByteArray& icon)
{
    m_model.iconBytes = icon;
    // A history that arrived as an empty text is still a value and goes to load(). Only a missing
    // one, or a text that makes load() throw, reaches loadWithoutHistory() below; the return after
    // a successful load keeps the two from both running.
    if (historyText) {
        try {
            m_model.load(rows, *historyText);
            return;
        } catch (...) {
            // A text the model cannot read is as unreadable as a file the
            // controller could not read.
        }
    }
    m_model.loadWithoutHistory(rows);
}

// ---- drawing ----

void SongbookScreen::refresh()
{
    // Writes the whole state each time, so a handler need not know which other controls its value
    // affects. It often runs inside the signal of a control it is about to set, which is why
    // several writes below are guarded against setting off that signal again.
    const bool enabled = controlsEnabled();
    const bool mp3 = m_model.group == kSongbookMp3;

    m_groupChoice->setLabel(0, QStringLiteral("Karaoke (%1)").arg(m_model.groups.count(kSongbookKaraoke)));
    m_groupChoice->setLabel(1, QStringLiteral("MP3 (%1)").arg(m_model.groups.count(kSongbookMp3)));
    m_groupChoice->setSelected(mp3 ? 1 : 0);
    m_groupChoice->setEnabled(enabled);

    if (m_tileTitle)
        m_tileTitle->setText((mp3 ? QStringLiteral("MP3 Song Book") : QStringLiteral("Karaoke Song Book")).toUpper());
    // Computed once per pass and used twice, for the tile's subtitle and for the count of the
    // print summary.
    const QList<SongbookLine> fresh = m_model.newSongs();
    if (m_loading) {
        m_tile->setValue(QStringLiteral("..."));
        m_tile->subtitleLabel()->setText(QStringLiteral("Reading the song library..."));
    } else {
        m_tile->setValue(QString::number(m_model.groupLines.size()));
        // The unreadable case is tested before the empty history. Otherwise the tile could claim
        // that nothing was printed yet, which is not known when the history could not be read.
        m_tile->subtitleLabel()->setText(m_model.historyUnreadable ? QStringLiteral("Sorted A-Z.")
                                         : m_model.groupHistory.isEmpty()
                                             ? QStringLiteral("Nothing printed yet. Sorted A-Z.")
                                             : QStringLiteral("%1 new since the last print. Printed up to page %2.")
                                                   .arg(fresh.size())
                                                   .arg(m_model.lastPrintedPage()));
    }

    m_printChoice->setSelected(m_model.newSongsOnly ? 1 : 0);
    const qint64 count = m_model.newSongsOnly ? fresh.size() : m_model.groupLines.size();
    // No songs means 0 pages, decided here so that pageCount() is not asked about an empty list.
    const qint64 pages = count == 0 ? 0 : m_model.buildOptions().pageCount(count);
    m_summary->setText(
        m_model.newSongsOnly
            ? QStringLiteral("%1 song(s) not printed yet, A-Z, about %2 page(s).").arg(count).arg(pages)
            : QStringLiteral("%1 song(s), about %2 page(s). Printing a full list starts a new main book.")
                  .arg(count)
                  .arg(pages));
    // While the user types, the field already equals the model and is left alone. Setting the text
    // regardless would send the cursor to the end after each key, for instance when a digit is put
    // into the middle of "120".
    if (m_firstPage->text() != m_model.firstPageField)
        m_firstPage->lineEdit()->setText(m_model.firstPageField);

    m_paperChoice->setSelected(int(kSongbookPapers.indexOf(m_model.paper)));
    m_columnsChoice->setSelected(int(m_model.columns - 1));
    m_textSizeTitle->setText(QStringLiteral("Text size %1 pt").arg(oneDecimal(m_model.textSize)));
    m_textSizeValue->setText(oneDecimal(m_model.textSize));
    {
        // Without the blocker a moved slider would call its handler, which writes the model and
        // calls refresh() again. It would also round the model: a size of 7.2 gives position 2,
        // and the handler would store 7.0.
        const QSignalBlocker quiet(m_textSize);
        m_textSize->setValue(int(std::lround((m_model.textSize - kMinTextSize) / kTextSizeStep)));
    }

    const SongbookStyle& style = m_model.style();
    {
        // The toggled handler treats a change as the user's choice and calls setStyle(), so a
        // switch that merely follows the model has to stay silent.
        const QSignalBlocker quiet(m_iconSwitch);
        m_iconSwitch->setChecked(style.showIcon);
    }
    // Same order as the bindings in the constructor, because row i takes colour i. The array must
    // hold at least as many entries as there are rows.
    const quint32 colours[] = {style.groupColor, style.brandColor, style.headerFill,
                               style.headerText, style.numberFill, style.stripe};
    for (int i = 0; i < m_paletteRows.size(); ++i)
        m_paletteRows[i]->setCurrent(colours[i]);
    m_paletteRows[0]->setLabel(QStringLiteral("Group name (%1)").arg(m_model.groupTitle()));

    const auto bind = [enabled](AdminActionButton* button, std::function<void()> action) {
        // "enabled" is the value from the start of this pass, and a button keeps the action given
        // here until the next one. Whatever changes the outcome of controlsEnabled() has to be
        // followed by refresh(), as setBusy() does.
        button->setOnPress(enabled ? std::move(action) : std::function<void()>());
    };
    m_preview->setBusy(m_busy);
    // Preview does not go through bind: its action depends on loading alone, and the busy state is
    // passed to the button by setBusy() just before.
    m_preview->setOnPress(m_loading ? std::function<void()>() : [this] {
        startTask(runAction(QStringLiteral("preview")), QStringLiteral("songbook preview"));
    });
    bind(m_print, [this] { startTask(runAction(QStringLiteral("print")), QStringLiteral("songbook print")); });
    bind(m_download,
         [this] { startTask(runAction(QStringLiteral("download")), QStringLiteral("songbook download")); });
    bind(m_openExisting, [this] { startTask(openExistingPdf(), QStringLiteral("songbook open")); });
    // Marking the library would write over a history that could not be read.
    if (m_model.groupLines.isEmpty() || m_model.historyUnreadable)
        m_markAll->setOnPress({});
    else
        bind(m_markAll, [this] { startTask(markAllPrinted(), QStringLiteral("songbook mark all")); });
    bind(m_startOver, [this] { startTask(startOver(), QStringLiteral("songbook start over")); });
    // Starting over is also the way out of a history that cannot be read.
    m_startOver->setVisible(!m_model.groupHistory.isEmpty() || m_model.historyUnreadable);
    m_historyProblem->setVisible(!m_loading && m_model.historyUnreadable);

    // The rows are made anew on every pass, even for a slider step, so they hold no state of their
    // own and their buttons take the current enabled state.
    rebuildHistory();
}

void SongbookScreen::rebuildHistory()
{
    // The old rows go later: one of their buttons may be the one being pressed.
    while (QLayoutItem* item = m_historyRows->takeAt(0)) {
        // Hidden at once because deleteLater() waits for the event loop, and until then the old
        // row would be drawn together with the new ones. The widget belongs to its parent and not
        // to the layout item, so deleting the item below does not delete it.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (m_model.groupHistory.isEmpty()) {
        auto* none = m_model.historyUnreadable
                         ? textLabel(kHistoryUnreadable, uiFont(14), kProblemColour, m_historyCard, true)
                         : textLabel(QStringLiteral("Nothing marked as printed yet."), uiFont(14),
                                     adminColors::textMuted, m_historyCard);
        m_historyRows->addWidget(none);
        // A child made after its parent is on screen starts out hidden. Showing it here puts it up
        // in the same pass that hid the old rows.
        none->show();
        return;
    }
    const bool enabled = controlsEnabled();
    // "action" is the word handed to runHistoryAction(), while the tip is only shown. The words
    // match the ones the main buttons pass to runAction(), apart from case in none of them.
    struct Action {
        char16_t icon;
        const char* tip;
        const char* action;
    };
    static const Action actions[] = {{icons::eye, "Preview again", "preview"},
                                     {icons::print, "Print again", "print"},
                                     {icons::download, "Download again", "download"}};
    for (const PrintHistoryEntry& entry : m_model.groupHistory) {
        auto* row = new QWidget(m_historyCard);
        row->setObjectName(QStringLiteral("historyEntry"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(textLabel(entry.label, uiFont(15, QFont::DemiBold), adminColors::text, row));
        texts->addWidget(textLabel(QStringLiteral("%1 songs - pages %2-%3 - %4")
                                       .arg(entry.keys.size())
                                       .arg(entry.first)
                                       .arg(entry.last)
                                       .arg(entry.date.date().toString(QStringLiteral("yyyy-MM-dd"))),
                                   uiFont(13), adminColors::textMuted, row));
        line->addLayout(texts, 1);
        for (const Action& a : actions) {
            auto* b = new QToolButton(row);
            b->setText(iconText(a.icon));
            b->setToolTip(QString::fromLatin1(a.tip));
            b->setFont(iconFont(24));
            b->setAutoRaise(true);
            b->setFixedSize(48, 48);
            b->setCursor(Qt::PointingHandCursor);
            b->setStyleSheet(QStringLiteral("QToolButton { color: #2563eb; border: none; border-radius: 24px; }"
                                            "QToolButton:disabled { color: #cbd5e1; }"
                                            "QToolButton:pressed { background: #e8effe; }"));
            b->setEnabled(enabled);
            const QString action = QString::fromLatin1(a.action);
            // The entry is captured by value. A reference would point into the model's history,
            // which can be replaced between drawing the row and the press, and the loop variable
            // itself is gone by then.
            connect(b, &QToolButton::clicked, this, [this, entry, action] {
                startTask(runHistoryAction(entry, action), QStringLiteral("songbook reprint"));
            });
            line->addWidget(b);
        }
        m_historyRows->addWidget(row);
        row->show();
    }
}

} // namespace melorun
