/*
 * Tests the kiosk's phone remote over real loopback sockets, with Phone playing the client and
 * RemoteKiosk starting a KioskController whose settings switch the remote on. A connection is
 * greeted with a nonce, answers with an HMAC proof keyed by the pairing code or by a stored token,
 * and after "ok" and a first "state" line may send commands. Replies arrive in order on one
 * socket, so a test has to read the earlier lines before the one it wants. Effects are checked on
 * the kiosk's side too: its settings, the pushes on its home and admin channels, and the files in
 * the data folder.
 */
#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/data_folders.h"
#include "base/json.h"
#include "base/values.h"
#include "core/kiosk_controller.h"
#include "core/remote_pairing.h"
#include "core/remote_server.h"
#include "support/async.h"
#include "support/recording_channel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

using namespace melorun;
using test::awaitTask;

namespace {

// A phone on the loopback interface.
class Phone {
public:
    explicit Phone(quint16 port)
    {
        // The system completes the TCP handshake from the listen queue, so this blocking wait does
        // not depend on the kiosk having accepted yet. A failed connect is not reported here; it
        // shows up as an empty object from next().
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(5000);
    }

    // Returns one line as an object, or an empty object on timeout, on a closed connection or when
    // the line holds no JSON object. Callers then read empty strings and zeros, which fail their
    // expectations.
    QJsonObject next(int timeoutMs = 3000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!socket.canReadLine() && !deadline.hasExpired()) {
            // A closed socket may still hold a last line, such as a refusal sent just before the
            // close, so the loop gives up only once the buffer is empty as well.
            if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
                break;
            // Waiting this way keeps the event loop running, which the sockets need to make
            // progress.
            QTest::qWait(5);
        }
        if (!socket.canReadLine())
            return {};
        return QJsonDocument::fromJson(socket.readLine()).object();
    }

