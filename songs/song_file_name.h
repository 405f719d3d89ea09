#pragma once

#include <QChar>
#include <QString>

namespace melorun {

// Number, title and artist read from a song file name such as
// '500731 - My Song - Some Artist.kar'. Never absent: empty text when missing.
struct SongFileName {
    QString number;   // the first six-digit number prefix, or empty
    QString title;
    QString artist;
    bool operator==(const SongFileName&) const = default;
};

// White space as ECMAScript regular expressions see it (\s): tab, line feed,
// vertical tab, form feed, carriage return, the Unicode space separators
// (blank, no-break space, U+1680, U+2000..U+200A, U+202F, U+205F, U+3000),
// the line and paragraph separators and U+FEFF.
bool isNameSpace(QChar c);

// The tolerant form of a name: "_" as blank, "~" between ASCII letters as a
// dash, every dash with white space on at least one side as " - ", white-space
// runs as one blank, no white space at the ends.
QString normalizeSongFileName(const QString& text);

// Reads a file name (with or without extension).
SongFileName parseSongFileName(const QString& fileName);

// The canonical name: the non-empty parts among number, title and artist
// joined by " - ", characters Windows forbids in file names replaced by "_",
// the extension kept as it was (letter case included).
QString cleanSongFileName(const QString& fileName);

} // namespace melorun
