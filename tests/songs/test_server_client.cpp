// The kiosk server client against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QUrlQuery>
#include <memory>

#include "base/errors.h"
#include "songs/server_answer.h"
#include "songs/server_client.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "support/async.h"

using namespace melorun;
using melorun::test::HttpReply;
using melorun::test::HttpRequestRecord;
using melorun::test::LoopbackHttpServer;
using melorun::test::awaitTask;

namespace {

// The message of the error a task fails with ("" when it succeeds).
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    // The task's result is dropped, so one template serves a task of any T. Only what is thrown
    // while the task is awaited is caught: the argument expression, such as the client's
    // constructor, runs in the caller before this block is entered, so an exception from there
    // would escape into the test.
    try {
        awaitTask(std::move(task));
    } catch (...) {
        return errorText(std::current_exception());
    }
    return QString();
}

} // namespace

TEST(ServerClient, NormalizesTheBaseAddress)
{
    const struct {
        const char* given;
        const char* expected;
    } cases[] = {
        {"http://h/x/", "http://h/x/api"},
        {"http://h/x", "http://h/x/api"},
        {"  http://h/x///  ", "http://h/x/api"},
        {"http://h/x/API", "http://h/x/API"},
        {"http://h/index.php/api/", "http://h/index.php/api"},
        {"http://h/Index.PHP/Api", "http://h/Index.PHP/Api"},
        {"http://h/apis", "http://h/apis/api"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeApiBaseUrl(QString::fromUtf8(c.given)), QString::fromUtf8(c.expected)) << c.given;

    // The third text has characters in it, but nothing is left of it once blanks and slashes are
    // stripped, so it has to be refused like the empty one.
    for (const char* blank : {"", "   ", " /// "}) {
        try {
            normalizeApiBaseUrl(QString::fromUtf8(blank));
            // ADD_FAILURE records the failure without throwing, so the handler below does not see
            // it and the remaining blanks are still tried.
            ADD_FAILURE() << "accepted '" << blank << "'";
        } catch (const StateError& e) {
            EXPECT_EQ(e.message, QStringLiteral("API Base URL is required."));
        }
    }
}

TEST(ServerClient, EndpointJoinsThePathAndMergesTheQuery)
{
    const ServerClient client(QStringLiteral("http://h/x/"));
    // The number of leading slashes makes no difference: none, one or two all join to the base
    // with a single slash.
    EXPECT_EQ(client.endpoint(QStringLiteral("/karaoke/songs")), client.endpoint(QStringLiteral("karaoke/songs")));
    EXPECT_EQ(client.endpoint(QStringLiteral("//karaoke/songs")).toString(), QStringLiteral("http://h/x/api/karaoke/songs"));

    const QList<QPair<QString, QString>> query{{QStringLiteral("page"), QStringLiteral("2")},
                                               {QStringLiteral("per_page"), QStringLiteral("5000")}};
    // The path brings its own query here. Its "sort" has no counterpart in the list and survives,
    // while "page=9" gives way to the listed "page=2".
    const QUrl url = client.endpoint(QStringLiteral("karaoke/songs?sort=new&page=9"), query);
    const QUrlQuery merged(url);
    EXPECT_EQ(url.path(), QStringLiteral("/x/api/karaoke/songs"));
    EXPECT_EQ(merged.queryItemValue(QStringLiteral("sort")), QStringLiteral("new"));
    // All values of "page" are compared because queryItemValue returns only the first, which would
    // hide a second "page" left behind it.
    EXPECT_EQ(merged.allQueryItemValues(QStringLiteral("page")), QStringList{QStringLiteral("2")});
    EXPECT_EQ(merged.queryItemValue(QStringLiteral("per_page")), QStringLiteral("5000"));
}

TEST(ServerClient, GetAsksForJsonAndDecodesTheObject)
{
    LoopbackHttpServer server;
    // The handlers are registered under "/api" because the client adds that segment to the
    // server's bare address.
    server.on(QStringLiteral("/api/kiosk/update/latest.json"),
              HttpReply::json(R"({"versionCode":7,"versionName":"1.2","windowsUrl":"http://x/Setup.msi"})"));
    server.on(QStringLiteral("/api/list"), HttpReply::json(R"([1,2,3])"));

    const ServerClient client(server.url());
    const QVariantMap update = awaitTask(client.fetchLatestUpdate());
    EXPECT_EQ(update.value(QStringLiteral("versionCode")).toLongLong(), 7);
    EXPECT_EQ(update.value(QStringLiteral("versionName")).toString(), QStringLiteral("1.2"));
    // An assertion, since the lines below index into the list. It also has to come before the
    // "list" request, which adds a second record.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).method, QByteArray("GET"));
    EXPECT_EQ(server.requests().at(0).headers.value("accept"), QByteArray("application/json"));

    // An answer that is JSON but not an object reads as an empty map.
    EXPECT_TRUE(awaitTask(client.get(QStringLiteral("list"))).isEmpty());
}

// A "code" that is present and not null wins over "message", and a number is turned into text, so
// 404 gives "404". A null code lets the message through. An empty code still counts as chosen: the
// message "Y" is then not used and the text falls back to the HTTP status, as it does for a body
// that is not JSON.
TEST(ServerClient, ErrorAnswersGiveTheServersCodeOrMessage)
{
    const struct {
        HttpReply reply;
        const char* message;
    } cases[] = {
        {HttpReply::json(R"({"code":"X","message":"Y"})", 422), "X"},
        {HttpReply::json(R"({"code":null,"message":"Y"})", 422), "Y"},
        {HttpReply::json(R"({"code":404})", 404), "404"},
        {HttpReply::json(R"({"code":"","message":"Y"})", 400), "Request failed: HTTP 400"},
        {HttpReply::json(R"({"message":""})", 400), "Request failed: HTTP 400"},
        {HttpReply::html("<html>Bad gateway</html>", 502), "Request failed: HTTP 502"},
        {HttpReply::bytes("\xff\xfe{}", "application/json"), "The server's answer is not valid UTF-8 text."},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server;
        server.on(QStringLiteral("/api/x"), c.reply);
        // The temporary client lives until the end of this full expression, and failureOf waits
        // for the task inside it, so the task does not outlive its client. A task stored in a
        // variable would need a named client.
        EXPECT_EQ(failureOf(ServerClient(server.url()).get(QStringLiteral("x"))), QString::fromUtf8(c.message))
            << c.reply.body.constData();
    }
}

TEST(ServerClient, RefusesAddressesOtherThanHttp)
{
    for (const char* base : {"file:///etc", "data:text/plain,hello", "qrc:/app", "ftp://127.0.0.1/x"}) {
        // The refusal has to arrive through the task: building the client and calling get both
        // happen before failureOf starts to catch.
        const QString message = failureOf(ServerClient(QString::fromUtf8(base)).get(QStringLiteral("karaoke/songs")));
        EXPECT_TRUE(message.startsWith(QStringLiteral("Only http and https addresses can be fetched"))) << base << ": "
                                                                                                         << qPrintable(message);
    }
    // A server that cannot be reached fails with the network's own text.
    auto closed = std::make_unique<LoopbackHttpServer>();
    // The address is read while the server still exists. Destroying the server then leaves an
    // address where it no longer listens, which is why it is held by a pointer that can be reset
    // in the middle of the test.
    const QString url = closed->url();
    closed.reset();
    EXPECT_FALSE(failureOf(ServerClient(url).get(QStringLiteral("x"))).isEmpty());
}

TEST(ServerClient, FetchSongsFollowsHasMoreForAtMost200Pages)
{
    LoopbackHttpServer server;
    server.on(QStringLiteral("/api/karaoke/songs"), [](const HttpRequestRecord& r) {
        // Every page claims that more follow, so only the page limit can end the loop. The id
        // repeats the page number, so the first and last ids below show that pages are asked for
        // from 1 to 200 and their songs kept in that order. One song per page, against the 5000
        // asked for, also shows that a short page does not end the list.
        const QByteArray page = r.query.queryItemValue(QStringLiteral("page")).toUtf8();
        return HttpReply::json(R"({"songs":[{"id":)" + page + R"(}],"has_more":true})");
    });
    const QList<ServerSong> songs = awaitTask(ServerClient(server.url()).fetchSongs(QStringLiteral("kar")));
    EXPECT_EQ(server.requestCount(QStringLiteral("/api/karaoke/songs")), 200);
    ASSERT_EQ(songs.size(), 200);
    EXPECT_EQ(songs.first().id, 1);
    EXPECT_EQ(songs.last().id, 200);
    // Index 4 is the fifth request, hence page 5.
    const QUrlQuery query = server.requests().at(4).query;
    EXPECT_EQ(query.queryItemValue(QStringLiteral("media_type")), QStringLiteral("kar"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("page")), QStringLiteral("5"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("per_page")), QStringLiteral("5000"));
}

TEST(ServerClient, FetchSongsStopsUnlessHasMoreIsExactlyTrue)
{
    const struct {
        // Raw JSON pasted in before the closing brace, so it brings its own comma; the empty one
        // yields an object without the "has_more" member. The text "true" and the number 1 end the
        // list just as false does.
        QByteArray secondPageMore;
        int requests;
    } cases[] = {{"", 2}, {R"(,"has_more":false)", 2}, {R"(,"has_more":"true")", 2}, {R"(,"has_more":1)", 2}};
    for (const auto& c : cases) {
        LoopbackHttpServer server;
        server.on(QStringLiteral("/api/karaoke/songs"), [&c](const HttpRequestRecord& r) {
            const QString page = r.query.queryItemValue(QStringLiteral("page"));
            // The first page always continues with two songs, so a total of three proves that the
            // songs of the page that ends the list are kept too.
            if (page == QLatin1String("1"))
                return HttpReply::json(R"({"songs":[{"id":1},{"id":2}],"has_more":true})");
            return HttpReply::json(R"({"songs":[{"id":3}])" + c.secondPageMore + "}");
        });
        const QList<ServerSong> songs = awaitTask(ServerClient(server.url()).fetchSongs(QStringLiteral("mp4")));
        EXPECT_EQ(server.requestCount(QStringLiteral("/api/karaoke/songs")), c.requests) << c.secondPageMore.constData();
        EXPECT_EQ(songs.size(), 3);
    }
}

// Fractions are cut off, not rounded: 12.9 gives id 12 and 1234.7 gives size 1234. Numbers in text
// fields become text, and null reads as an empty text or as 0. A song without "is_ready" counts as
// ready, and one without "media_type" takes the type that was asked for, while its own "mp3"
// stands even in a "kar" list.
TEST(ServerClient, SongFieldsTakeTheirDefaultsAndTextForms)
{
    LoopbackHttpServer server;
    server.on(QStringLiteral("/api/karaoke/songs"),
              HttpReply::json(R"({"songs":[
                  {"id":12.9,"title":"T","artist":null,"song_book_number":500731,"download_url":"http://x/a.kar",
                   "file_name":"a.kar","size":1234.7},
                  {"id":13,"is_ready":false,"media_type":"mp3","title":7.5,"size":null}]})"));
    const QList<ServerSong> songs = awaitTask(ServerClient(server.url()).fetchSongs(QStringLiteral("kar")));
    ASSERT_EQ(songs.size(), 2);
    const ServerSong& a = songs[0];
    EXPECT_EQ(a.id, 12);
    EXPECT_EQ(a.title, QStringLiteral("T"));
    EXPECT_EQ(a.artist, QString());
    EXPECT_EQ(a.songBookNumber, QStringLiteral("500731"));
    EXPECT_EQ(a.downloadUrl, QStringLiteral("http://x/a.kar"));
    EXPECT_TRUE(a.isReady);
    EXPECT_EQ(a.mediaType, QStringLiteral("kar"));
    EXPECT_EQ(a.fileName, QStringLiteral("a.kar"));
    EXPECT_EQ(a.size, 1234);
    const ServerSong& b = songs[1];
    EXPECT_FALSE(b.isReady);
    EXPECT_EQ(b.mediaType, QStringLiteral("mp3"));
    EXPECT_EQ(b.title, QStringLiteral("7.5"));
    EXPECT_EQ(b.size, 0);
}

// One bad entry costs the whole list: the valid song with id 1 ahead of it is not returned. An id
// written as text is not converted, even when it holds only digits.
TEST(ServerClient, MalformedListsFailTheWholeFetch)
{
    const struct {
        QByteArray body;
        const char* message;
    } cases[] = {
        {R"({"songs":[{"id":1},{"title":"no id"}]})", "A server song has no numeric \"id\"."},
        {R"({"songs":[{"id":"12"}]})", "A server song has no numeric \"id\"."},
        {R"({"songs":[{"id":1},5]})", "An entry of the server's \"songs\" is not an object."},
        {R"({"songs":{"id":1}})", "The server's \"songs\" is not a list."},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server;
        server.on(QStringLiteral("/api/karaoke/songs"), HttpReply::json(c.body));
        EXPECT_EQ(failureOf(ServerClient(server.url()).fetchSongs(QStringLiteral("kar"))), QString::fromUtf8(c.message))
            << c.body.constData();
    }
    LoopbackHttpServer empty;
    // Null is taken as no songs, unlike the object in the last case above, which is an error.
    empty.on(QStringLiteral("/api/karaoke/songs"), HttpReply::json(R"({"songs":null})"));
    EXPECT_TRUE(awaitTask(ServerClient(empty.url()).fetchSongs(QStringLiteral("kar"))).isEmpty());
}

TEST(ServerClient, FetchAssetsSkipsItemsWithoutAName)
{
    LoopbackHttpServer server;
    server.on(QStringLiteral("/api/karaoke/backgrounds"),
              HttpReply::json(R"({"backgrounds":[{"name":"a.mp4","size":10,"download_url":"http://x/a.mp4"},
                                                 {"size":5},{"name":null},{"name":42}]})"));
    const QList<ServerAsset> assets =
        awaitTask(ServerClient(server.url()).fetchAssets(QStringLiteral("karaoke/backgrounds"), QStringLiteral("backgrounds")));
    // Of the four items, the one without a name and the one with a null name are dropped without
    // failing the fetch. The number 42 is a name once turned into text, and its missing size and
    // address become 0 and an empty text.
    ASSERT_EQ(assets.size(), 2);
    EXPECT_EQ(assets[0], (ServerAsset{QStringLiteral("a.mp4"), 10, QStringLiteral("http://x/a.mp4")}));
    EXPECT_EQ(assets[1], (ServerAsset{QStringLiteral("42"), 0, QString()}));
}

// An answer is read in one pass: the members as values (an object or an array
// among them as its JSON text), the listed entries one by one.
TEST(ServerAnswer, KeepsMembersAndHandsOverListedEntries)
{
    const struct {
        const char* what;
        QByteArray text;
        bool isObject;
        QVariantMap members;
        // Entries are handed over while the text is still being read, so they can arrive from an
        // answer that turns out to be broken: the text cut short delivers ids 1 and 2 and still
        // ends with isObject false. A caller must check isObject before relying on them.
        QVariantList entries;
    } cases[] = {
        {"scalars and the list",
         R"({"songs":[{"id":1,"title":"A"},{"id":2.0,"size":1.5,"x":null}],"has_more":true,"n":-3})", true,
         {{"has_more", true}, {"n", qint64(-3)}},
         {QVariantMap{{"id", qint64(1)}, {"title", "A"}}, QVariantMap{{"id", qint64(2)}, {"size", 1.5}, {"x", QVariant()}}}},
        {"nested values are kept as their text",
         R"({"code":{"b":[1,"x\"y",{}],"a":true},"songs":[{"title":["t",2e3]}, [1, 2], "s"]})", true,
         {{"code", R"({"b":[1,"x\"y",{}],"a":true})"}},
         {QVariantMap{{"title", R"(["t",2e3])"}}, "[1,2]", "s"}},
        {"a list under another name is a member", R"({"list":[1,2],"songs":{"id":1}})", true,
         {{"list", "[1,2]"}, {"songs", R"({"id":1})"}}, {}},
        {"numbers as the kiosk reads them", R"({"a":9007199254740993,"b":18446744073709551615,"c":1e400})", false, {}, {}},
        {"whole numbers that fit", R"({"a":9223372036854775807,"b":1e15,"c":-0.5})", true,
         {{"a", qint64(9223372036854775807)}, {"b", qint64(1000000000000000)}, {"c", -0.5}}, {}},
        {"text cut short after two entries", R"({"songs":[{"id":1},{"id":2},{"id)", false, {},
         {QVariantMap{{"id", qint64(1)}}, QVariantMap{{"id", qint64(2)}}}},
        {"an array at the top", R"([{"id":1}])", false, {}, {}},
        {"not JSON", "<html>502</html>", false, {}, {}},
        {"garbage after the object", R"({"a":1} x)", false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QVariantList entries;
        const ServerAnswer answer =
            readServerAnswer(c.text, QStringLiteral("songs"), [&](const QVariant& entry) { entries.append(entry); });
        EXPECT_EQ(answer.isObject, c.isObject);
        // Members are compared only for a complete object. In the case with 1e400 that number is
        // beyond the range of a double and makes the whole answer unreadable; the same "a" and "b"
        // are read without it below.
        if (c.isObject) {
            EXPECT_EQ(answer.members, c.members);
        }
        EXPECT_EQ(entries, c.entries);
    }
    // 9007199254740993 is beyond what a double holds exactly: as the kiosk's JSON reading, a whole qint64.
    const ServerAnswer big = readServerAnswer(R"({"a":9007199254740993,"b":18446744073709551615})");
    EXPECT_EQ(big.members.value("a"), QVariant(qint64(9007199254740993)));
    // This is 2^64 - 1, above the largest qint64 of 9223372036854775807, so it is kept as a
    // double, which rounds it to 2^64.
    EXPECT_EQ(big.members.value("b"), QVariant(18446744073709551615.0));
}

