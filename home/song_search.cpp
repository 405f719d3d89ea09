#include "home/song_search.h"

#include <QStringMatcher>
#include <algorithm>
#include <numeric>
#include <vector>

namespace melorun {

QString SongSearch::searchText(const SongSummary& song)
{
    return (song.songBookNumber + QLatin1Char(' ') + song.title + QLatin1Char(' ') + song.artist).toLower();
}

bool SongSearch::sameList(const QList<SongSummary>& a, const QList<SongSummary>& b)
{
    // Lists share their elements only when one is a copy of the other; a list
    // that was changed or made anew has elements of its own. Two empty lists
    // give the same result whatever they are.
    return a.size() == b.size() && (a.isEmpty() || a.constData() == b.constData());
}

void SongSearch::prepare(const QList<SongSummary>& songs)
{
    if (m_prepared && sameList(songs, m_source))
        return;
    m_source = songs;
    m_prepared = true;
    ++m_sortCount;

    const qsizetype n = songs.size();
    QStringList titles;
    titles.reserve(n);
    for (const SongSummary& s : songs)
        titles.append(s.title.toLower());
    std::vector<qsizetype> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(),
              [&titles](qsizetype a, qsizetype b) { return QString::compare(titles.at(a), titles.at(b)) < 0; });

    m_sorted.clear();
    m_sorted.reserve(n);
    m_texts.clear();
    m_texts.reserve(n);
    for (qsizetype i : order) {
        m_sorted.append(songs.at(i));
        m_texts.append(searchText(songs.at(i)));
    }
}

const QList<SongSummary>& SongSearch::filter(const QList<SongSummary>& songs, const QString& query, bool youtubeMode)
{
    if (m_hasResult && sameList(songs, m_lastSongs) && query == m_lastQuery && youtubeMode == m_lastYoutube)
        return m_result;

    prepare(songs);
    if (query.isEmpty() || youtubeMode) {
        m_result = m_sorted;
    } else {
        // The matching rows first, then the list made at its size at once.
        const QStringMatcher matcher(query.toLower());
        std::vector<qsizetype> hits;
        const qsizetype n = m_texts.size();
        for (qsizetype i = 0; i < n; ++i)
            if (matcher.indexIn(m_texts.at(i)) >= 0)
                hits.push_back(i);
        QList<SongSummary> matches;
        matches.reserve(qsizetype(hits.size()));
        for (qsizetype i : hits)
            matches.append(m_sorted.at(i));
        m_result = std::move(matches);
    }
    m_hasResult = true;
    m_lastSongs = songs;
    m_lastQuery = query;
    m_lastYoutube = youtubeMode;
    return m_result;
}

} // namespace melorun
