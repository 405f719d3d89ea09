#pragma once

// The library search of the select-song panel. Songs are listed by title
// (compared in lower case); a query keeps the songs whose number, title or
// artist contains it anywhere, ignoring case. The sort and the lower-cased
// texts are made once per song list, so a keystroke only scans them, and
// asking again with the same inputs returns the last result as it is.

#include <QList>
#include <QString>
#include <QStringList>

#include "home/home_state.h"

namespace melorun {

class SongSearch {
public:
    // What a song is searched by: its song-book number, title and artist,
    // in lower case, separated by spaces.
    static QString searchText(const SongSummary& song);

    // The songs of the list matching the query, in title order; the whole
    // list in title order when the query is empty or in YouTube mode. The
    // query is used as it is (not trimmed). "The same list" means the same
    // list object: a copy of the list the last call was given, not an equal
    // list that was made anew.
    const QList<SongSummary>& filter(const QList<SongSummary>& songs, const QString& query, bool youtubeMode = false);

    // The whole list in title order, as the last call sorted it.
    const QList<SongSummary>& sorted() const { return m_sorted; }
    // How many times a list was sorted (once per new list object).
    int sortCount() const { return m_sortCount; }

private:
    static bool sameList(const QList<SongSummary>& a, const QList<SongSummary>& b);
    void prepare(const QList<SongSummary>& songs);

    // The list the sorted copy was made from (kept, so it stays that object).
    QList<SongSummary> m_source;
    bool m_prepared = false;
    QList<SongSummary> m_sorted;
    QStringList m_texts;
    int m_sortCount = 0;

    // The inputs and output of the last call.
    bool m_hasResult = false;
    QList<SongSummary> m_lastSongs;
    QString m_lastQuery;
    bool m_lastYoutube = false;
    QList<SongSummary> m_result;
};

} // namespace melorun
