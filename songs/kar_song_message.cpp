/*
 * Builds the map for one song from its file name, its library record and, when there is one, its
 * lyric parse. Names found in the file name win over the other sources, and a missing parse just
 * leaves the lyric list empty.
 */
#include "songs/kar_song_message.h"

#include <QVariantList>

#include "songs/song_file_name.h"

namespace melorun {

QVariantMap buildKarSongMessage(const LocalSong& song, const std::optional<KarParseResult>& parse, const QString& error)
{
    const SongFileName name = parseSongFileName(song.fileName);
    const QString title = name.title.isEmpty() ? song.title : name.title;
    QString artist = name.artist;
    // The size test must come first, since the entry at index 1 is read below.
    if (artist.isEmpty() && parse && parse->titles.size() >= 2) {
        const QString second = parse->titles.at(1).trimmed();
        if (!second.isEmpty() && second.size() <= 40)
            artist = second;
    }
    QVariantList lines;
    if (parse) {
        lines.reserve(parse->lines.size());
        for (const KarLyricLine& line : parse->lines) {
            QVariantList syllables;
            syllables.reserve(line.size());
            // Each syllable becomes a two-element list, so a pair (1200, "la") is sent as [1200,
            // "la"].
            for (const KarLyricSyllable& syllable : line)
                syllables.append(QVariant(QVariantList{qint64(syllable.first), syllable.second}));
            lines.append(QVariantMap{{QStringLiteral("syllables"), syllables}});
        }
    }
    return QVariantMap{
        {QStringLiteral("error"), error},
        {QStringLiteral("title"), title},
        {QStringLiteral("artist"), artist},
        {QStringLiteral("lines"), lines},
    };
}

} // namespace melorun
