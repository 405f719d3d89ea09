// STAND-IN until the library branch lands (see song_file_name.h): trims and
// replaces the characters Windows forbids; names already canonical pass
// unchanged. Take the library branch's version when merging.
#include "songs/song_file_name.h"

#include <QRegularExpression>

namespace melorun {

QString cleanSongFileName(const QString& fileName)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]"));
    QString name = fileName.trimmed();
    return name.replace(forbidden, QStringLiteral("_"));
}

} // namespace melorun
