#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/file_ops.h"
#include "songs/local_song.h"

namespace melorun {

// The song-book number customers see and type for a raw song number: a fixed
// one-to-one mapping of 100000..999999 onto itself. Any other text (empty,
// not six characters, not a number, below 100000 such as '000123') is
// returned unchanged. Printed song books depend on this mapping: it must
// never change.
QString songBookNumberFor(const QString& raw);

// How long the number of a song whose file is gone stays reserved for it: a
// printed song book still sends customers there, and the file may come back.
inline constexpr qint64 kGoneSongNumberDays = 90;

// The kiosk's record of song numbers, kept in local_numbers.json: the number
// each song of the library holds, by the path of its file, and for the files
// that are gone, the day the kiosk found them gone.
struct SongNumberRecord {
    // Path key (fileSystemPathKey) -> the number the song there holds.
    QHash<QString, qint64> numbers;
    // The order in which keys entered `numbers`, which the file keeps. It
    // may still name keys that have since moved; those are passed over.
    QStringList order;
    // Path key -> the day its file was first found gone. A key of a present
    // song has none.
    QHash<QString, QDate> gone;
    // Keys read from the earlier form of the file, which lower-cased every
    // path, not yet matched to a file (see assignSongNumbers).
    QSet<QString> lowerCasedKeys;
    // How the file system tells paths apart (letter case ignored or not).
    bool ignoreCase = kFileNamesIgnoreCase;

    QString keyOf(const QString& path) const { return fileSystemPathKey(path, ignoreCase); }
    // Records the number of a present song (added, or replacing its entry).
    void set(const QString& key, qint64 number);
    // Moves an entry to another key (the song's file was renamed), with its
    // number, over any entry `to` had (a file gone from there earlier).
    // Nothing happens when `from` has no entry. True when it moved.
    bool move(const QString& from, const QString& to);
};

// Numbers the songs in place (their number and songBookNumber) and brings the
// record up to date; `today` dates the files found gone. The rules, in order:
// 1. A song keeps the number the record holds for its path. Between two
//    songs holding one number, the one present at the last numbering keeps
//    it; a song whose file came back keeps its number only when no other
//    song holds it and no other file gone for less than kGoneSongNumberDays
//    held it.
// 2. A song not numbered yet takes the six-digit number of its file name
//    (the first by lower-cased file name wins), unless a present song holds
//    it or a file gone for less than kGoneSongNumberDays held it as a number
//    the kiosk gave (not one of its own name).
// 3. The rest get new numbers from 900000 upward, never one that a present
//    song holds or that a file gone for less than kGoneSongNumberDays held.
//    When 999999 is passed, the numbers in that range held for files gone go
//    to the remaining songs, those of the files gone longest first; past
//    those, numbering stops and the remaining songs keep what they had.
// Entries of files that are gone stay in the record. An entry read from the
// earlier form of the file (a lower-cased path) goes to the one file whose
// lower-cased path it is, once there is exactly one. True when the record
// changed (it is to be written).
bool assignSongNumbers(QList<LocalSong>& songs, SongNumberRecord& record, QDate today);

// local_numbers.json: one compact object, "#format": 2 first, then the
// entries in record order: the path key with its number, followed by
// "#gone <key>" with the day (yyyymmdd) for a file that is gone and
// "#lower-cased <key>": 1 for a key still in the earlier form.
QByteArray songNumbersJson(const SongNumberRecord& record);

// Reads local_numbers.json in either form: the earlier one, where every
// member is a lower-cased path with its number (all keys then count as
// lower-cased), or the form written by songNumbersJson. Numbers are
// truncated to integers. nullopt when the text is not a JSON object or a
// member is not of its kind (a number; a valid day; "#format" 2; no other
// "#" member).
std::optional<SongNumberRecord> parseSongNumbersJson(const QByteArray& text);

} // namespace melorun
