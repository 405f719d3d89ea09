/*
 * Decides how many songs one insert needs and may hold, and builds the panel that collects them.
 * Either the best match of the typed number or the tapped search results become the list of
 * selectedSongs, which feeds both the display and the insert. The typed number and the mode choice
 * live in the screen, while the tapped ids live here. Signals from the client and the screen end
 * in refresh, which rewrites the widgets from that state; a new song list first goes through
 * songsChanged, which drops ids that are no longer listed.
 */
#include "home/select_song_panel.h"

#include "base/detached.h"
#include "home/app_fonts.h"
#include "home/home_client.h"
#include "home/home_screen_state.h"
#include "home/home_theme.h"
#include "home/icons.h"
#include "home/song_keypad.h"
#include "home/song_search_body.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace melorun {

// ---- selection rules ----

qint64 SelectionRules::requiredCount() const
{
    if (creditsOnHand())
        return 1;
    // Zero or a negative count from the state becomes 1, so an empty selection can never be
    // inserted.
    return requiredSongCount > 0 ? requiredSongCount : 1;
}

qint64 SelectionRules::selectionLimit() const
{
    // With 4 credits up to 4 songs may be picked. Without credits the limit equals the required
    // count, so a coin for 3 songs takes exactly 3; free play gives 1.
    return coinOperated && availableCredits > 0 ? availableCredits : requiredCount();
}

bool SelectionRules::canInsert(qint64 selected) const
{
    // With credits on hand one song is enough and the rest of the credits may stay unused. Without
    // them the full count has to be reached.
    return creditsOnHand() ? selected > 0 : selected >= requiredCount();
}

QString SelectionRules::insertLabel(qint64 selected) const
{
    if (!coinOperated)
        return QStringLiteral("ADD SONG");
    if (availableCredits > 0)
        return QStringLiteral("INSERT / USE CREDIT");
    // With 3 songs required and 1 selected this is 2, giving "SELECT 2 MORE"; at 3 it is 0 and the
    // label turns to "INSERT".
    const qint64 remaining = requiredCount() - selected;
    return remaining < 1 ? QStringLiteral("INSERT") : QStringLiteral("SELECT %1 MORE").arg(remaining);
}

QString SelectionRules::statusText(qint64 selected) const
{
    if (creditsOnHand()) {
        // Inside this branch, no credits can only mean free play, because coin operation gets here
        // only with credits.
        if (availableCredits < 1)
            return QStringLiteral("Select a song, then tap INSERT.");
        if (!coinOperated)
            return QStringLiteral("Ready to queue.");
        return QStringLiteral("Available credits: %1. Selected %2 / %3.")
            .arg(availableCredits)
            .arg(selected)
            .arg(selectionLimit());
    }
    // Coin operation without credits: the count is worked out as in insertLabel, so the status
    // line and the button change over at the same selection.
    const qint64 remaining = requiredCount() - selected;
    if (remaining > 0)
        return QStringLiteral("Select %1 more song(s) before insert coin.").arg(remaining);
    return QStringLiteral("Selected %1 / %2. Ready to insert coin.").arg(selected).arg(requiredCount());
}

// ---- panel ----

namespace {

// One line of text, cut with an ellipsis when it does not fit.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A width of 0 lets the layout make the label narrower than its text; otherwise a long title
    // would hold the whole column wide.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    // Replaces QLabel's own painting, so just the text is drawn, in the palette's WindowText
    // colour. text() keeps the full string, and the cut is made afresh for the current width at
    // each paint.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(contentsRect(), int(alignment()),
                   fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};
// In portrait the number body keeps a comfortable width for the thumb.
constexpr int kPortraitBodyWidth = 520;

QString headerStyle()
{
    const HomeTheme& t = homeTheme();
    // The [active="true"] rule matches a dynamic property that refresh sets on the mode button. %4
    // stands in two places, and one argument fills both.
    return QStringLiteral(
               "QToolButton#selectModeButton { color: %1; background: transparent; border: none; border-radius: 22px; }"
               "QToolButton#selectModeButton[active=\"true\"] { color: %2; background: %3; }"
               "QToolButton#selectModeButton:pressed { background: %4; }"
               "QPushButton#selectCloseButton { color: %5; background: transparent; border: none;"
               " border-radius: 20px; padding: 8px 14px; }"
               "QPushButton#selectCloseButton:pressed { background: %4; }")
        .arg(cssColor(t.onSurfaceVariant), cssColor(t.onPrimaryContainer), cssColor(t.primaryContainer),
             cssColor(QColor::fromRgba(0x33FFFFFFu)), cssColor(t.primary));
}

