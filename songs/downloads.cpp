/*
 * Downloads a file over HTTP into a part file beside its target and gives it the target's name at
 * the very end. downloadFile drives the order: address, response head, status and media type, part
 * file, streamed body, length, the caller's check, move. DownloadPartFile counts the bytes while
 * they stream in, which lets downloadFile compare them with the listed size afterwards. Failures
 * travel as exceptions and are held back until the part file is closed and removed. The other
 * functions test the first bytes of a file, or build and check the names that downloads are saved
 * under.
 */
#include "songs/downloads.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <memory>

#include "base/data_file.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/values.h"
#include "platform/file_ops.h"
#include "songs/sound_fonts.h"

namespace melorun {

namespace {

// A file that cannot be opened gives an empty array and a short one gives fewer than count bytes,
// so the header tests below answer false for both without a separate error path.
QByteArray fileStart(const QString& path, qint64 count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(count);
}

// The message of an error status: the server's "code" when it gives a
// non-empty one, else the status.
QString errorStatusMessage(int status, const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(body);
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // The decoder knows of bad bytes only once it has converted the body, so hasError is asked
    // after text is built. A body that is not valid UTF-8 falls through to the plain status
    // message.
    if (!decoder.hasError() && doc.isObject()) {
        const QString code = jsonValueText(fromJson(doc.object().value(QStringLiteral("code"))));
        if (!code.isEmpty())
            return code;
    }
    return QStringLiteral("Download failed: HTTP ") + QString::number(status);
}

} // namespace

HttpLimits fileDownloadLimits()
{
    HttpLimits limits;
    limits.connectMs = 15000;
    limits.responseMs = 60000;
    // Zero means no limit here: a large file may take as long as it needs while bytes keep coming,
    // and idleMs ends a transfer that has stalled.
    limits.bodyMs = 0;
    limits.idleMs = 60000;
    return limits;
}

namespace {

// The file a download is written into: counts what it takes and refuses
// more than the expected length, so an answer that goes on is stopped there.
class DownloadPartFile : public QFile {
public:
    using QFile::QFile;
    // To be set before the body is streamed. A negative value, the default, leaves the length
    // unchecked.
    void expect(qint64 bytes) { m_expected = bytes; }
    qint64 expected() const { return m_expected; }
    qint64 written() const { return m_written; }

protected:
    qint64 writeData(const char* data, qint64 length) override
    {
        // A chunk that would pass the limit is refused whole. With 1000 expected and 900 written,
        // a chunk of 200 makes 1100, so -1 is returned and the count stays at 900.
        if (m_expected >= 0 && m_written + length > m_expected) {
            setErrorString(QStringLiteral("The server sent more than %1 bytes.").arg(m_expected));
            return -1;
        }
        const qint64 done = QFile::writeData(data, length);
        if (done > 0)
            m_written += done;
        return done;
    }

private:
    qint64 m_expected = -1;
    qint64 m_written = 0;
};

// A new file of its own in the folder, made only if no file has its name.
std::unique_ptr<DownloadPartFile> createPartFile(const QString& folder)
{
    QString problem;
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto file = std::make_unique<DownloadPartFile>(folder + QLatin1Char('/') + newDownloadPartName());
        // NewOnly makes the existence test and the creation one step, so two downloads cannot end
        // up writing into the same file.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file;
        problem = file->errorString();
        // Tells a taken name from a folder that cannot be written. In the second case another name
        // would not help, so the loop ends at once with the error text saved above.
        if (file->exists())
            continue; // another download's name: draw again
        break;
    }
    throw StateError(QStringLiteral("Could not write a file in %1: %2").arg(folder, problem));
}

} // namespace

