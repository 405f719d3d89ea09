#include "songs/downloads.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <memory>

#include "base/errors.h"
#include "base/json.h"
#include "base/values.h"
#include "platform/file_ops.h"
#include "songs/sound_fonts.h"

namespace melorun {

namespace {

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
    limits.bodyMs = 0;
    limits.idleMs = 60000;
    return limits;
}

QCoro::Task<void> downloadFile(QString address, QString target, HttpLimits limits, PartialFileCheck checkPartial)
{
    const QUrl url(address);
    if (!isFetchableUrl(url))
        throw StateError(unfetchableUrlMessage(url));

    const QString partial = target + QStringLiteral(".part");
    std::exception_ptr failure;
    {
        HttpTransfer transfer{QNetworkRequest(url), limits};
        std::unique_ptr<QFile> file;
        try {
            transfer.start();
            co_await transfer.waitForHead();
            const int status = transfer.status();
            if (status < 200 || status > 299) {
                const QByteArray body = co_await transfer.readAll();
                throw StateError(errorStatusMessage(status, body));
            }
            const QString type = transfer.mediaType();
            if (type == QLatin1String("text/html") || type == QLatin1String("application/json"))
                throw StateError(QStringLiteral("Download failed: the server did not send the file."));

            file = std::make_unique<QFile>(partial);
            if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw StateError(QStringLiteral("Could not write %1: %2").arg(partial, file->errorString()));
            co_await transfer.streamTo(file.get());
            if (!file->flush())
                throw StateError(QStringLiteral("Could not write %1: %2").arg(partial, file->errorString()));
            file->close();
            file.reset();
            if (checkPartial)
                co_await checkPartial(partial);

            // One step, so a file already there stays whole when it cannot be replaced.
            QString reason;
            if (!renameReplacing(partial, target, &reason))
                throw StateError(QStringLiteral("Could not move the download to %1: %2").arg(target, reason));
        } catch (...) {
            failure = std::current_exception();
        }
        file.reset();
    }
    if (failure) {
        QFile::remove(partial);
        std::rethrow_exception(failure);
    }
}

bool isSoundFontFile(const QString& path)
{
    const QByteArray head = fileStart(path, 12);
    return head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "sfbk";
}

QCoro::Task<void> checkDownloadedSoundFont(QString path)
{
    const QString invalid = QStringLiteral("The downloaded file is not a valid SoundFont.");
    if (!isSoundFontFile(path))
        throw StateError(invalid);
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
    if (dot < 1 || !extensions.contains(name.mid(dot + 1).toLower()))
        throw StateError(QStringLiteral("Download failed: \"%1\" is not a song file name (.kar, .mid, .midi, .mp3 or .mp4).")
                             .arg(name));
}

QString safeAssetFileName(const QString& name)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9 ._()-]"));
    QString last = name.mid(qMax(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/'))) + 1);
    return last.replace(unsafe, QStringLiteral("_"));
}

} // namespace melorun
