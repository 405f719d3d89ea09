#pragma once

// STAND-IN until the library branch lands: only the declaration the downloads
// use, with the same signature. Take the library branch's version of this
// file (and of song_file_name.cpp) when merging.

#include <QString>

namespace melorun {

// The canonical name: the non-empty parts among number, title and artist
// joined by " - ", characters Windows forbids in file names replaced by "_",
// the extension kept as it was (letter case included).
QString cleanSongFileName(const QString& fileName);

} // namespace melorun
