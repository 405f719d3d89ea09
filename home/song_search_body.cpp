/*
 * Joins a search field, a result list and an on-screen keyboard into one search panel. Key presses
 * change the query held by the body, which copies it to the field, filters the client's songs and
 * then announces the change. The field is a display only: it swallows or passes on direct input
 * and draws its own caret. New songs, a new query and a switch of YouTube mode all go through
 * refreshList, which leaves the list untouched when the result is the same object as before.
 */
#include "home/song_search_body.h"

#include "home/animations.h"
#include "home/app_fonts.h"
#include "home/home_client.h"
#include "home/home_theme.h"
#include "home/icons.h"
#include "home/search_keyboard.h"
#include "home/song_list.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace melorun {

namespace {
constexpr int kBlinkMs = 530;
constexpr int kFieldHeight = 48;
} // namespace

// ---- field ----

SearchField::SearchField(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("searchField"));
    // Text arrives through setQuery alone. Read-only blocks typing, and the disabled input method
    // keeps the platform's keyboard from opening beside the panel's own.
    setReadOnly(true);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    setContextMenuPolicy(Qt::NoContextMenu);
    setDragEnabled(false);
    setFocusPolicy(Qt::ClickFocus);
    setPlaceholderText(QStringLiteral("Title, Songbook, Artist"));
    setFont(uiFont(17, QFont::Medium));
    setFixedHeight(kFieldHeight);
    // The 40 pixels on the left keep the text clear of the magnifier, which is painted from x = 10
    // to 40.
    setTextMargins(40, 0, 12, 0);

    const HomeTheme& t = homeTheme();
    setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 16px;"
                                 " padding: 0 6px; }"
                                 "QLineEdit:focus { border: 2px solid %4; }")
                      .arg(cssColor(t.surfaceContainerHigh), cssColor(t.onSurface), cssColor(t.outlineVariant),
                           cssColor(t.primary)));
    QPalette pal = palette();
    pal.setColor(QPalette::PlaceholderText, t.onSurfaceVariant);
    setPalette(pal);

    m_blink = new QTimer(this);
    m_blink->setInterval(kBlinkMs);
    // Each tick flips the caret, so a full on and off cycle takes 2 * 530 = 1060 ms.
    connect(m_blink, &QTimer::timeout, this, [this] {
        m_caretOn = !m_caretOn;
        update();
    });
}

void SearchField::setQuery(const QString& text)
{
    if (text != QLineEdit::text())
        setText(text);
    deselect();
    // The painted caret follows the cursor position, so the cursor must be at the end; this also
    // scrolls a long query to show its last letters.
    end(false);
    // A change shows the caret at once, then it blinks on.
    m_caretOn = true;
    // Restarting gives the caret a full interval before it goes out. A stopped timer stays
    // stopped, as it is when the field is hidden or animations are off.
    if (m_blink->isActive())
        m_blink->start();
    update();
}

void SearchField::paintEvent(QPaintEvent* event)
{
    // The base class paints first, as its background would otherwise cover the icon and the caret.
    QLineEdit::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const HomeTheme& t = homeTheme();

    // Magnifier at the left.
    p.setFont(iconFont(24));
    p.setPen(t.onSurfaceVariant);
    p.drawText(QRect(10, 0, 30, height()), Qt::AlignCenter, icons::text(icons::search));

    // The caret at the end of the text (the field is read-only, so the
    // toolkit draws none).
    if (m_caretOn) {
        // Only the horizontal position is taken from the cursor. The height comes from the font
        // and is centred: 20 pixels in a field of 48 start at y = 14.
        const QRect c = cursorRect();
        const QFontMetrics fm(font());
        const int h = fm.height();
        const int x = c.center().x();
        p.setPen(Qt::NoPen);
        p.setBrush(t.primary);
        p.drawRoundedRect(QRectF(x - 1, (height() - h) / 2.0, 2, h), 1, 1);
    }
}

// An ignored key goes on to the parent widget, so keys with a meaning elsewhere in the window
// still work while the field has focus.
void SearchField::keyPressEvent(QKeyEvent* event) { event->ignore(); }

void SearchField::inputMethodEvent(QInputMethodEvent* event) { event->ignore(); }

void SearchField::mousePressEvent(QMouseEvent* event)
{
    // A tap focuses the field and nothing else: no cursor move, no selection.
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

// Accepted without calling the base class, which would select text during a drag.
void SearchField::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void SearchField::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void SearchField::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void SearchField::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void SearchField::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    m_caretOn = true;
    // With animations off the timer never starts here and the caret stays lit.
    if (animationsEnabled())
        m_blink->start();
}

