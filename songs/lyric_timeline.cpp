/*
 * Turns a song's timed syllables and the style into what the lyric display needs at any song time
 * t. The LyricTimeline constructor does the lasting work: it builds the display lines first, then
 * derives from them the gaps, the intro and the moment each line leaves its row. KarIntro covers
 * the time before the first line and KarGapList the long pauses between lines; the opacity and
 * countdown queries combine the two. The queries change no state, so they may be called in any
 * order and a seek needs no reset.
 */
#include "songs/lyric_timeline.h"

#include "base/values.h"

#include <algorithm>
#include <cmath>

namespace melorun {

namespace {

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

// ceil(x / 1000) for x >= 0.
qint64 ceilSeconds(qint64 ms) { return saturatingAdd(ms, 999) / 1000; }

qsizetype textLength(const QList<KarSyllable>& syllables)
{
    qsizetype n = 0;
    for (const KarSyllable& s : syllables)
        n += s.text.size();
    return n;
}

} // namespace

// Joins greedily: each line goes into the open group or closes it and starts the next. When
// joining is on, every syllable line must hold at least one syllable, because first() and last()
// are read unchecked.
QList<KarLine> karDisplayLines(const KarSong& song, const KarStyle& style)
{
    const int limit = style.joinLimit();
    if (limit == 0 || song.syllableLines.size() < 2)
        return song.lines;

    QList<QList<KarSyllable>> groups;
    QList<KarSyllable> group = song.syllableLines.first();
    qsizetype groupChars = textLength(group);
    for (qsizetype i = 1; i < song.syllableLines.size(); ++i) {
        const QList<KarSyllable>& line = song.syllableLines.at(i);
        const qsizetype lineChars = textLength(line);
        // Measured from start to start: the last syllable of the group against the first of the
        // next line. Exactly 1800 ms still joins.
        const bool farApart = saturatingSub(line.first().startMs, group.last().startMs) > 1800;
        // The extra 1 reserves room for a joining space, even if none turns out to be needed. With
        // a limit of 30, lines of 14 and 15 characters join, two of 15 do not.
        if (farApart || groupChars + lineChars + 1 > limit) {
            groups.append(group);
            group = line;
            groupChars = lineChars;
            continue;
        }
        KarSyllable first = line.first();
        if (!group.last().text.endsWith(u' ') && !first.text.startsWith(u' ')) {
            first.text.prepend(u' ');
            ++groupChars;
        }
        group.append(first);
        group.append(line.mid(1));
        groupChars += lineChars;
    }
    groups.append(group);

    QList<KarLine> lines;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        // A group that is dropped below as blank still supplies the next start for the group
        // before it.
        const std::optional<qint64> next =
            i + 1 < groups.size() ? std::optional<qint64>(groups.at(i + 1).first().startMs) : std::nullopt;
        KarLine line = buildKarLine(groups.at(i), next);
        if (!line.text.trimmed().isEmpty())
            lines.append(std::move(line));
    }
    return lines;
}

KarGapList KarGapList::forLines(const QList<KarLine>& lines, const KarStyle& style)
{
    KarGapList list;
    const qint64 lead = style.leadSeconds * 1000;
    if (lead <= 0)
        return list;
    const qint64 hold = style.holdMs;
    // The last term leaves at least 2 s between the start of the fade-out and the return of the
    // lyrics. A lead of 7 s and a hold of 500 ms give 9500; a lead of 3 s stays at 8000.
    const qint64 threshold = std::max<qint64>(8000, lead + hold + 2000);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const KarLine& before = lines.at(i);
        const KarLine& after = lines.at(i + 1);
        if (saturatingSub(after.startMs, before.endMs) >= threshold)
            list.m_gaps.append(
                KarGap{saturatingAdd(before.endMs, hold), saturatingSub(after.startMs, lead), after.startMs});
    }
    return list;
}

std::optional<KarGap> KarGapList::gapAt(qint64 t) const
{
    for (const KarGap& g : m_gaps)
        if (g.fadeFromMs <= t && t < g.toMs)
            return g;
    return std::nullopt;
}

KarIntro::KarIntro(qint64 firstStartMs, bool hasTitle, const KarStyle& style)
    : m_firstStartMs(firstStartMs), m_hasTitle(hasTitle), m_style(style)
{
}

