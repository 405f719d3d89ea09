#include "songs/server_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStringDecoder>
#include <QUrlQuery>
#include <memory>

#include "base/errors.h"
#include "base/json.h"
#include "base/values.h"
#include "songs/http_transfer.h"

namespace melorun {

namespace {

QString textOrEmpty(const QVariantMap& item, const QString& key)
{
    return jsonValueText(item.value(key));
}

qint64 intOrZero(const QVariantMap& item, const QString& key)
{
    return numberToInt(item.value(key)).value_or(0);
}

// The elements of a list under key: absent or null is empty; anything other
// than a list of objects fails the fetch.
QList<QVariantMap> objectList(const QVariantMap& answer, const QString& key)
{
    const QVariant value = answer.value(key);
    if (isNull(value))
        return {};
    if (!isList(value))
        throw StateError(QStringLiteral("The server's \"%1\" is not a list.").arg(key));
    QList<QVariantMap> items;
    for (const QVariant& element : value.toList()) {
        if (!isMap(element))
            throw StateError(QStringLiteral("An entry of the server's \"%1\" is not an object.").arg(key));
        items.append(element.toMap());
    }
    return items;
}

} // namespace


ServerSong ServerSong::fromJson(const QVariantMap& item, const QString& requestedMediaType)
{
    ServerSong song;
    const std::optional<qint64> id = numberToInt(item.value(QStringLiteral("id")));
    if (!id)
        throw StateError(QStringLiteral("A server song has no numeric \"id\"."));
    song.id = *id;
    song.title = textOrEmpty(item, QStringLiteral("title"));
    song.artist = textOrEmpty(item, QStringLiteral("artist"));
    song.songBookNumber = textOrEmpty(item, QStringLiteral("song_book_number"));
    song.downloadUrl = textOrEmpty(item, QStringLiteral("download_url"));
    const QVariant ready = item.value(QStringLiteral("is_ready"));
    song.isReady = isNull(ready) ? true : (isBool(ready) ? ready.toBool() : jsonValueText(ready) == QLatin1String("true"));
    const QVariant type = item.value(QStringLiteral("media_type"));
    song.mediaType = isNull(type) ? requestedMediaType : jsonValueText(type);
    song.fileName = textOrEmpty(item, QStringLiteral("file_name"));
    song.size = intOrZero(item, QStringLiteral("size"));
    return song;
}

QVariantMap ServerSong::toRow() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("artist"), artist},
        {QStringLiteral("songBookNumber"), songBookNumber},
        {QStringLiteral("isReady"), isReady},
        {QStringLiteral("size"), size},
    };
}

ServerAsset ServerAsset::fromJson(const QVariantMap& item)
{
    ServerAsset asset;
    asset.name = textOrEmpty(item, QStringLiteral("name"));
    asset.size = intOrZero(item, QStringLiteral("size"));
    asset.downloadUrl = textOrEmpty(item, QStringLiteral("download_url"));
    return asset;
}

QString normalizeApiBaseUrl(const QString& text)
{
    QString base = text.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        throw StateError(QStringLiteral("API Base URL is required."));
    const QString lower = base.toLower();
    if (lower.endsWith(QLatin1String("/api")) || lower.endsWith(QLatin1String("/index.php/api")))
        return base;
    return base + QStringLiteral("/api");
}

QUrl ServerClient::endpoint(const QString& path, const QList<QPair<QString, QString>>& query) const
{
    QString relative = path;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    QUrl url(normalizeApiBaseUrl(m_baseUrl) + QLatin1Char('/') + relative);
    if (!query.isEmpty()) {
        QUrlQuery merged(url);
        for (const auto& [name, value] : query) {
            merged.removeAllQueryItems(name);
            merged.addQueryItem(name, value);
        }
        url.setQuery(merged);
    }
    return url;
}

QCoro::Task<QVariantMap> ServerClient::request(QByteArray method, QUrl address, bool objectRequired) const
{
    if (!isFetchableUrl(address))
        throw StateError(unfetchableUrlMessage(address));
    QNetworkRequest request(address);
    request.setRawHeader("Accept", "application/json");
    HttpLimits limits;
    limits.connectMs = 15000;
    limits.responseMs = 30000;
    limits.bodyMs = 30000;
    auto transfer = std::make_unique<HttpTransfer>(request, limits);
    transfer->start(method);
    const QByteArray body = co_await transfer->readAll();
    const int status = transfer->status();
    transfer.reset(); // the client goes, with its connections

    // The body is at most kMaxBufferedBodyBytes (the transfer refuses larger
    // answers as they arrive); it is checked as UTF-8, then read as JSON as it is.
    {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(body);
        if (decoder.hasError())
            throw StateError(QStringLiteral("The server's answer is not valid UTF-8 text."));
    }

    QVariantMap answer;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject())
        answer = fromJson(doc.object()).toMap();

    // An HTML page in place of a list would read as "nothing listed".
    if (objectRequired && status >= 200 && status <= 299 && !doc.isObject())
        throw StateError(QStringLiteral("The server did not send a song list (HTTP %1).").arg(status));
    if (status >= 200 && status <= 299)
        co_return answer;

    QString message;
    const QVariant code = answer.value(QStringLiteral("code"));
    if (!isNull(code))
        message = jsonValueText(code);
    else
        message = jsonValueText(answer.value(QStringLiteral("message")));
    if (message.isEmpty())
        message = QStringLiteral("Request failed: HTTP ") + QString::number(status);
    throw StateError(message);
}

QCoro::Task<QVariantMap> ServerClient::get(QString path, QList<QPair<QString, QString>> query) const
{
    co_return co_await request(QByteArrayLiteral("GET"), endpoint(path, query));
}

QCoro::Task<QList<ServerSong>> ServerClient::fetchSongs(QString mediaType) const
{
    QList<ServerSong> songs;
    for (int page = 1; page <= kMaxSongPages; ++page) {
        const QList<QPair<QString, QString>> query{
            {QStringLiteral("media_type"), mediaType},
            {QStringLiteral("page"), QString::number(page)},
            {QStringLiteral("per_page"), QString::number(kSongsPerPage)},
        };
        const QVariantMap answer = co_await request(QByteArrayLiteral("GET"), endpoint(QStringLiteral("karaoke/songs"), query), true);
        for (const QVariantMap& item : objectList(answer, QStringLiteral("songs")))
            songs.append(ServerSong::fromJson(item, mediaType));
        const QVariant more = answer.value(QStringLiteral("has_more"));
        if (!(isBool(more) && more.toBool()))
            break;
    }
    co_return songs;
}

QCoro::Task<QList<ServerAsset>> ServerClient::fetchAssets(QString path, QString listKey) const
{
    const QVariantMap answer = co_await get(path);
    QList<ServerAsset> assets;
    for (const QVariantMap& item : objectList(answer, listKey)) {
        if (isNull(item.value(QStringLiteral("name"))))
            continue;
        assets.append(ServerAsset::fromJson(item));
    }
    co_return assets;
}

QCoro::Task<QVariantMap> ServerClient::fetchLatestUpdate() const
{
    co_return co_await get(QStringLiteral("kiosk/update/latest.json"));
}

} // namespace melorun
