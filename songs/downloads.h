#pragma once

// File downloads from the kiosk server and the checks on what arrived.

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

#include "songs/http_transfer.h"
#include "songs/server_client.h"

namespace melorun {

// The limits of a file download: 15 s to connect, 60 s for the response
// head, no limit on the whole body but at most 60 s without any bytes.
HttpLimits fileDownloadLimits();

// What a download does when a file already has the target's name.
enum class ExistingFile {
    replace, // the download takes its place (a background or SoundFont fetched again)
    keep,    // the file stays untouched and the download is dropped (a song)
};

// Fetches address into target. The body goes, as it arrives, into a file of
// its own in the target's folder (newDownloadPartName), which takes the
// target's name only when complete and checked; on any failure it is removed
// and nothing is written to target. Refused: addresses other than
// http/https, an error status (message: the server's "code", else
// "Download failed: HTTP <status>"), and a text/html or application/json
// answer ("Download failed: the server did not send the file.").
// A body of another length than its Content-Length fails; so does one of
// another length than listedSize (the size the server's list gives, when
// above 0) when the answer carries no length: "The server sent N of M
// bytes.", or "The server sent more than M bytes.", which stops the reading
// there. checkPartial, when given, looks at the complete file before it
// takes the target's name and throws to refuse it.
// With ExistingFile::keep, a file that has the target's name at the moment
// the download would take it (compared as the file system compares names)
// is never replaced: the download is dropped and the answer is false. True
// when the download was saved as target.
using PartialFileCheck = std::function<QCoro::Task<void>(QString partialPath)>;
QCoro::Task<bool> downloadFile(QString address, QString target, HttpLimits limits = fileDownloadLimits(),
                               PartialFileCheck checkPartial = {}, ExistingFile existing = ExistingFile::replace,
                               qint64 listedSize = 0);

// True when the file starts with "RIFF" and bytes 8-11 are "sfbk".
bool isSoundFontFile(const QString& path);

// Throws StateError("The downloaded file is not a valid SoundFont.") unless
// the file has a SoundFont header and the synthesizer loads it (the load
// runs on a background worker).
QCoro::Task<void> checkDownloadedSoundFont(QString path);

// True when the file starts with "MThd", the header of a standard MIDI file.
bool isMidiFile(const QString& path);

// The file name a server song is saved under, before cleaning: its number,
// " - " and its file name; the file name alone without a number; the title
// and ".kar" or ".mp4" when the server gives no file name.
QString serverSongRawFileName(const ServerSong& song);

// Throws StateError unless name can be written as a song file of the
// library: not empty, "." or "..", no control character (NUL included), and
// ending in a song extension.
void checkSongDownloadName(const QString& name);

// The file name of a downloaded background or SoundFont: the part after the
// last "\" or "/", every character other than A-Z a-z 0-9 blank . _ ( ) -
// replaced by "_".
QString safeAssetFileName(const QString& name);

} // namespace melorun