bool KarIntro::hasTitleCard() const
{
    return m_hasTitle && m_style.cardSeconds > 0;
}

qint64 KarIntro::titleCardMs() const
{
    if (!hasTitleCard())
        return 0;
    const qint64 card = m_style.cardSeconds * 1000;
    // With a 5 s card, a first line at 4000 gives 3800. A first line at 1000 gives 1500, so the
    // card may outlast that line's start.
    return std::max(std::min<qint64>(card, 1500), std::min(card, saturatingSub(m_firstStartMs, 200)));
}

qint64 KarIntro::titleCardEnd() const
{
    if (!hasTitleCard())
        return 0;
    // Capped at the first line, so that lyricsStart() never delays the lyrics for a card that runs
    // on past it.
    return std::min(titleCardMs(), m_firstStartMs);
}

qint64 KarIntro::lyricsStart() const
{
    const qint64 lead = m_style.leadSeconds * 1000;
    const qint64 cardEnd = titleCardEnd();
    const qint64 leadStart = saturatingSub(m_firstStartMs, lead);
    // The card wins when it ends inside the lead-in: with a first line at 6000, a 5 s card and a 3
    // s lead, the lyrics start at 5000, not 3000.
    if (lead > 0 && cardEnd < leadStart)
        return leadStart;
    return cardEnd;
}

bool KarIntro::countdownEnabled() const
{
    return m_style.countdown && m_style.leadSeconds > 0;
}

qint64 KarIntro::countdownSeconds() const
{
    if (!countdownEnabled())
        return 0;
    // Rounded down to whole seconds, so the first number gets its full second: 2600 ms of visible
    // lyrics count down from 2.
    return std::min(saturatingSub(m_firstStartMs, lyricsStart()) / 1000, m_style.leadSeconds);
}

std::optional<qint64> KarIntro::countdownAt(qint64 t) const
{
    const qint64 seconds = countdownSeconds();
    if (seconds <= 0 || t < saturatingSub(m_firstStartMs, seconds * 1000) || t >= m_firstStartMs)
        return std::nullopt;
    return std::clamp<qint64>(ceilSeconds(m_firstStartMs - t), 1, seconds);
}

double karEaseOut(double x)
{
    constexpr double x1 = 0.0, y1 = 0.0, x2 = 0.58, y2 = 1.0;
    // Written as a negation so that NaN also ends here.
    if (!(x > 0.0))
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    // The curve's coordinate at parameter s for control values a and b.
    auto bezier = [](double a, double b, double s) {
        const double r = 1.0 - s;
        return 3.0 * r * r * s * a + 3.0 * r * s * s * b + s * s * s;
    };
    // x grows with s on 0..1, so bisection finds the parameter for x.
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (bezier(x1, x2, mid) < x)
            lo = mid;
        else
            hi = mid;
    }
    return bezier(y1, y2, (lo + hi) / 2.0);
}

KarPulse karCountdownPulse(qint64 targetMs, qint64 t)
{
    const qint64 r = saturatingSub(targetMs, t);
    qint64 rem = r % 1000;
    // The remainder takes the sign of r, which is negative once t has passed the target; this
    // brings it back to 0..999.
    if (rem < 0)
        rem += 1000;
    // The share of the current second already gone: 2300 ms before the target it is 0.7.
    const double frac = 1.0 - double(rem) / 1000.0;
    KarPulse p;
    p.scale = 1.0 + 0.18 * (1.0 - karEaseOut(frac));
    p.opacity = std::clamp(1.0 - 3.0 * std::max(0.0, frac - 0.8), 0.3, 1.0);
    return p;
}