QString insertStyle()
{
    const HomeTheme& t = homeTheme();
    QColor disabledFill = t.onSurface;
    disabledFill.setAlphaF(0.12f);
    QColor disabledText = t.onSurface;
    disabledText.setAlphaF(0.38f);
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 26px; }"
                          "QPushButton:pressed { background: %3; }"
                          "QPushButton:disabled { background: %4; color: %5; }")
        .arg(cssColor(t.primary), cssColor(t.onPrimary), cssColor(t.primary.lighter(115)), cssColor(disabledFill),
             cssColor(disabledText));
}

} // namespace

// Holds references to the screen and its client, so both have to outlive the panel.
SelectSongPanel::SelectSongPanel(HomeScreenState& screen, bool portrait, QWidget* parent)
    : PanelSurface(portrait, parent), m_screen(screen), m_client(screen.client())
{
    setObjectName(QStringLiteral("selectSongPanel"));
    applyHomeTheme(this);
    const HomeTheme& t = homeTheme();

    // Header.
    auto* title = new QLabel(QStringLiteral("Select Song"), this);
    title->setObjectName(QStringLiteral("selectTitle"));
    title->setFont(uiFont(21, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(t.onSurface)));

    m_modeButton = new QToolButton(this);
    m_modeButton->setObjectName(QStringLiteral("selectModeButton"));
    m_modeButton->setText(icons::text(icons::dialpad));
    m_modeButton->setFont(iconFont(26));
    m_modeButton->setToolTip(QStringLiteral("Songbook remote"));
    m_modeButton->setFixedSize(44, 44);
    m_modeButton->setFocusPolicy(Qt::NoFocus);
    // Flips the mode as shown, not the stored choice. The two can differ when the state forces a
    // mode, but refresh hides the button then.
    connect(m_modeButton, &QToolButton::clicked, this, [this] { m_screen.setNumberMode(!numberMode()); });

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("selectCloseButton"));
    close->setFont(uiFont(16, QFont::DemiBold));
    close->setFocusPolicy(Qt::NoFocus);
    // Needs this->portrait(), since the plain name is the constructor's parameter, which the
    // lambda does not capture.
    connect(close, &QPushButton::clicked, this, [this] { m_screen.closeSelect(this->portrait()); });

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(m_modeButton);
    header->addWidget(close);

    // Bodies.
    buildNumberBody();
    m_searchBody = new SongSearchBody(m_client, this);
    connect(m_searchBody, &SongSearchBody::songTapped, this, &SelectSongPanel::toggleSelection);
    m_body = new QStackedWidget(this);
    m_body->addWidget(m_numberBody);
    m_body->addWidget(m_searchBody);

    // Status and insert.
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("selectStatus"));
    m_status->setTextFormat(Qt::PlainText); // names songs, which come from outside
    m_status->setFont(uiFont(14, QFont::Medium));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(t.onSurfaceVariant)));

    m_insert = new QPushButton(this);
    m_insert->setObjectName(QStringLiteral("selectInsertButton"));
    m_insert->setFont(uiFont(17, QFont::Bold));
    m_insert->setMinimumHeight(52);
    m_insert->setFocusPolicy(Qt::NoFocus);
    m_insert->setStyleSheet(insertStyle());
    connect(m_insert, &QPushButton::clicked, this, &SelectSongPanel::insertSelection);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 12, 18, 18);
    column->setSpacing(10);
    column->addLayout(header);
    column->addWidget(m_body, 1);
    column->addWidget(m_status);
    column->addWidget(m_insert);

    setStyleSheet(headerStyle());

    connect(&m_client, &HomeClient::stateChanged, this, &SelectSongPanel::refresh);
    connect(&m_client, &HomeClient::songsChanged, this, &SelectSongPanel::songsChanged);
    connect(&m_screen, &HomeScreenState::changed, this, &SelectSongPanel::refresh);
    // Comes last because it runs refresh, which touches the widgets of both bodies, the status
    // line and the button. This gives the panel its first contents.
    songsChanged();
}

