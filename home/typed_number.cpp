/*
 * Holds a partly typed song-book number and finds the songs that begin with it. matchingSongs
 * filters and sorts, and bestOf then picks from that order. The number stays text, so leading
 * zeros count. Changes to the held value pass through TypedNumber::set, which does the emitting.
 */
#include "home/typed_number.h"

#include <algorithm>

namespace melorun {

QString appendDigit(const QString& text, int digit)
{
    // A full 123456 followed by 7 becomes 234567: the oldest digit drops out.
    const QString result = text + QString::number(digit);
    return result.size() > kSongBookNumberLength ? result.right(kSongBookNumberLength) : result;
}

QList<SongSummary> matchingSongs(const QList<SongSummary>& songs, const QString& typed)
{
    QList<SongSummary> out;
    if (typed.isEmpty())
        return out;
    for (const SongSummary& s : songs)
        if (s.songBookNumber.startsWith(typed))
            out.append(s);
    // Text order puts 3510 before 36. Songs sharing a number keep the order they had in the song
    // list.
    std::stable_sort(out.begin(), out.end(),
                     [](const SongSummary& a, const SongSummary& b) { return a.songBookNumber < b.songBookNumber; });
    return out;
}

std::optional<SongSummary> bestOf(const QList<SongSummary>& matching, const QString& typed)
{
    if (matching.isEmpty())
        return std::nullopt;
    for (const SongSummary& s : matching)
        if (s.songBookNumber == typed)
            return s;
    return matching.first();
}

std::optional<SongSummary> bestMatch(const QList<SongSummary>& songs, const QString& typed)
{
    return bestOf(matchingSongs(songs, typed), typed);
}

void TypedNumber::set(const QString& value)
{
    if (value == m_value)
        return;
    m_value = value;
    emit changed(m_value);
}

void TypedNumber::back()
{
    if (!m_value.isEmpty())
        set(m_value.left(m_value.size() - 1));
}

} // namespace melorun