    // A newline ends each message, and the compact form keeps the JSON itself free of line breaks.
    void send(const QJsonObject& o) { sendRaw(QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n"); }
    void sendRaw(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }

    // True as soon as the socket is no longer connected, whichever side ended it.
    bool closedByKiosk(int timeoutMs = 3000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
            QTest::qWait(5);
        return socket.state() != QAbstractSocket::ConnectedState;
    }

    // Has to be the first read on the connection, because it takes the nonce from the greeting.
    // The code is only the HMAC key over nonce + id and is never sent itself. Returns the "ok" or
    // "denied" line; the "state" line that follows an "ok" is left unread.
    QJsonObject authByCode(const QString& code, const QString& id, const QString& name)
    {
        const QString nonce = next().value("nonce").toString();
        send({{"t", "auth"}, {"id", id}, {"mode", "code"}, {"name", name}, {"proof", hmacSha256Hex(code, nonce + id)}});
        return next();
    }

    QJsonObject authByToken(const QString& token, const QString& id)
    {
        const QString nonce = next().value("nonce").toString();
        send({{"t", "auth"}, {"id", id}, {"mode", "token"}, {"proof", hmacSha256Hex(token, nonce + id)}});
        return next();
    }

    QTcpSocket socket;
};

struct RemoteKiosk {
    std::unique_ptr<KioskController> c;
    test::PushRecorder rec;

    // The extra settings are spliced in after the first member, so they must begin with a comma:
    // ,"mediaVolume":95 gives {"remoteEnabled":true,"mediaVolume":95}. The file is written before
    // the controller is made, so that it starts with these values.
    explicit RemoteKiosk(const QByteArray& extraSettings = "")
    {
        QByteArray settings = R"({"remoteEnabled":true)" + extraSettings + "}";
        writeFileAtomically(appDataFolder() + "/settings.json", settings);
        ControllerOptions o;
        o.mediaOutput = false;
        c = std::make_unique<KioskController>(o);
        rec.attach(c->homeChannel(), "home");
    }
    // Usable only while the remote is on: remoteServer() is null once it has been disabled.
    quint16 port() const { return c->remoteServer()->port(); }
    QString code() { return c->remotePairings().code(); }
    QVariantMap admin(const QString& cmd) { return awaitTask(c->adminChannel()->invoke(cmd)).toMap(); }

    // A paired and authenticated phone.
    std::unique_ptr<Phone> pairedPhone(const QString& id = "phone-1")
    {
        auto phone = std::make_unique<Phone>(port());
        const QJsonObject ok = phone->authByCode(code(), id, "Kim's phone");
        EXPECT_EQ(ok.value("t").toString(), "ok");
        // Takes the first "state" line off the socket, so that the next line a test reads answers
        // its own command.
        EXPECT_EQ(phone->next().value("t").toString(), "state");
        return phone;
    }
};

const QRegularExpression hex24("^[0-9a-f]{24}$");
const QRegularExpression hex32("^[0-9a-f]{32}$");

} // namespace

TEST(RemotePairing, CodeThenTokenPairingOverLoopback)
{
    RemoteKiosk k;
    Phone phone(k.port());
    const QJsonObject hello = phone.next();
    // QJsonObject returns its keys sorted, hence the alphabetical list.
    EXPECT_EQ(hello.keys(), (QStringList{"name", "nonce", "t"}));
    EXPECT_EQ(hello.value("t").toString(), "hello");
    EXPECT_TRUE(hex24.match(hello.value("nonce").toString()).hasMatch());
    EXPECT_EQ(hello.value("name").toString(), machineName());
    EXPECT_FALSE(machineName().isEmpty());

    const QString id = "dev-42";
    phone.send({{"t", "ping"}}); // ignored before authentication
    phone.send({{"t", "auth"}, {"id", id}, {"mode", "code"}, {"name", "Kim's phone"},
                {"proof", hmacSha256Hex(k.code(), hello.value("nonce").toString() + id)}});
    // Had the early ping been answered, a "pong" would be read here in place of "ok".
    const QJsonObject ok = phone.next();
    EXPECT_EQ(ok.value("t").toString(), "ok");
    const QString token = ok.value("token").toString();
    EXPECT_TRUE(hex32.match(token).hasMatch());
    const QJsonObject state = phone.next();
    EXPECT_EQ(state.value("t").toString(), "state");
    // The seven keys below plus "t".
    EXPECT_EQ(state.size(), 8);
    for (const char* key : {"tempo", "tempoEnabled", "key", "keyEnabled", "vol", "muted", "playing"})
        EXPECT_TRUE(state.contains(key)) << key;

    const QByteArray stored = readWholeFile(appDataFolder() + "/remote.json");
    EXPECT_TRUE(stored.contains(token.toUtf8()));
    EXPECT_TRUE(stored.contains("Kim's phone"));
    EXPECT_EQ(QFile::permissions(appDataFolder() + "/remote.json") & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    const QVariantMap info = k.admin("remoteInfo");
    EXPECT_EQ(info.value("paired").toList(), QVariantList{"Kim's phone"});
    EXPECT_EQ(info.value("connected").toLongLong(), 1);
    EXPECT_EQ(info.value("code").toString(), k.code());

    phone.send({{"t", "ping"}});
    EXPECT_EQ(phone.next().value("t").toString(), "pong");

    Phone again(k.port());
    const QJsonObject ok2 = again.authByToken(token, id);
    EXPECT_EQ(ok2.value("t").toString(), "ok");
    // A token is handed out only when pairing by code; logging in with it does not issue another.
    EXPECT_FALSE(ok2.contains("token"));
}

// The console hears of every phone that pairs, comes back or leaves: an
// admin state push follows, and the info it then reads lists the phone.
TEST(RemotePairing, APairingAndALeavingPhoneEachPushTheAdminState)
{
    RemoteKiosk k;
    k.rec.attach(k.c->adminChannel(), "admin");
    // The start-up scan ends with a full refresh of its own; after it, only
    // the phones push.
    ASSERT_TRUE(QTest::qWaitFor([&] { return k.rec.count("home", "songsUpdated") > 0; }, 10000));
    // Lets pushes that trail the scan arrive before the recorder is cleared, since the counts of 1
    // and 2 below are exact.
    QTest::qWait(20);
    k.rec.clear();
    auto phone = k.pairedPhone("dev-7");
    EXPECT_TRUE(QTest::qWaitFor([&] { return k.rec.count("admin", "stateUpdate") == 1; }, 3000));
    EXPECT_EQ(k.rec.count("home", "stateUpdate"), 0) << "only the console needs to hear of it";
    QVariantMap info = k.admin("remoteInfo");
    EXPECT_EQ(info.value("paired").toList(), QVariantList{"Kim's phone"});
    EXPECT_EQ(info.value("connected").toLongLong(), 1);

    // A phone that has not authenticated is no news.
    Phone stranger(k.port());
    // Reading the greeting makes sure the kiosk has accepted this connection before it leaves.
    stranger.next();
    stranger.socket.disconnectFromHost();
    phone->socket.disconnectFromHost();
    EXPECT_TRUE(QTest::qWaitFor([&] { return k.rec.count("admin", "stateUpdate") == 2; }, 3000));
    // The count may reach 2 before a surplus push arrives; this pause gives one time to show up.
    QTest::qWait(50);
    EXPECT_EQ(k.rec.count("admin", "stateUpdate"), 2);
    info = k.admin("remoteInfo");
    EXPECT_EQ(info.value("connected").toLongLong(), 0);
    EXPECT_EQ(info.value("paired").toList(), QVariantList{"Kim's phone"});
}

TEST(RemotePairing, RefusalsAndLockOutWithAnInjectedClock)
{
    // Declared before the kiosk, so that it is destroyed after it.
    FakeClock clock;
    setCurrentClock(&clock);
    RemoteKiosk k;
    {
        Phone phone(k.port());
        // An unknown device id is refused as "unpaired", and this counts as the first of the five
        // failures.
        EXPECT_EQ(phone.authByToken("0123", "unknown-id").value("why").toString(), "unpaired");
        EXPECT_TRUE(phone.closedByKiosk());
    }
    {
        Phone phone(k.port());
        EXPECT_EQ(phone.authByCode("000000", "dev", "x").value("why").toString(), "code");
        EXPECT_TRUE(phone.closedByKiosk());
    }
    // Three more failures at t = 10, 20 and 30 s join the two at t = 0.
    for (int i = 0; i < 3; ++i) {
        clock.advance(10000);
        Phone phone(k.port());
        EXPECT_EQ(phone.authByCode("000000", "dev", "x").value("t").toString(), "denied");
    }
    // Five failures, the first at t=0: locked until the oldest is more than 60 whole seconds old.
    clock.advance(30000); // t = 60 s
    {
        Phone phone(k.port());
        // A locked address gets the refusal in place of the greeting, before it sends anything.
        const QJsonObject first = phone.next();
        EXPECT_EQ(first.value("t").toString(), "denied");
        EXPECT_EQ(first.value("why").toString(), "locked");
        EXPECT_TRUE(phone.closedByKiosk());
    }
    clock.advance(1000); // t = 61 s: the first failure has aged out
    {
        Phone phone(k.port());
        EXPECT_EQ(phone.next().value("t").toString(), "hello");
    }
    // An empty device id never pairs, even with the right code.
    {
        Phone phone(k.port());
        EXPECT_EQ(phone.authByCode(k.code(), "", "x").value("t").toString(), "denied");
    }
    EXPECT_TRUE(k.c->remotePairings().deviceNames().isEmpty());
    setCurrentClock(nullptr);
}

TEST(RemoteCommands, VolumeMuteTempoAndDigits)
{
    RemoteKiosk k(R"(,"mediaVolume":95)");
    auto phone = k.pairedPhone();
    auto vol = [&](const QJsonObject& msg) {
        phone->send(msg);
        return phone->next().value("vol").toInt();
    };
    // One step is 10: 95 + 10 is held at 100, and further down 5 - 10 is held at 0.
    EXPECT_EQ(vol({{"t", "vol"}, {"delta", 1}}), 100);
    k.c->settings().set("mediaVolume", qint64(50));
    // A missing delta counts as one step up, 50 to 60.
    EXPECT_EQ(vol({{"t", "vol"}}), 60);
    k.c->settings().set("mediaVolume", qint64(5));
    EXPECT_EQ(vol({{"t", "vol"}, {"delta", -1}}), 0);
    // Steps from a phone are stored at most once a second: the last one follows.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return readWholeFile(appDataFolder() + "/settings.json").contains(R"("mediaVolume":0)"); }, 10000));

    phone->send({{"t", "mute"}});
    EXPECT_TRUE(phone->next().value("muted").toBool());
    phone->send({{"t", "mute"}});
    const QJsonObject unmuted = phone->next();
    EXPECT_FALSE(unmuted.value("muted").toBool());
    EXPECT_EQ(unmuted.value("vol").toInt(), 0);

    // Tempo while the tempo controls are off: nothing changes and no state is sent.
    phone->send({{"t", "tempo"}, {"delta", 1}});
    phone->send({{"t", "vol"}, {"delta", "up"}}); // wrong type: nothing
    // The digit goes last as a marker: messages are handled in order, so once its push arrives the
    // two before it have been dealt with, and the checks below can tell that they changed nothing.
    phone->send({{"t", "digit"}, {"d", 5}});
    const QVariant push = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return k.rec.count("home", "remoteCommand") > 0; }, 3000));
        return k.rec.last("home", "remoteCommand");
    }();
    EXPECT_EQ(push.toMap(), (QVariantMap{{"t", "digit"}, {"d", qint64(5)}}));
    EXPECT_EQ(k.c->tempoPercent(), 100);
    // None of the three messages was answered with a line.
    EXPECT_FALSE(phone->socket.canReadLine());
    EXPECT_EQ(k.c->getInt("mediaVolume"), 0);
}

