#pragma once

// The lyrics of KAR and MP3 songs on the customer screen, laid over the
// background video. The view shows nothing without a song, the song's error
// line when it has one, and otherwise the lyric display, repainted on every
// frame while it is shown. It takes no input: touches reach what is under it.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "songs/kar_lyrics.h"
#include "songs/kar_style.h"

namespace melorun {

class ClockTimer;
class KarClock;
class LyricPainter;

// A song's error line, at the bottom centre of its area.
class KarErrorText : public QWidget {
    Q_OBJECT
public:
    explicit KarErrorText(const QString& text = QString(), QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

class KarLyricsView : public QWidget {
    Q_OBJECT
public:
    // The song time in ms.
    using PositionSource = std::function<qint64()>;

    explicit KarLyricsView(QWidget* parent = nullptr);
    ~KarLyricsView() override;

    // Where the song time comes from; without one it stands at 0.
    void setPositionSource(PositionSource source);
    // Follows a play clock, which must outlive the view (or be replaced first).
    void setClock(const KarClock* clock);
    // A style equal to the current one changes nothing.
    void setStyle(const KarStyle& style);
    // The current song, or none. Another song object always counts as a change.
    void setSong(std::shared_ptr<const KarSong> song);

    const KarStyle& style() const { return m_style; }
    const std::shared_ptr<const KarSong>& song() const { return m_song; }

    // The painter of the lyric display; none without a song or with an error.
    LyricPainter* lyricPainter() const { return m_painter.get(); }
    KarErrorText* errorText() const { return m_errorText; }
    bool isTicking() const;
    // Frames ticked so far.
    qint64 repaintCount() const { return m_repaintCount; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Makes the shown content anew for the current song, style and size.
    void rebuild();
    void updateTicker();
    void tick();
    qint64 frameIntervalMs() const;

    PositionSource m_position;
    KarStyle m_style;
    std::shared_ptr<const KarSong> m_song;
    std::unique_ptr<LyricPainter> m_painter;
    QSize m_painterSize;  // the size the painter was made for
    QPointer<KarErrorText> m_errorText;
    ClockTimer* m_ticker = nullptr;
    qint64 m_repaintCount = 0;
};

} // namespace melorun
