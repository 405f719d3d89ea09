#pragma once

#include <QList>
#include <QString>

namespace melorun {

// One song file of the library.
struct LocalSong {
    qint64 id = 0;            // unique in the process; identifies the song in queue and commands
    QString path;             // full path as the listing gives it
    QString fileName;         // last path component, extension included
    QString title;            // from the file name; the whole file name when that gives none
    QString artist;           // from the file name, or empty
    QString songBookNumber;   // the number customers see and type
    QString number;           // raw six-digit number, or the assigned one
    bool isVideo = false;     // extension "mp4"
    qint64 size = 0;          // bytes at scan time
    bool isMp3 = false;       // extension "mp3"

    // "mp4", "mp3" or "kar".
    QString mediaType() const { return isVideo ? QStringLiteral("mp4") : isMp3 ? QStringLiteral("mp3") : QStringLiteral("kar"); }
    bool operator==(const LocalSong&) const = default;
};

// The test whether a record's id equals the given id, for finding a song by id.
inline auto matchesId(qint64 id)
{
    return [id](const auto& record) { return record.id == id; };
}

} // namespace melorun