// One load of the song list keeps at most 200,000 songs and reads at most
// 64 MiB, over all its pages and media types. The rule is shown here with a
// budget made smaller; the kiosk's own figures are those two.
TEST(ServerClient, ASongListIsBoundedInSongsAndBytesOverPagesAndMediaTypes)
{
    EXPECT_EQ(SongListBudget().songsLeft, 200000);
    EXPECT_EQ(SongListBudget().bytesLeft, qint64(64) << 20);
    const QString tooLarge = QStringLiteral("The server's song list is too large.");
    // Ids count up from firstId, and a count of 0 gives an empty list, which is still a valid
    // page.
    auto songPage = [](int count, int firstId, bool more) {
        QByteArray body = R"({"songs":[)";
        for (int i = 0; i < count; ++i)
            body += (i ? ",{\"id\":" : "{\"id\":") + QByteArray::number(firstId + i) + "}";
        return HttpReply::json(body + R"(],"has_more":)" + (more ? "true" : "false") + "}");
    };
    // kar: 4 pages of 500 songs, all that a budget of 2,000 holds; mp3: one page.
    const struct {
        int mp3Songs;
        const char* failure;
    } cases[] = {{0, ""}, {1, "The server's song list is too large."}};
    for (const auto& c : cases) {
        LoopbackHttpServer server;
        server.on(QStringLiteral("/api/karaoke/songs"), [&](const HttpRequestRecord& r) {
            // Pages count from 1, so page 1 holds ids 0 to 499 and page 4 holds 1500 to 1999 and
            // reports no more.
            const int page = r.query.queryItemValue(QStringLiteral("page")).toInt();
            if (r.query.queryItemValue(QStringLiteral("media_type")) == QLatin1String("kar"))
                return songPage(500, (page - 1) * 500, page < 4);
            return songPage(c.mp3Songs, 100000, false);
        });
        // Both fetches draw on this one budget, so their order matters: "kar" uses up all 2,000
        // songs and "mp3" starts with none left. A budget used up exactly is no error, as the case
        // with 0 songs shows; a single further song is.
        SongListBudget budget;
        budget.songsLeft = 2000;
        const ServerClient client(server.url());
        EXPECT_EQ(awaitTask(client.fetchSongs(QStringLiteral("kar"), &budget)).size(), 2000);
        EXPECT_EQ(failureOf(client.fetchSongs(QStringLiteral("mp3"), &budget)), QString::fromUtf8(c.failure));
    }

    // Pages of 1.5 MiB (white space, one song each) against 4 MiB: two fit,
    // the third is cut at the 1 MiB that is left. A page is never more than
    // the 16 MiB of any answer, whatever is left.
    LoopbackHttpServer server;
    QByteArray padded = R"({"songs":[{"id":1}],"has_more":true)";
    // 3 << 19 is 1,572,864 bytes, or 1.5 MiB. The text above lacks its closing brace, so the
    // blanks go inside the object and the page stays valid JSON; the 1 taken off makes room for
    // that brace.
    padded += QByteArray((qsizetype(3) << 19) - padded.size() - 1, ' ') + "}";
    server.on(QStringLiteral("/api/karaoke/songs"), HttpReply::json(padded));
    SongListBudget budget;
    budget.bytesLeft = qint64(4) << 20;
    EXPECT_EQ(failureOf(ServerClient(server.url()).fetchSongs(QStringLiteral("kar"), &budget)), tooLarge);
    // The third page is still requested, because 1 MiB is left after two, and it fails while being
    // read. As each page says that more follow, the byte limit is what stops the loop here.
    EXPECT_EQ(server.requestCount(QStringLiteral("/api/karaoke/songs")), 3);
    // Only pages read in full are charged: 4 - 1.5 - 1.5 leaves 1 MiB, and the page that failed
    // takes nothing off.
    EXPECT_EQ(budget.bytesLeft, qint64(1) << 20);
}
