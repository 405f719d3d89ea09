#pragma once

// A card beside the video listing the songs whose song-book number begins
// with the typed number, the best match marked; tapping a song types its
// whole number.

#include <QPointer>
#include <QWidget>
#include <optional>

#include "home/home_state.h"

class QLabel;
class QStackedWidget;

namespace melorun {

class HomeScreenState;
class SongList;

class SongbookCard : public QWidget {
    Q_OBJECT

public:
    explicit SongbookCard(QWidget* parent = nullptr);
    // Follows the screen's typed number and the song list; a tap on a song
    // sets the typed number to its song-book number.
    SongbookCard(HomeScreenState& screen, QWidget* parent = nullptr);

    void setContent(const QString& typed, const QList<SongSummary>& matching, const std::optional<SongSummary>& best);

    QString heading() const;
    // The line shown instead of the list ("" while the list shows).
    QString message() const;
    SongList* list() const { return m_list; }

signals:
    void songChosen(const SongSummary& song);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<HomeScreenState> m_screen;
    QString m_followedNumber;
    quint64 m_followedSongs = 0;
    QLabel* m_heading = nullptr;
    QStackedWidget* m_body = nullptr;
    QLabel* m_message = nullptr;
    SongList* m_list = nullptr;
};

} // namespace melorun