void SelectSongPanel::buildNumberBody()
{
    const HomeTheme& t = homeTheme();

    // The number box: what is typed, and the song it selects.
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("numberBox"));
    box->setStyleSheet(QStringLiteral("QFrame#numberBox { background: %1; border-radius: 18px; }")
                           .arg(cssColor(t.surfaceContainerHigh)));
    m_boxNumber = new QLabel(box);
    m_boxNumber->setObjectName(QStringLiteral("numberBoxNumber"));
    QFont numberFont = uiFont(44, QFont::Bold);
    numberFont.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    m_boxNumber->setFont(numberFont);
    m_boxNumber->setAlignment(Qt::AlignCenter);
    m_boxNumber->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(t.onSurface)));
    m_boxMatch = new ElidedLabel(box);
    m_boxMatch->setObjectName(QStringLiteral("numberBoxMatch"));
    // QLabel still measures the text for the height, so a title that looks like markup must not be
    // taken for rich text.
    m_boxMatch->setTextFormat(Qt::PlainText);
    m_boxMatch->setFont(uiFont(14, QFont::Medium));
    m_boxMatch->setAlignment(Qt::AlignCenter);
    // ElidedLabel paints with the palette's WindowText, so the colour is set there and not in a
    // style sheet as for the number above.
    QPalette matchPalette = m_boxMatch->palette();
    matchPalette.setColor(QPalette::WindowText, t.onSurfaceVariant);
    m_boxMatch->setPalette(matchPalette);
    // The title's length has no say in the width; the label takes what the box gives it and elides
    // the rest.
    m_boxMatch->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(14, 8, 14, 12);
    boxColumn->setSpacing(2);
    boxColumn->addWidget(m_boxNumber);
    boxColumn->addWidget(m_boxMatch);

    m_keypad = new SongKeypad;
    connect(m_keypad, &SongKeypad::digitPressed, this, &SelectSongPanel::digitPressed);
    connect(m_keypad, &SongKeypad::backPressed, this, [this] {
        // Takes off the last character, so "123" becomes "12"; with nothing typed the screen is
        // not called.
        if (!typed().isEmpty())
            m_screen.setTypedNumber(typed().left(typed().size() - 1));
    });
    connect(m_keypad, &SongKeypad::clearPressed, this, [this] { m_screen.setTypedNumber(QString()); });
    connect(m_keypad, &SongKeypad::keyPressed, this, [this](int delta) { m_screen.key(delta); });
    connect(m_keypad, &SongKeypad::tempoPressed, this, [this](int delta) { m_screen.tempo(delta); });

    m_numberColumn = new QWidget;
    m_numberColumn->setObjectName(QStringLiteral("numberColumn"));
    auto* column = new QVBoxLayout(m_numberColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(box);
    column->addWidget(m_keypad, 1);
    column->addStretch();

    // A scrolling column, so short windows still reach every key.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 4, 0, 4);
    // Together with the stretch on the other side this centres the column once refresh has capped
    // its width in portrait.
    centre->addStretch();
    centre->addWidget(m_numberColumn, 1);
    centre->addStretch();

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("numberBody"));
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    content->setStyleSheet(QStringLiteral("background: transparent;"));
    m_numberBody = scroll;
}

// A reference into the screen's fields, not a copy: it shows the new text after setTypedNumber, so
// take a copy first if the old one is still needed.
const QString& SelectSongPanel::typed() const { return m_screen.fields().typedNumber; }

void SelectSongPanel::digitPressed(const QString& label)
{
    bool isNumber = false;
    const int digit = label.toInt(&isNumber);
    // A label that is not a number is played as -1 but typed as 0. One that is a number gives the
    // same value to both.
    detached(m_client.playDigit(isNumber ? digit : -1), QStringLiteral("playDigit"));
    m_screen.setTypedNumber(appendDigit(typed(), isNumber ? digit : 0));
}

bool SelectSongPanel::numberModeFor(const HomeState& state, bool choice)
{
    // Tested first, so YouTube mode wins even on a songbook-only kiosk.
    if (state.productionMode == QLatin1String("youtube"))
        return false;
    return state.songbookOnly || choice;
}

bool SelectSongPanel::numberMode() const { return numberModeFor(m_client.state(), m_screen.fields().numberMode); }

SelectionRules SelectSongPanel::rules() const { return SelectionRules::of(m_client.state()); }

std::optional<SongSummary> SelectSongPanel::numberMatch() const { return bestMatch(m_client.songs(), typed()); }

QList<SongSummary> SelectSongPanel::selectedSongs() const
{
    QList<SongSummary> out;
    // Number mode gives at most one song and leaves m_selectedIds out, so songs tapped in search
    // mode stay remembered but are neither counted nor sent while the number body is shown.
    if (numberMode()) {
        if (std::optional<SongSummary> match = numberMatch())
            out.append(*match);
        return out;
    }
    // Walks the library rather than the set, since a QSet has no useful order; the songs therefore
    // go out in list order, not in the order they were tapped.
    for (const SongSummary& s : m_client.songs())
        if (m_selectedIds.contains(s.id))
            out.append(s);
    return out;
}

