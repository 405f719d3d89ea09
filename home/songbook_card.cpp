/*
 * Builds a rounded card with a heading above a stack that shows either a one-line message or the
 * song list, and can keep it in step with a home screen. A change of the screen's fields or of the
 * client's songs reaches follow, which filters and sorts the songs by the typed number and hands
 * the result to setContent, where the visible page is chosen. A tapped row leaves through
 * songChosen; with a screen attached, it also becomes the typed number. Without a screen, the card
 * shows what setContent is given.
 */
#include "home/songbook_card.h"

#include "home/app_fonts.h"
#include "home/home_client.h"
#include "home/home_theme.h"
#include "home/song_list.h"
#include "home/home_screen_state.h"

#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace melorun {

SongbookCard::SongbookCard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("songbookCard"));
    // The card paints its own translucent fill in paintEvent, so Qt is told not to paint a
    // background first.
    setAttribute(Qt::WA_NoSystemBackground);
    const HomeTheme& t = homeTheme();

    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("songbookCardHeading"));
    m_heading->setTextFormat(Qt::PlainText); // holds what the customer typed
    m_heading->setFont(uiFont(18, QFont::Bold));
    m_heading->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(t.onSurface)));

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("songbookCardMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(uiFont(15));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(t.onSurfaceVariant)));

    m_list = new SongList(this);
    m_list->setObjectName(QStringLiteral("songbookCardList"));
    connect(m_list, &SongList::songTapped, this, &SongbookCard::songChosen);

    m_body = new QStackedWidget(this);
    m_body->addWidget(m_message);
    m_body->addWidget(m_list);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 10, 12);
    column->setSpacing(8);
    column->addWidget(m_heading);
    column->addWidget(m_body, 1);

    // Starts on the prompt page. It has to come last, since it uses the heading, the message, the
    // list and the stack.
    setContent(QString(), {}, std::nullopt);
}

SongbookCard::SongbookCard(HomeScreenState& screen, QWidget* parent) : SongbookCard(parent)
{
    m_screen = &screen;
    connect(&screen.client(), &HomeClient::songsChanged, this, &SongbookCard::follow);
    connect(&screen, &HomeScreenState::changed, this, &SongbookCard::follow);
    connect(this, &SongbookCard::songChosen, this, [this](const SongSummary& song) {
        if (m_screen)
            m_screen->setTypedNumber(song.songBookNumber);
    });
    // m_followedNumber starts empty, so with nothing typed the revision alone must force the first
    // pass.
    m_followedSongs = screen.client().songsRevision() + 1;  // differs: the first follow lists
    follow();
}

void SongbookCard::follow()
{
    // Null for a card built without a screen, and again once the screen is destroyed, since
    // QPointer clears itself.
    if (!m_screen)
        return;
    const QString typed = m_screen->fields().typedNumber;
    const HomeClient& client = m_screen->client();
    // Either signal may arrive with the number and the songs unchanged; the songs are then not
    // filtered again.
    if (typed == m_followedNumber && client.songsRevision() == m_followedSongs)
        return;
    m_followedNumber = typed;
    m_followedSongs = client.songsRevision();
    // With 35 typed and songs 3510 and 350, the list becomes 350, 3510 and the row of 350 is
    // marked.
    const QList<SongSummary> matching = matchingSongs(client.songs(), typed);
    setContent(typed, matching, bestOf(matching, typed));
}

void SongbookCard::setContent(const QString& typed, const QList<SongSummary>& matching,
                              const std::optional<SongSummary>& best)
{
    m_heading->setText(typed.isEmpty() ? QStringLiteral("Songbook results") : QStringLiteral("Songbook ") + typed);
    if (typed.isEmpty() || matching.isEmpty()) {
        m_message->setText(typed.isEmpty() ? QStringLiteral("Type a songbook number") : QStringLiteral("No matches"));
        m_body->setCurrentWidget(m_message);
        // Drops the rows of the previous number, which would otherwise stay in the hidden list.
        m_list->setSongs({});
        return;
    }
    m_list->setSongs(matching);
    m_list->setSelectedIds(best ? QSet<qint64>{best->id} : QSet<qint64>());
    m_body->setCurrentWidget(m_list);
}

QString SongbookCard::heading() const { return m_heading->text(); }

// Asks the stack which page is current, because m_message keeps its last text while the list
// shows.
QString SongbookCard::message() const { return m_body->currentWidget() == m_message ? m_message->text() : QString(); }

void SongbookCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = homeTheme().surface;
    fill.setAlphaF(0.9f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
}

} // namespace melorun
