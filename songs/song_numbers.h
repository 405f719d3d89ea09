#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

#include "songs/local_song.h"

namespace melorun {

// The song-book number customers see and type for a raw song number: a fixed
// one-to-one mapping of 100000..999999 onto itself. Any other text (empty,
// not six characters, not a number, below 100000 such as '000123') is
// returned unchanged. Printed song books depend on this mapping: it must
// never change.
QString songBookNumberFor(const QString& raw);

// Song numbers remembered by lower-cased full path, with the order in which
// the paths entered the map (the order local_numbers.json is written in).
struct SongNumberMap {
    QHash<QString, qint64>& numbers;
    QStringList& order;

    // Adds or replaces an entry; a replaced entry keeps its place in the order.
    void set(const QString& lowerPath, qint64 number);
};

// Numbers the songs in place (their number and songBookNumber) and extends
// the map. A song keeps the six-digit number of its file name unless a song
// earlier by lower-cased file name already has it. Every other song first
// takes its remembered number when that is free; the rest get new numbers
// from 900000 upward, never one that is used or remembered for a song of the
// list. When 999999 is passed, numbering stops and the remaining songs keep
// what they had. True when at least one new number was assigned.
bool assignSongNumbers(QList<LocalSong>& songs, SongNumberMap map);

// local_numbers.json: one compact object, members in map order.
QByteArray songNumbersJson(const QHash<QString, qint64>& numbers, const QStringList& order);

// The members of local_numbers.json in file order, each value truncated to an
// integer; nullopt when the text is not a JSON object or any value is not a number.
std::optional<QList<QPair<QString, qint64>>> parseSongNumbersJson(const QByteArray& text);

} // namespace melorun
