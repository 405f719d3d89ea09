#pragma once

// The "karSong" message: the lyrics of the queue entry that plays, as the
// controller sends them to the customer screen.

#include <QString>
#include <QVariantMap>
#include <optional>

#include "songs/kar_parser.h"
#include "songs/local_song.h"

namespace melorun {

// The texts a "karSong" message carries in its "error".
inline const QString kNoSoundFontText = QStringLiteral("No SoundFont found. Add a .sf2 in Admin > Sound Font.");
inline const QString kKarPlaybackFailedText = QStringLiteral("This KAR/MIDI file could not be played.");
inline const QString kMp3PlaybackFailedText = QStringLiteral("This MP3 file could not be played.");

// The map of one "karSong" message:
//   "error"  the given error text (empty when none);
//   "title"  the title read from the file name, else the library title;
//   "artist" the artist read from the file name, else the song's second title
//            line, trimmed, when it is 1 to 40 characters long, else empty;
//   "lines"  one {"syllables": [[start ms, text], …]} per lyric line of the
//            parse, in order; empty without a parse (MP3 entries, failures).
QVariantMap buildKarSongMessage(const LocalSong& song, const std::optional<KarParseResult>& parse,
                                const QString& error = QString());

} // namespace melorun