double karWipeX(const KarLine& line, const QList<double>& carets, double textWidth, qint64 t)
{
    if (line.syllables.isEmpty() || t < line.startMs)
        return 0.0;
    if (t >= line.endMs)
        return textWidth;
    auto caretAt = [&carets](qsizetype offset) {
        if (carets.isEmpty())
            return 0.0;
        return carets.at(std::clamp<qsizetype>(offset, 0, carets.size() - 1));
    };
    const qsizetype count = line.syllables.size();
    qsizetype k = 0;
    // No early exit: of several syllables with the same start, the last one wins.
    for (qsizetype i = 0; i < count; ++i)
        if (line.syllables.at(i).startMs <= t)
            k = i;
    const bool last = k + 1 >= count;
    const qint64 start = line.syllables.at(k).startMs;
    const double from = caretAt(line.offsets.value(k));
    const double to = caretAt(last ? line.text.size() : line.offsets.value(k + 1));
    const qint64 next = last ? line.endMs : line.syllables.at(k + 1).startMs;
    // A syllable at 1000 followed by one at 5000 is wiped by 3500 and then rests; at 2250 it is
    // half done. The minimum of 1 avoids dividing by zero when two starts coincide.
    const qint64 duration = std::max<qint64>(saturatingSub(std::min(next, saturatingAdd(start, 2500)), start), 1);
    return from + (to - from) * clamp01(double(t - start) / double(duration));
}

// Members are initialised in the order the class declares them, so m_lines must stay declared
// before m_gaps and m_intro, which read it.
LyricTimeline::LyricTimeline(const KarSong& song, const KarStyle& style)
    : m_style(style),
      m_lines(karDisplayLines(song, style)),
      m_gaps(KarGapList::forLines(m_lines, style)),
      m_intro(m_lines.isEmpty() ? 0 : m_lines.first().startMs, !song.title.isEmpty(), style)
{
    m_displayEnds.reserve(m_lines.size());
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const qint64 end = m_lines.at(i).endMs;
        qint64 shown = saturatingAdd(end, style.holdMs);
        // Line i + 2 is the next one in the same row, so this line makes way early for it to be
        // read.
        if (style.readAhead && i + 2 < m_lines.size())
            shown = std::min(shown, saturatingSub(m_lines.at(i + 2).startMs, 1500));
        // Applied last, so it overrides the read-ahead: a line ending at 10000 with line i + 2 at
        // 11000 would leave at 9500, but stays until 10250.
        m_displayEnds.append(std::max(shown, saturatingAdd(end, 250)));
    }
}

qint64 LyricTimeline::lineDisplayEnd(qsizetype i) const
{
    return m_displayEnds.at(i);
}

std::optional<qsizetype> LyricTimeline::rowLine(int row, qint64 t) const
{
    // Lines alternate between the rows, hence the step of 2. A line is returned even before it
    // starts, which puts the upcoming one on screen.
    for (qsizetype i = row; i < m_displayEnds.size(); i += 2)
        if (t < m_displayEnds.at(i))
            return i;
    return std::nullopt;
}

double LyricTimeline::titleCardOpacity(qint64 t) const
{
    const qint64 cardMs = m_intro.titleCardMs();
    if (!m_intro.hasTitleCard() || t >= cardMs)
        return 0.0;
    return clamp01(double(cardMs - t) / 350.0);
}

double LyricTimeline::lyricAreaOpacity(qint64 t) const
{
    if (m_lines.isEmpty())
        return 0.0;
    const double fadeIn = double(saturatingSub(t, m_intro.lyricsStart())) / 300.0;
    const std::optional<KarGap> gap = m_gaps.gapAt(t);
    if (!gap)
        return clamp01(fadeIn);
    // Still 1 at fadeFromMs and 0 from 250 ms later. Taking the minimum keeps an unfinished intro
    // fade-in from being skipped.
    if (t < gap->countdownFromMs)
        return clamp01(std::min(fadeIn, double(gap->fadeFromMs - t + 250) / 250.0));
    return clamp01(std::min(fadeIn, double(t - gap->countdownFromMs) / 300.0));
}

std::optional<KarCountdown> LyricTimeline::gapCountdownAt(qint64 t) const
{
    if (!m_style.countdown)
        return std::nullopt;
    const std::optional<KarGap> gap = m_gaps.gapAt(t);
    if (!gap || t < gap->countdownFromMs)
        return std::nullopt;
    // The inner maximum keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    const qint64 number = std::clamp<qint64>(ceilSeconds(gap->toMs - t), 1, std::max<qint64>(m_style.leadSeconds, 1));
    return KarCountdown{number, gap->toMs};
}

std::optional<KarCountdown> LyricTimeline::countdownAt(qint64 t) const
{
    if (const std::optional<qint64> n = m_intro.countdownAt(t))
        return KarCountdown{*n, m_intro.firstStartMs()};
    return gapCountdownAt(t);
}

} // namespace melorun