void SelectSongPanel::toggleSelection(const SongSummary& song)
{
    const SelectionRules r = rules();
    if (!r.coinOperated) {
        // Replaces the whole set, so tapping the selected song again keeps it selected.
        m_selectedIds = {song.id};
    } else if (m_selectedIds.contains(song.id)) {
        // Comes before the limit test, so a song can still be taken out of a full selection. With
        // 2 credits and 2 songs selected, a tap on a third changes nothing and sends no signal.
        m_selectedIds.remove(song.id);
    } else if (m_selectedIds.size() < r.selectionLimit()) {
        m_selectedIds.insert(song.id);
    } else {
        return;
    }
    refresh();
    emit selectionChanged();
}

void SelectSongPanel::insertSelection()
{
    // Taken before anything is cleared: in number mode the songs come from the typed number, and
    // emptying it would lose the match.
    const QList<SongSummary> songs = selectedSongs();
    // Checked here too because the method is public and can be called without the button, whose
    // enabled state follows the same rule.
    if (!rules().canInsert(songs.size()))
        return;
    QList<qint64> ids;
    for (const SongSummary& s : songs)
        ids.append(s.id);
    m_selectedIds.clear();
    m_screen.setTypedNumber(QString());
    refresh();
    emit selectionChanged();
    emit inserted(ids);
    // Last: in landscape this closes the panel.
    m_screen.insert(ids, portrait());
}

void SelectSongPanel::songsChanged()
{
    // A song that left the library (a rescan ran) can be neither counted nor sent.
    QSet<qint64> present;
    // Keeps just those selected ids that the new list still has. The result is a subset of the old
    // set, so a different size is enough to show that something was dropped.
    for (const SongSummary& s : m_client.songs())
        if (m_selectedIds.contains(s.id))
            present.insert(s.id);
    const bool dropped = present.size() != m_selectedIds.size();
    m_selectedIds = std::move(present);
    refresh();
    // Listeners hear of it only when the selection really changed, while refresh runs for every
    // new list because the number match may differ.
    if (dropped)
        emit selectionChanged();
}

void SelectSongPanel::refresh()
{
    const HomeState& state = m_client.state();
    const bool number = numberMode();
    const bool youtube = state.productionMode == QLatin1String("youtube");
    m_modeButton->setVisible(!youtube && !state.songbookOnly);
    // Restyles only on a real change. A property that was never set reads as false, which fits the
    // button's first look.
    if (m_modeButton->property("active").toBool() != number) {
        m_modeButton->setProperty("active", number);
        // Qt does not re-evaluate property selectors when a property changes; without this pair
        // the button would keep its old colours.
        m_modeButton->style()->unpolish(m_modeButton);
        m_modeButton->style()->polish(m_modeButton);
    }
    m_body->setCurrentWidget(number ? m_numberBody : static_cast<QWidget*>(m_searchBody));
    m_searchBody->setYoutubeMode(youtube);
    m_searchBody->setSelectedIds(m_selectedIds);

    // Portrait caps the column at 520 pixels; QWIDGETSIZE_MAX lifts the cap in landscape.
    m_numberColumn->setMaximumWidth(portrait() ? kPortraitBodyWidth : QWIDGETSIZE_MAX);
    m_numberColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_boxNumber->setText(boxNumber());
    m_boxMatch->setText(boxMatchLine());
    m_keypad->setTempoControls(state.karStyle.tempoEnabled, state.karKey, state.karTempoPct);

    const SelectionRules r = rules();
    // The same list and rules that insertSelection uses, so the status text, the label and the
    // enabled state agree with what a press would do.
    const qint64 n = selectedSongs().size();
    m_status->setText(r.statusText(n));
    m_insert->setText(r.insertLabel(n));
    m_insert->setEnabled(r.canInsert(n));
}

QString SelectSongPanel::statusText() const { return m_status->text(); }

// The dashes are for display only; the typed number itself stays empty.
QString SelectSongPanel::boxNumber() const { return typed().isEmpty() ? QStringLiteral("----") : typed(); }

QString SelectSongPanel::boxMatchLine() const
{
    const std::optional<SongSummary> match = numberMatch();
    if (!match)
        return QStringLiteral("Enter songbook number");
    return match->songBookNumber + QStringLiteral("  ") + match->title;
}

} // namespace melorun
