/*
 * Fetches JSON from the kiosk server and turns it into records. Each call builds its address with
 * endpoint() and ends in requestList(), which checks the address, downloads the body, and either
 * returns the answer's members or throws a StateError with the server's own text. List entries do
 * not come back in that result: they pass through a callback while the body is parsed, and
 * fetchSongs and fetchAssets build their records there. Since an array handed over that way is no
 * longer a member, both then check that nothing else was sent under the list's name. fetchSongs
 * also carries a budget across its pages.
 */
#include "songs/server_client.h"

#include <QUrlQuery>
#include <algorithm>
#include <memory>

#include "base/errors.h"
#include "base/json.h"
#include "base/values.h"
#include "songs/http_transfer.h"
#include "songs/server_answer.h"

namespace melorun {

namespace {

QString textOrEmpty(const QVariantMap& item, const QString& key)
{
    return jsonValueText(item.value(key));
}

qint64 intOrZero(const QVariantMap& item, const QString& key)
{
    // A size that cannot be read as a number counts as 0 and does not reject the entry, unlike the
    // id of a song.
    return numberToInt(item.value(key)).value_or(0);
}

// Every entry of a listed array must be an object.
void requireObject(const QVariant& item, const QString& key)
{
    if (!isMap(item))
        throw StateError(QStringLiteral("An entry of the server's \"%1\" is not an object.").arg(key));
}

// A list member that is absent or null lists nothing. An array under it was
// handed over entry by entry and is no member; anything else left there is
// not a list.
void requireNoOtherList(const QVariantMap& members, const QString& key)
{
    if (!isNull(members.value(key)))
        throw StateError(QStringLiteral("The server's \"%1\" is not a list.").arg(key));
}

} // namespace


// Only the id is required; the other fields fall back to empty text, 0 or the defaults below.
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
    // A missing or null value means ready. A boolean is taken as it is, and anything else counts
    // only when its text is exactly "true", so "TRUE" or 1 means not ready.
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
    // Tested after trimming and dropping slashes, so an entry such as " / " is refused as well.
    if (base.isEmpty())
        throw StateError(QStringLiteral("API Base URL is required."));
    // The lower-cased copy serves only the comparison; the result keeps its letter case.
    // "host/API/" becomes "host/API", and "host/kiosk" becomes "host/kiosk/api".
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
            // Removing first makes the given value replace one already in the address. It also
            // means that of two pairs with the same name in the query list, the later one wins.
            merged.removeAllQueryItems(name);
            merged.addQueryItem(name, value);
        }
        url.setQuery(merged);
    }
    return url;
}

QCoro::Task<QVariantMap> ServerClient::request(QByteArray method, QUrl address, bool objectRequired) const
{
    // With no list name and no callback, every array of the answer stays among the members as
    // text.
    const ListAnswer answer = co_await requestList(std::move(method), std::move(address), QString(), {}, objectRequired,
                                                   kMaxBufferedBodyBytes);
    co_return answer.members;
}

QCoro::Task<ServerClient::ListAnswer> ServerClient::requestList(QByteArray method, QUrl address, QString listKey,
                                                                std::function<void(const QVariant&)> onElement,
                                                                bool objectRequired, qint64 maxBytes,
                                                                QString tooLargeMessage) const
{
    // Refused before a transfer is created, so nothing is sent to such an address.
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
    const QByteArray body = co_await transfer->readAll(maxBytes, tooLargeMessage);
    // The status has to be read before reset() destroys the transfer.
    const int status = transfer->status();
    transfer.reset(); // the client goes, with its connections

    // The body is checked as UTF-8 in place, then read in one pass (see ServerAnswer).
    if (!body.isValidUtf8())
        throw StateError(QStringLiteral("The server's answer is not valid UTF-8 text."));

    const bool ok = status >= 200 && status <= 299;
    // An error answer is read without the list name, so its entries never reach the callback and
    // cannot be taken for results.
    const ServerAnswer answer = ok ? readServerAnswer(body, listKey, onElement) : readServerAnswer(body);

    // An HTML page in place of a list would read as "nothing listed".
    if (objectRequired && ok && !answer.isObject)
        throw StateError(QStringLiteral("The server did not send a song list (HTTP %1).").arg(status));
    if (ok)
        co_return ListAnswer{answer.members, answer.isObject, body.size()};

    QString message;
    // "message" is consulted only when "code" is absent or null. A code whose text is empty leads
    // to the HTTP status text, even if a message was sent.
    const QVariant code = answer.members.value(QStringLiteral("code"));
    if (!isNull(code))
        message = jsonValueText(code);
    else
        message = jsonValueText(answer.members.value(QStringLiteral("message")));
    if (message.isEmpty())
        message = QStringLiteral("Request failed: HTTP ") + QString::number(status);
    throw StateError(message);
}