TEST(RemoteCommands, TempoAndKeyWhenEnabledReachTheHomeCommands)
{
    RemoteKiosk k(R"(,"karTempoEnabled":true)");
    auto phone = k.pairedPhone();
    phone->send({{"t", "tempo"}, {"delta", 2}});
    const QJsonObject state = phone->next();
    // Two steps of 5 from 100.
    EXPECT_EQ(state.value("tempo").toInt(), 110);
    phone->send({{"t", "key"}, {"delta", -1}});
    EXPECT_EQ(phone->next().value("key").toInt(), -1);
}

TEST(RemoteServer, NewCodeRevokesTokensAndDisablingClosesWaitingPhones)
{
    RemoteKiosk k;
    auto phone = k.pairedPhone("dev-a");
    // Read before the new code is made, because that drops the stored tokens.
    const QString oldToken = *k.c->remotePairings().tokenFor("dev-a");
    const QString newCode = awaitTask(k.c->adminChannel()->invoke("remoteNewCode")).toString();
    EXPECT_EQ(newCode.size(), 6);
    EXPECT_TRUE(phone->closedByKiosk());
    Phone retry(k.port());
    EXPECT_EQ(retry.authByToken(oldToken, "dev-a").value("why").toString(), "unpaired");

    Phone waiting(k.port());
    EXPECT_EQ(waiting.next().value("t").toString(), "hello");
    k.c->settings().set("remoteEnabled", false);
    // Brings the server in line with the changed setting: it closes the greeted but
    // unauthenticated phone and removes the server, so port() must not be called after this.
    k.c->updateRemoteServer();
    EXPECT_TRUE(waiting.closedByKiosk());
    EXPECT_EQ(k.c->remoteServer(), nullptr);
}

