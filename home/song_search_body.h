#pragma once

// The search mode of the select-song panel: the search field, the songs that
// match what was typed (tap one to select it) and the on-screen keyboard.
// The search runs over the client's song list on the screen itself; nothing
// goes to the controller until the insert.

#include <QLineEdit>
#include <QSet>
#include <QWidget>

#include "home/home_state.h"
#include "home/song_search.h"

class QLabel;
class QStackedWidget;
class QTimer;

namespace melorun {

class HomeClient;
class SearchKeyboard;
class SongList;

// One line showing the search text with a caret at its end. Text reaches it
// only through setText (from the on-screen keys): it takes no typing, offers
// no selection and asks for no on-screen keyboard of the system. A tap gives
// it the focus, so a keyboard attached to the kiosk stops typing song-book
// numbers while it has it.
class SearchField : public QLineEdit {
    Q_OBJECT

public:
    explicit SearchField(QWidget* parent = nullptr);

    // Replaces the text, the cursor at its end, nothing selected.
    void setQuery(const QString& text);
    bool caretShown() const { return m_caretOn; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_blink = nullptr;
    bool m_caretOn = true;
};

class SongSearchBody : public QWidget {
    Q_OBJECT

public:
    // Typing on the on-screen keyboard stops at this many characters.
    static constexpr int kMaxQueryLength = 40;

    explicit SongSearchBody(HomeClient& client, QWidget* parent = nullptr);

    const QString& query() const { return m_query; }
    // The search text as given; the field follows it.
    void setQuery(const QString& text);
    // Adds typed text while the query is shorter than the limit.
    void appendQuery(const QString& text);
    // Removes the last character, when there is one.
    void backspaceQuery();

    // Rows of these songs are drawn selected.
    void setSelectedIds(const QSet<qint64>& ids);
    // In YouTube mode the library is not searched: the whole list shows.
    void setYoutubeMode(bool on);

    // The songs matching the query in title order, as listed.
    const QList<SongSummary>& filteredSongs();

    SearchField* field() const { return m_field; }
    SongList* list() const { return m_list; }
    SearchKeyboard* keyboard() const { return m_keyboard; }
    // "No songs found." is showing instead of the list.
    bool showsNoSongs() const;

signals:
    void songTapped(const SongSummary& song);
    void queryChanged(const QString& query);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshList();

    HomeClient& m_client;
    SongSearch m_search;
    QString m_query;
    bool m_youtubeMode = false;
    // The result the list shows now (the same list object while it is unchanged).
    QList<SongSummary> m_shown;
    bool m_listFilled = false;

    SearchField* m_field = nullptr;
    QStackedWidget* m_results = nullptr;
    SongList* m_list = nullptr;
    QLabel* m_noSongs = nullptr;
    SearchKeyboard* m_keyboard = nullptr;
};

} // namespace melorun