QCoro::Task<QVariantMap> ServerClient::get(QString path, QList<QPair<QString, QString>> query) const
{
    // No object is required here, so a 2xx answer of another kind gives an empty map and the
    // caller has to cope with missing members.
    co_return co_await request(QByteArrayLiteral("GET"), endpoint(path, query));
}

// A budget passed in is reduced as pages arrive, so several calls sharing it count towards one
// total. It must stay alive until the task completes, as it is used again after each wait.
QCoro::Task<QList<ServerSong>> ServerClient::fetchSongs(QString mediaType, SongListBudget* budget) const
{
    SongListBudget own;
    if (!budget)
        budget = &own;
    const QString tooLarge = QStringLiteral("The server's song list is too large.");
    const QString key = QStringLiteral("songs");
    QList<ServerSong> songs;
    // Full pages of 5000 songs use up the default budget of 200,000 after 40 pages; the page limit
    // ends the loop for a server that keeps announcing more with small or empty pages.
    for (int page = 1; page <= kMaxSongPages; ++page) {
        const QList<QPair<QString, QString>> query{
            {QStringLiteral("media_type"), mediaType},
            {QStringLiteral("page"), QString::number(page)},
            {QStringLiteral("per_page"), QString::number(kSongsPerPage)},
        };
        if (budget->bytesLeft <= 0)
            throw StateError(tooLarge);
        // A page may be as large as any answer, unless less than that is left for the run.
        const bool runBound = budget->bytesLeft < kMaxBufferedBodyBytes;
        // songsLeft is lowered only after a whole page, so entries of the current page are counted
        // from this mark. With 10 left and 199,990 songs loaded, the tenth entry is still appended
        // and the eleventh throws, which ends the parse at once.
        const qint64 songsBefore = songs.size();
        // The callback refers to locals of this coroutine, which is sound because the request is
        // awaited before they change or go away.
        const ListAnswer answer = co_await requestList(
            QByteArrayLiteral("GET"), endpoint(QStringLiteral("karaoke/songs"), query), key,
            [&](const QVariant& item) {
                requireObject(item, key);
                if (songs.size() - songsBefore >= budget->songsLeft)
                    throw StateError(tooLarge);
                songs.append(ServerSong::fromJson(item.toMap(), mediaType));
            },
            true, runBound ? budget->bytesLeft : kMaxBufferedBodyBytes, runBound ? tooLarge : QString());
        requireNoOtherList(answer.members, key);
        budget->songsLeft -= songs.size() - songsBefore;
        budget->bytesLeft -= answer.bodyBytes;
        // Only a JSON true asks for another page; a missing value, the text "true" or the number 1
        // ends the list.
        const QVariant more = answer.members.value(QStringLiteral("has_more"));
        if (!(isBool(more) && more.toBool()))
            break;
    }
    co_return songs;
}

QCoro::Task<QList<ServerAsset>> ServerClient::fetchAssets(QString path, QString listKey) const
{
    QList<ServerAsset> assets;
    const ListAnswer answer = co_await requestList(
        QByteArrayLiteral("GET"), endpoint(path), listKey,
        [&](const QVariant& item) {
            requireObject(item, listKey);
            const QVariantMap entry = item.toMap();
            // An entry without a name is skipped, but one that is not an object fails the whole
            // list.
            if (!isNull(entry.value(QStringLiteral("name"))))
                assets.append(ServerAsset::fromJson(entry));
        },
        false, kMaxBufferedBodyBytes);
    // An answer that is no JSON object lists nothing, whatever was read before the fault.
    if (!answer.isObject)
        co_return {};
    requireNoOtherList(answer.members, listKey);
    co_return assets;
}

QCoro::Task<QVariantMap> ServerClient::fetchLatestUpdate() const
{
    // The members are passed on unchecked, and an answer that is no JSON object arrives as an
    // empty map.
    co_return co_await get(QStringLiteral("kiosk/update/latest.json"));
}

} // namespace melorun
