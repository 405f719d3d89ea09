#pragma once

// What lies over the video area of the customer screen: the lyrics while the
// song playing is not a video, the song-book numbers of the songs coming up,
// the transport bar and, in full screen, a strip with the queue.

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>
#include <QWidget>

#include "home/home_state.h"
#include "home/score_display.h"
#include "songs/kar_lyrics_view.h"
#include "songs/lyric_text.h"

namespace melorun {

class CircleIconButton;
class Fader;
class HomeClient;


// The numbers of the next songs as outlined text in the top-left corner: the
// first (playing now or next to play) green, the others pink; under them the
// title playing now. It takes no touches.
class UpcomingNumbers : public QWidget {
    Q_OBJECT

public:
    static constexpr QRgb kHeadColor = 0xFF35E05A;
    static constexpr QRgb kNextColor = 0xFFFF4FA3;

    explicit UpcomingNumbers(QWidget* parent = nullptr);

    // The song-book numbers of the first count entries, empty ones dropped.
    static QStringList numbersOf(const QList<HomeQueueEntry>& queue, int count);

    void setInputs(const QList<HomeQueueEntry>& queue, const QString& currentTitle, int count = 5);
    // The numbers' font size in pixels (the title is drawn in proportion).
    void setFontSize(double size);

    const QStringList& numbers() const { return m_numbers; }
    const QString& title() const { return m_title; }
    // Nothing to show: no number and no title.
    bool isBlank() const { return m_numbers.isEmpty() && m_title.isEmpty(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Where each number and the title are drawn at the widget's width (for
    // layout checks); the title's rectangle is last when there is a title.
    QList<QRectF> itemRects() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Placed {
        QList<QPointF> numbers;  // top-left of each number's text
        QRectF title;
        double height = 0.0;
    };
    Placed place(double width) const;
    QFont titleFont() const;
    double gap() const { return m_fontSize * 0.35; }
    void rebuildTexts();

    QStringList m_numbers;
    QString m_title;
    double m_fontSize = 36.0;
    QList<LyricText> m_texts;
};

// Skip, search and the full-screen toggle, centred across the top of the
// video area. It fades with the on-screen controls and takes no touches
// while faded out.
class TransportBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFadeMs = 250;
    static constexpr int kButton = 56;  // at scale 1
    static constexpr int kSpacing = 16;

    explicit TransportBar(QWidget* parent = nullptr);

    void setInputs(bool visible, bool fullscreen, bool skipEnabled);
    void setScale(double scale);
    bool shown() const;

    CircleIconButton* skipButton() const { return m_skip; }
    CircleIconButton* searchButton() const { return m_search; }
    CircleIconButton* fullscreenButton() const { return m_fullscreen; }

signals:
    void next();
    void openSelect();
    void toggleFullscreen();

private:
    CircleIconButton* m_skip = nullptr;
    CircleIconButton* m_search = nullptr;
    CircleIconButton* m_fullscreen = nullptr;
    Fader* m_fader = nullptr;
};

// A chip per queued song along the bottom of the video area, scrolled
// sideways by touch.
class QueueStrip : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int kTitleMaxWidth = 180;

    explicit QueueStrip(QWidget* parent = nullptr);

    void setQueue(const QList<HomeQueueEntry>& queue);
    void setScale(double scale);
    const QList<HomeQueueEntry>& queue() const { return m_queue; }
    // The chip widgets, in queue order.
    QList<QWidget*> chips() const;
    int stripHeight() const;

private:
    void rebuild();

    QList<HomeQueueEntry> m_queue;
    QWidget* m_row = nullptr;
    double m_scale = 1.0;
};

// Fills the video area; transparent, so the video shows through.
class PlayerOverlay : public QWidget {
    Q_OBJECT

public:
    // The lyric view follows the client's song, style and play clock.
    explicit PlayerOverlay(HomeClient& client, QWidget* parent = nullptr);

    // overlaysShown: upcoming numbers, transport bar and queue strip are
    // placed at all; controlsVisible: the transport bar (and strip) show.
    void setInputs(const HomeState& state, bool overlaysShown, bool controlsVisible);
    // Sizes the controls for the screen (1 at 720 pixels).
    void setScale(double scale);
    // Width kept free at the top-right corner (where the toolbar lies).
    void setTopRightReserve(int width);

    // Skipping is possible: in standby only with songs queued.
    static bool skipEnabled(const HomeState& state);
    // The lyrics are shown: a song playing that is not a video.
    static bool lyricsShown(const HomeState& state);

    // The score is shown: the score mode with a score value.
    static bool scoreShown(const HomeState& state);

    KarLyricsView* lyricsView() const { return m_lyrics; }
    ScoreDisplay* scoreDisplay() const { return m_score; }
    UpcomingNumbers* upcomingNumbers() const { return m_upcoming; }
    TransportBar* transportBar() const { return m_transport; }
    QueueStrip* queueStrip() const { return m_strip; }

signals:
    void next();
    void openSelect();
    void toggleFullscreen();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeChildren();
    void updateLyrics(bool shown);
    void updateScore(const HomeState& state);

    HomeClient& m_client;
    QPointer<KarLyricsView> m_lyrics;
    QPointer<ScoreDisplay> m_score;
    UpcomingNumbers* m_upcoming = nullptr;
    TransportBar* m_transport = nullptr;
    QueueStrip* m_strip = nullptr;
    double m_scale = 1.0;
    int m_reserve = 0;
};

} // namespace melorun
