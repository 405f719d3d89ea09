#pragma once

// The large song-book number over the video: "SELECT A SONG", six digit
// places (the places not yet typed show faint zeros) and the matching song,
// or "No match" in red. All texts are outlined in black in the Riffic font;
// the whole drawing scales down to fit the widget and stays centred. It
// never takes touches.

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "home/home_state.h"

namespace melorun {

class HomeScreenState;

class NumberDisplay : public QWidget {
    Q_OBJECT

public:
    static QColor matchColor() { return Qt::white; }
    static QColor noMatchColor() { return QColor(0xFFFF6B6Bu); }
    // How faint the zeros of the places not yet typed are.
    static constexpr double kFillOpacity = 0.35;
    // The widest the match line gets before it is cut with an ellipsis.
    static constexpr int kMatchLineMaxWidth = 900;

    explicit NumberDisplay(QWidget* parent = nullptr);
    // Shows the screen's typed number and its best match over the song list,
    // following both.
    NumberDisplay(HomeScreenState& screen, QWidget* parent = nullptr);

    void setNumber(const QString& typed, const std::optional<SongSummary>& match);
    // Centred in the widget, or a quarter of the free height below its top.
    void setCentred(bool centred);

    // The typed digits shown (at most six) and the faint zeros after them.
    QString digits() const { return m_digits; }
    QString fill() const { return QString(6 - m_digits.size(), QLatin1Char('0')); }
    QString matchLine() const { return m_matchLine; }
    bool hasMatch() const { return m_hasMatch; }

    // Empty when nothing is typed; "No match" without a match; otherwise the
    // title (without a leading six-digit number and hyphen) and " - artist".
    static QString matchLine(const QString& typed, const std::optional<SongSummary>& match);

    // The size the drawing has unscaled.
    QSize naturalSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<HomeScreenState> m_screen;
    // What the shown match was computed from.
    QString m_followedNumber;
    quint64 m_followedSongs = 0;
    bool m_centred = true;
    QString m_digits;
    QString m_matchLine;
    bool m_hasMatch = false;
};

} // namespace melorun
