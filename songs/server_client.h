#pragma once

#include "base/json.h"

// The kiosk's side of the kiosk server's API: the base address rule, one GET
// with its time limits and error texts, and the song, asset and update lists.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <functional>

namespace melorun {

// One song offered by the server.
struct ServerSong {
    qint64 id = 0;
    QString title;
    QString artist;
    QString songBookNumber;   // the server's own number, shown as it is
    QString downloadUrl;
    bool isReady = true;
    QString mediaType;        // "kar", "mp3" or "mp4"
    QString fileName;         // the server's name for the file
    qint64 size = 0;

    // From one element of a "songs" list; a missing or non-numeric "id"
    // throws. mediaType is the type that was asked for when the item has none.
    static ServerSong fromJson(const QVariantMap& item, const QString& requestedMediaType);
    // The row the operator's song list shows: "id", "title", "artist",
    // "songBookNumber", "isReady", "size".
    QVariantMap toRow() const;
    bool operator==(const ServerSong&) const = default;
};

// One background video or SoundFont offered by the server.
struct ServerAsset {
    QString name;
    qint64 size = 0;
    QString downloadUrl;

    static ServerAsset fromJson(const QVariantMap& item);
    bool operator==(const ServerAsset&) const = default;
};


// Trims, drops every "/" at the end and appends "/api" unless the address
// already ends with "/api" or "/index.php/api" (any letter case). Throws
// StateError "API Base URL is required." when nothing is left.
QString normalizeApiBaseUrl(const QString& text);

// What one load of the server's song list may take in all, over its pages
// and media types: past either bound it fails with "The server's song list
// is too large.". Each page is also at most kMaxBufferedBodyBytes.
struct SongListBudget {
    static constexpr qint64 kMaxSongs = 200'000;
    static constexpr qint64 kMaxBytes = qint64(64) << 20;
    qint64 songsLeft = kMaxSongs;
    qint64 bytesLeft = kMaxBytes;
};

// A client for one operation; made anew from the setting "apiBaseUrl".
class ServerClient {
public:
    explicit ServerClient(QString baseUrl) : m_baseUrl(std::move(baseUrl)) {}

    QString baseUrl() const { return m_baseUrl; }

    // The normalised base, "/" and the path without its leading "/"s. The
    // given query parameters are merged into the address's own, replacing
    // those of the same name.
    QUrl endpoint(const QString& path, const QList<QPair<QString, QString>>& query = {}) const;

    // One request; completes with the members of the answer's JSON object
    // (empty when the body is not a JSON object; a member holding an object
    // or an array holds its JSON text, see ServerAnswer). An error status
    // fails with the server's "code", else its "message", else
    // "Request failed: HTTP <status>".
    // With objectRequired, a 2xx answer that is not a JSON object fails too.
    QCoro::Task<QVariantMap> request(QByteArray method, QUrl address, bool objectRequired = false) const;
    QCoro::Task<QVariantMap> get(QString path, QList<QPair<QString, QString>> query = {}) const;

    // Every page of "karaoke/songs" for one media type, in order. Each song
    // is made as its entry is read, within the budget (a budget of its own
    // when none is given).
    QCoro::Task<QList<ServerSong>> fetchSongs(QString mediaType, SongListBudget* budget = nullptr) const;
    // The list under listKey of the answer of path; items without "name" left out.
    QCoro::Task<QList<ServerAsset>> fetchAssets(QString path, QString listKey) const;
    // The record of the latest kiosk installer.
    QCoro::Task<QVariantMap> fetchLatestUpdate() const;

    static constexpr int kSongsPerPage = 5000;
    static constexpr int kMaxSongPages = 200;

private:
    // What a request leaves: the answer's members (see request), whether it
    // was a JSON object, and the size of its body.
    struct ListAnswer {
        QVariantMap members;
        bool isObject = false;
        qint64 bodyBytes = 0;
    };
    // The request, with the list under listKey of a 2xx answer handed to
    // onElement entry by entry (an array there is then no member); the body
    // may be at most maxBytes, past which the request fails with
    // tooLargeMessage (or the transfer's own message when that is empty).
    QCoro::Task<ListAnswer> requestList(QByteArray method, QUrl address, QString listKey,
                                        std::function<void(const QVariant&)> onElement, bool objectRequired,
                                        qint64 maxBytes, QString tooLargeMessage = QString()) const;

    QString m_baseUrl;
};

} // namespace melorun
