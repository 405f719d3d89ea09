#pragma once

// The time rules of the lyric display, all functions of the song, the style
// and the song time t in ms: which display lines exist (short lines may be
// joined), which line each of the two rows shows, where the long
// instrumental gaps are and how the lyric area fades around them, the title
// card, when the lyrics first show, the countdown numbers with their pulse
// and fade, and how far the sung-part wipe has advanced within a line.
// Nothing here draws; the painter evaluates these on every frame.

#include <QList>
#include <optional>

#include "songs/kar_lyrics.h"
#include "songs/kar_style.h"

namespace melorun {

// The display lines of a song: its own lines, or with "lineLength" 1 or 2
// short lines close in time joined up to 30 or 42 characters.
QList<KarLine> karDisplayLines(const KarSong& song, const KarStyle& style);

// One long instrumental gap between display lines i and i + 1.
struct KarGap {
    qint64 fadeFromMs = 0;       // line i's end + hold: the lyric area fades out
    qint64 countdownFromMs = 0;  // line i + 1's start - lead: lyrics back, countdown runs
    qint64 toMs = 0;             // line i + 1's start

    bool operator==(const KarGap&) const = default;
};

// The gaps of a song in line order.
class KarGapList {
public:
    KarGapList() = default;
    // No gaps when the lead-in is 0; else every pair of consecutive lines at
    // least max(8000, lead + hold + 2000) ms apart (end to start).
    static KarGapList forLines(const QList<KarLine>& lines, const KarStyle& style);

    const QList<KarGap>& gaps() const { return m_gaps; }
    // The first gap with fadeFromMs <= t < toMs.
    std::optional<KarGap> gapAt(qint64 t) const;

private:
    QList<KarGap> m_gaps;
};

// The start of a song: title card, when the lyrics first show, the countdown.
class KarIntro {
public:
    KarIntro(qint64 firstStartMs, bool hasTitle, const KarStyle& style);

    qint64 firstStartMs() const { return m_firstStartMs; }
    bool hasTitle() const { return m_hasTitle; }
    const KarStyle& style() const { return m_style; }

    bool hasTitleCard() const;
    // How long the title card shows: at least min(card, 1500) ms, else up to
    // 200 ms before the first line; 0 without a card.
    qint64 titleCardMs() const;
    qint64 titleCardEnd() const;
    // When the lyric area starts to fade in.
    qint64 lyricsStart() const;
    bool countdownEnabled() const;
    qint64 countdownSeconds() const;
    // The countdown number before the first line (its target is firstStartMs), or none.
    std::optional<qint64> countdownAt(qint64 t) const;

private:
    qint64 m_firstStartMs;
    bool m_hasTitle;
    KarStyle m_style;
};

// A countdown number and the time it counts down to.
struct KarCountdown {
    qint64 number = 0;
    qint64 targetMs = 0;

    bool operator==(const KarCountdown&) const = default;
};

// The pulse of a countdown number at t: it shrinks from 1.18 to 1 within each
// second and fades from 1 to 0.4 over the last fifth of it.
struct KarPulse {
    double scale = 1.0;
    double opacity = 1.0;
};
KarPulse karCountdownPulse(qint64 targetMs, qint64 t);

// The ease-out timing curve: the cubic Bezier from (0, 0) to (1, 1) with
// control points (0, 0) and (0.58, 1), as y for x in 0..1.
double karEaseOut(double x);

// How far the wipe has advanced at t within a line, in the line's own
// coordinates. carets holds the x of the caret at every character offset
// 0 .. text length; textWidth is the width of the whole text. The wipe moves
// evenly through the current syllable, over at most 2.5 s.
double karWipeX(const KarLine& line, const QList<double>& carets, double textWidth, qint64 t);

// Everything that depends only on the song and the style, computed once.
class LyricTimeline {
public:
    LyricTimeline(const KarSong& song, const KarStyle& style);

    const KarStyle& style() const { return m_style; }
    const QList<KarLine>& displayLines() const { return m_lines; }
    const KarGapList& gaps() const { return m_gaps; }
    const KarIntro& intro() const { return m_intro; }

    // When display line i leaves its row: its end + hold; with read-ahead at
    // most 1500 ms before line i + 2 starts; never before its end + 250.
    qint64 lineDisplayEnd(qsizetype i) const;
    // The line row 0 (upper: lines 0, 2, 4 ...) or row 1 (lower: 1, 3, 5 ...)
    // shows at t: the first of its lines whose display end has not passed.
    std::optional<qsizetype> rowLine(int row, qint64 t) const;

    // Opacities, 0..1. The title card is shown while its opacity is above 0.
    double titleCardOpacity(qint64 t) const;
    // 0 when there are no display lines (the lyric area is not drawn).
    double lyricAreaOpacity(qint64 t) const;

    // The number shown at t at the end of a long gap, when "countdown" is on.
    std::optional<KarCountdown> gapCountdownAt(qint64 t) const;
    // The number shown at t: the intro countdown or that of a gap.
    std::optional<KarCountdown> countdownAt(qint64 t) const;

private:
    KarStyle m_style;
    QList<KarLine> m_lines;
    QList<qint64> m_displayEnds;
    KarGapList m_gaps;
    KarIntro m_intro;
};

} // namespace melorun