TEST(RemoteServer, FallsBackToAFreePortWhenTheUsualOneIsTaken)
{
    QTcpServer blocker;
    // Taken before the kiosk starts. If another program already holds the port, listen() fails and
    // the comparison of ports is skipped.
    const bool blocked = blocker.listen(QHostAddress::AnyIPv4, RemoteServer::kDefaultPort);
    RemoteKiosk k;
    ASSERT_TRUE(k.c->remoteServer()->isListening());
    if (blocked) {
        EXPECT_NE(k.port(), RemoteServer::kDefaultPort);
    }
    const QVariantMap info = k.admin("remoteInfo");
    EXPECT_EQ(info.value("port").toLongLong(), k.port());
    EXPECT_EQ(pairingLink({"192.168.1.5", "10.0.0.2"}, 40123, "123456"), "songtide://pair?h=192.168.1.5,10.0.0.2&p=40123&c=123456");
    Phone phone(k.port());
    EXPECT_EQ(phone.next().value("t").toString(), "hello");
}

TEST(RemoteServer, AHugeLineClosesOnlyThatConnection)
{
    RemoteKiosk k;
    Phone flood(k.port());
    Phone other(k.port());
    EXPECT_EQ(flood.next().value("t").toString(), "hello");
    // One mebibyte without a newline never forms a complete line, so the kiosk has to act on the
    // size of what it has buffered.
    flood.sendRaw(QByteArray(1024 * 1024, 'x'));
    EXPECT_TRUE(flood.closedByKiosk(5000));
    // The other phone, already connected, still pairs; a new one is still greeted.
    EXPECT_EQ(other.authByCode(k.code(), "dev-b", "B").value("t").toString(), "ok");
    Phone third(k.port());
    EXPECT_EQ(third.next().value("t").toString(), "hello");
}

TEST(RemoteHelpers, HmacAndRandomHex)
{
    // A known answer fixes the argument order, key first and message second, and the lower-case
    // hex output that both sides of a proof must share.
    EXPECT_EQ(hmacSha256Hex("key", "The quick brown fox jumps over the lazy dog"),
              "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
    // The argument counts bytes, so 12 gives 24 hex digits.
    EXPECT_TRUE(hex24.match(randomHex(12)).hasMatch());
    EXPECT_NE(randomHex(16), randomHex(16));
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    // Different lengths are unequal even when one text begins with the other.
    EXPECT_FALSE(constantTimeEquals("abc", "abcd"));
}