// The parameters are taken by value because the coroutine is suspended at each wait, when
// references to the caller's temporaries could already be dangling.
QCoro::Task<bool> downloadFile(QString address, QString target, HttpLimits limits, PartialFileCheck checkPartial,
                               ExistingFile existing, qint64 listedSize)
{
    const QUrl url(address);
    if (!isFetchableUrl(url))
        throw StateError(unfetchableUrlMessage(url));

    QString partial;
    bool saved = false;
    std::exception_ptr failure;
    {
        HttpTransfer transfer{QNetworkRequest(url), limits};
        std::unique_ptr<DownloadPartFile> file;
        try {
            transfer.start();
            co_await transfer.waitForHead();
            const int status = transfer.status();
            if (status < 200 || status > 299) {
                // The body of an error answer is read before throwing, as it may carry the
                // server's "code".
                const QByteArray body = co_await transfer.readAll();
                throw StateError(errorStatusMessage(status, body));
            }
            const QString type = transfer.mediaType();
            // A success status can still come with a web page or a JSON message. It is refused
            // before the part file is made, so there is nothing to clean up.
            if (type == QLatin1String("text/html") || type == QLatin1String("application/json"))
                throw StateError(QStringLiteral("Download failed: the server did not send the file."));

            // Made in the target's own folder, so the final move is a rename within one folder and
            // not a copy. partial is set only once the file exists; while it is empty, the cleanup
            // below has nothing to remove.
            file = createPartFile(QFileInfo(target).path());
            partial = file->fileName();
            // The transfer holds a body to its Content-Length; without one,
            // the server's list says how long the file is.
            if (transfer.announcedLength() < 0 && listedSize > 0)
                file->expect(listedSize);
            co_await transfer.streamTo(file.get());
            // Bytes counted as written may still sit in QFile's buffer. Flushing here brings out a
            // write error such as a full disk, which close() would not return.
            if (!file->flush())
                throw StateError(QStringLiteral("Could not write %1: %2").arg(partial, file->errorString()));
            // Catches a body that ended early; one that is too long was already stopped in
            // writeData. With 5000 listed and 4200 received, the message is "The server sent 4200
            // of 5000 bytes."
            if (file->expected() >= 0 && file->written() != file->expected())
                throw StateError(
                    QStringLiteral("The server sent %1 of %2 bytes.").arg(file->written()).arg(file->expected()));
            // Closed before the check and the move: checkPartial gets only the path and opens the
            // file itself, and Windows can refuse to rename a file that is still open.
            file->close();
            file.reset();
            if (checkPartial)
                co_await checkPartial(partial);

            QString reason;
            if (existing == ExistingFile::keep) {
                // Decided at the move itself: a file that appeared meanwhile
                // (copied in, or another download) is never written over.
                if (renameWithoutReplacing(partial, target, &reason)) {
                    saved = true;
                } else if (!pathEntryExists(target)) {
                    // Nothing has the target's name, so the move failed for another reason. When
                    // something does have it, no error is raised: saved stays false and the part
                    // file is removed below.
                    throw StateError(QStringLiteral("Could not move the download to %1: %2").arg(target, reason));
                }
            } else {
                // One step, so a file already there stays whole when it cannot be replaced.
                if (!renameReplacing(partial, target, &reason))
                    throw StateError(QStringLiteral("Could not move the download to %1: %2").arg(target, reason));
                saved = true;
            }
        } catch (...) {
            // Kept and not rethrown here, so that the part file's handle is closed before the file
            // is removed.
            failure = std::current_exception();
        }
        file.reset();
    }
    // Runs after a failure and also when an existing file was kept. After a successful move saved
    // is true and the part file's name is no longer in use.
    if (!saved && !partial.isEmpty())
        QFile::remove(partial);
    if (failure)
        std::rethrow_exception(failure);
    co_return saved;
}

bool isSoundFontFile(const QString& path)
{
    const QByteArray head = fileStart(path, 12);
    // Bytes 4 to 7 hold the RIFF chunk's length and are not compared. The size test turns away
    // files too short to have a form type.
    return head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "sfbk";
}

QCoro::Task<void> checkDownloadedSoundFont(QString path)
{
    const QString invalid = QStringLiteral("The downloaded file is not a valid SoundFont.");
    if (!isSoundFontFile(path))
        throw StateError(invalid);
    // Loading is the costly test, so it comes after the header test. The synthesizer's own problem
    // text is dropped: both refusals give the same message.
    const QString problem = co_await soundFontLoadProblemInBackground(path);
    if (!problem.isEmpty())
        throw StateError(invalid);
}

bool isMidiFile(const QString& path)
{
    return fileStart(path, 4) == "MThd";
}

QString serverSongRawFileName(const ServerSong& song)
{
    // Number "12" and file name "a.kar" give "12 - a.kar".
    QString name = song.songBookNumber.isEmpty() ? song.fileName
                                                 : song.songBookNumber + QStringLiteral(" - ") + song.fileName;
    if (name.isEmpty())
        name = song.title + (song.mediaType == QLatin1String("kar") ? QStringLiteral(".kar") : QStringLiteral(".mp4"));
    return name;
}

void checkSongDownloadName(const QString& name)
{
    if (name.trimmed().isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        throw StateError(QStringLiteral("Download failed: the server gave no usable file name (\"%1\").").arg(name));
    // A NUL or another control character cuts or garbles the name on disk.
    if (std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        throw StateError(QStringLiteral("Download failed: the server's file name holds a control character."));
    static const QStringList extensions{QStringLiteral("mp4"), QStringLiteral("kar"), QStringLiteral("mid"),
                                        QStringLiteral("midi"), QStringLiteral("mp3")};
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at index 0 is refused too, since ".mp3" has nothing before its extension. Only the
    // last dot counts and case does not: "Song.v2.KAR" has it at index 7 and passes as "kar".
    if (dot < 1 || !extensions.contains(name.mid(dot + 1).toLower()))
        throw StateError(QStringLiteral("Download failed: \"%1\" is not a song file name (.kar, .mid, .midi, .mp3 or .mp4).")
                             .arg(name));
}

QString safeAssetFileName(const QString& name)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9 ._()-]"));
    // Without a separator both searches give -1, and adding 1 starts at index 0, which keeps the
    // whole name. "a/b\c#1.sf2" is cut to "c#1.sf2" and returned as "c_1.sf2".
    QString last = name.mid(qMax(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/'))) + 1);
    return last.replace(unsafe, QStringLiteral("_"));
}

} // namespace melorun
