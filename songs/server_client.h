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

// A client for one operation; made anew from the setting "apiBaseUrl".
class ServerClient {
public:
    explicit ServerClient(QString baseUrl) : m_baseUrl(std::move(baseUrl)) {}

    QString baseUrl() const { return m_baseUrl; }

    // The normalised base, "/" and the path without its leading "/"s. The
    // given query parameters are merged into the address's own, replacing
    // those of the same name.
    QUrl endpoint(const QString& path, const QList<QPair<QString, QString>>& query = {}) const;

    // One request; completes with the answer's JSON object (empty when the
    // body is not a JSON object). An error status fails with the server's
    // "code", else its "message", else "Request failed: HTTP <status>".
    // With objectRequired, a 2xx answer that is not a JSON object fails too.
    QCoro::Task<QVariantMap> request(QByteArray method, QUrl address, bool objectRequired = false) const;
    QCoro::Task<QVariantMap> get(QString path, QList<QPair<QString, QString>> query = {}) const;

    // Every page of "karaoke/songs" for one media type, in order.
    QCoro::Task<QList<ServerSong>> fetchSongs(QString mediaType) const;
    // The list under listKey of the answer of path; items without "name" left out.
    QCoro::Task<QList<ServerAsset>> fetchAssets(QString path, QString listKey) const;
    // The record of the latest kiosk installer.
    QCoro::Task<QVariantMap> fetchLatestUpdate() const;

    static constexpr int kSongsPerPage = 5000;
    static constexpr int kMaxSongPages = 200;

private:
    QString m_baseUrl;
};

} // namespace melorun