void SearchField::hideEvent(QHideEvent* event)
{
    m_blink->stop();
    QLineEdit::hideEvent(event);
}

// ---- body ----

SongSearchBody::SongSearchBody(HomeClient& client, QWidget* parent) : QWidget(parent), m_client(client)
{
    setObjectName(QStringLiteral("searchBody"));
    const HomeTheme& t = homeTheme();

    m_field = new SearchField(this);

    m_list = new SongList(this);
    m_list->setObjectName(QStringLiteral("searchResults"));
    connect(m_list, &SongList::songTapped, this, &SongSearchBody::songTapped);

    m_noSongs = new QLabel(QStringLiteral("No songs found."), this);
    m_noSongs->setObjectName(QStringLiteral("searchNoSongs"));
    m_noSongs->setAlignment(Qt::AlignCenter);
    m_noSongs->setFont(uiFont(15, QFont::Medium));
    m_noSongs->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(t.onSurfaceVariant)));

    // The list and the message share one place, so switching between them does not move the
    // keyboard.
    m_results = new QStackedWidget(this);
    m_results->addWidget(m_list);
    m_results->addWidget(m_noSongs);

    m_keyboard = new SearchKeyboard(this);
    connect(m_keyboard, &SearchKeyboard::textPressed, this, &SongSearchBody::appendQuery);
    connect(m_keyboard, &SearchKeyboard::backspacePressed, this, &SongSearchBody::backspaceQuery);
    connect(m_keyboard, &SearchKeyboard::clearPressed, this, [this] { setQuery(QString()); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);
    column->addWidget(m_field);
    column->addWidget(m_results, 1);
    column->addWidget(m_keyboard);

    connect(&m_client, &HomeClient::songsChanged, this, &SongSearchBody::refreshList);
    // The first fill is done by hand, since the client may already have its songs and send no
    // signal for them.
    refreshList();
}

void SongSearchBody::setQuery(const QString& text)
{
    // The field is updated before the check for a change, so that even a key without effect, such
    // as Clear on an empty query, lights the caret again.
    m_field->setQuery(text);
    if (text == m_query)
        return;
    // The order matters: refreshList filters by m_query, and receivers of queryChanged find the
    // list already up to date.
    m_query = text;
    refreshList();
    emit queryChanged(m_query);
}

void SongSearchBody::appendQuery(const QString& text)
{
    // Once the query has reached the limit, further keys are dropped without a signal.
    if (m_query.size() < kMaxQueryLength)
        setQuery(m_query + text);
}

void SongSearchBody::backspaceQuery()
{
    // chopped() must not be asked for more characters than there are, so an empty query stops
    // here.
    if (!m_query.isEmpty())
        setQuery(m_query.chopped(1));
}

void SongSearchBody::setSelectedIds(const QSet<qint64>& ids) { m_list->setSelectedIds(ids); }

void SongSearchBody::setYoutubeMode(bool on)
{
    if (on == m_youtubeMode)
        return;
    // The query is kept, though the filter passes over it in this mode and returns the whole list;
    // switching back applies it again.
    m_youtubeMode = on;
    refreshList();
}

const QList<SongSummary>& SongSearchBody::filteredSongs()
{
    // The reference is to the search's own result, which a later call with other inputs replaces;
    // refreshList keeps a copy for that reason.
    return m_search.filter(m_client.songs(), m_query, m_youtubeMode);
}

void SongSearchBody::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The keys take a share of the height, leaving the list room for rows:
    // small on a short screen, larger where there is room.
    const int keyHeight = std::clamp((height() * 42 / 100 - 4 * SearchKeyboard::kSpacing) / 5,
                                     SearchKeyboard::kMinKeyHeight, SearchKeyboard::kMaxKeyHeight);
    m_keyboard->setFixedHeight(SearchKeyboard::heightFor(keyHeight));
}

bool SongSearchBody::showsNoSongs() const { return m_results->currentWidget() == m_noSongs; }

void SongSearchBody::refreshList()
{
    const QList<SongSummary>& result = filteredSongs();
    // An unchanged result keeps the list as it is, scroll position included.
    const bool same = m_listFilled && result.size() == m_shown.size()
                      && (result.isEmpty() || result.constData() == m_shown.constData());
    if (!same) {
        m_shown = result;
        m_listFilled = true;
        m_list->setSongs(m_shown);
        m_list->scrollToTop();
    }
    m_results->setCurrentWidget(m_shown.isEmpty() ? static_cast<QWidget*>(m_noSongs) : m_list);
}

} // namespace melorun
