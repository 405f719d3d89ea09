// The phone remote against an attacker on the same network, over 127.0.0.1
// with a fake clock: guessing the pairing code, piling up idle connections,
// an oversized device name.
#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/data_folders.h"
#include "base/values.h"
#include "core/kiosk_controller.h"
#include "core/remote_pairing.h"
#include "core/remote_server.h"
#include "support/async.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <memory>
#include <vector>

using namespace melorun;

namespace {

// A phone (or an attacker's socket) on the loopback interface. Connecting
// does not block, so that the kiosk keeps accepting while many are opened.
class Peer {
public:
    explicit Peer(quint16 port) { socket.connectToHost(QHostAddress::LocalHost, port); }
    // From another loopback address (127.0.0.2 and up), as another machine of the network.
    Peer(quint16 port, const QString& from)
    {
        socket.bind(QHostAddress(from));
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    QJsonObject next(int timeoutMs = 3000)
    {
        (void)QTest::qWaitFor([&] { return socket.canReadLine() || closed(); }, timeoutMs);
        if (!socket.canReadLine())
            return {};
        return QJsonDocument::fromJson(socket.readLine()).object();
    }
    QString nonce() { return next().value("nonce").toString(); }

    static QByteArray line(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n"; }
    static QByteArray codeAuth(const QString& code, const QString& nonce, const QString& id, const QString& name = "x")
    {
        return line({{"t", "auth"}, {"id", id}, {"mode", "code"}, {"name", name}, {"proof", hmacSha256Hex(code, nonce + id)}});
    }
    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }

    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    bool closedByKiosk(int timeoutMs = 3000)
    {
        return QTest::qWaitFor([&] { return closed(); }, timeoutMs);
    }

    QTcpSocket socket;
};

struct Kiosk {
    FakeClock clock;
    std::unique_ptr<KioskController> c;

    explicit Kiosk(const QByteArray& extraSettings = "")
    {
        setCurrentClock(&clock);
        QFile::remove(appDataFolder() + "/remote.json"); // no phone paired by an earlier test
        writeFileAtomically(appDataFolder() + "/settings.json", R"({"remoteEnabled":true)" + extraSettings + "}");
        c = std::make_unique<KioskController>(ControllerOptions{false});
    }
    ~Kiosk()
    {
        c.reset();
        setCurrentClock(nullptr);
    }
    RemoteServer* server() const { return c->remoteServer(); }
    quint16 port() const { return server()->port(); }
    QString code() { return c->remotePairings().code(); }
    QString wrongCode() { return code() == "100000" ? "100001" : "100000"; }

    std::unique_ptr<Peer> pairedPhone(const QString& id)
    {
        auto phone = std::make_unique<Peer>(port());
        phone->send(Peer::codeAuth(code(), phone->nonce(), id));
        EXPECT_EQ(phone->next().value("t").toString(), "ok");
        EXPECT_EQ(phone->next().value("t").toString(), "state");
        return phone;
    }

    // Opens count connections without waiting on each.
    std::vector<std::unique_ptr<Peer>> open(int count)
    {
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < count; ++i) {
            peers.push_back(std::make_unique<Peer>(port()));
            if (i % 16 == 15)
                QTest::qWait(1); // let the kiosk accept: the listen backlog is short
        }
        return peers;
    }
};

bool pongs(Peer& phone)
{
    phone.send(Peer::line({{"t", "ping"}}));
    return phone.next().value("t").toString() == "pong";
}

} // namespace

TEST(RemoteAttacks, ARefusedProofEndsTheConnectionBeforeAnyBufferedLine)
{
    Kiosk k(R"(,"mediaVolume":50)");
    Peer attacker(k.port());
    const QString nonce = attacker.nonce();
    ASSERT_FALSE(nonce.isEmpty());
    QByteArray write;
    for (int i = 0; i < 7; ++i)
        write += Peer::codeAuth(k.wrongCode(), nonce, "evil");
    write += Peer::codeAuth(k.code(), nonce, "evil");
    for (int i = 0; i < 3; ++i)
        write += Peer::line({{"t", "vol"}, {"delta", 1}});
    attacker.send(write);

    const QJsonObject answer = attacker.next();
    EXPECT_EQ(answer.value("t").toString(), "denied");
    EXPECT_EQ(answer.value("why").toString(), "code");
    EXPECT_TRUE(attacker.closedByKiosk());
    EXPECT_TRUE(attacker.next(100).isEmpty()); // nothing after the refusal
    EXPECT_TRUE(k.c->remotePairings().deviceNames().isEmpty());
    EXPECT_EQ(k.c->getInt("mediaVolume"), 50);
    // One refusal is one failed attempt: the address is not locked.
    Peer next(k.port());
    EXPECT_EQ(next.next().value("t").toString(), "hello");
}

TEST(RemoteAttacks, ConnectionsOpenedBeforeTheFailuresAreLockedOutToo)
{
    Kiosk k;
    k.server()->setPendingLimits(32, 64); // all twenty stay open: only the lock-out is tested
    auto peers = k.open(20);
    QStringList nonces;
    for (auto& p : peers)
        nonces << p->nonce();
    ASSERT_EQ(nonces.size(), 20);
    ASSERT_FALSE(nonces.contains(QString()));

    QStringList why;
    for (int i = 0; i < 19; ++i) {
        peers[i]->send(Peer::codeAuth(k.wrongCode(), nonces[i], "guess"));
        why << peers[i]->next().value("why").toString();
        EXPECT_TRUE(peers[i]->closedByKiosk()) << i;
    }
    EXPECT_EQ(why.mid(0, 5), QStringList(5, "code"));
    EXPECT_EQ(why.mid(5), QStringList(14, "locked"));

    // The right proof on the last old connection is locked out as well.
    peers[19]->send(Peer::codeAuth(k.code(), nonces[19], "guess"));
    const QJsonObject last = peers[19]->next();
    EXPECT_EQ(last.value("t").toString(), "denied");
    EXPECT_EQ(last.value("why").toString(), "locked");
    EXPECT_TRUE(peers[19]->closedByKiosk());
    EXPECT_TRUE(k.c->remotePairings().deviceNames().isEmpty());

    // The lock-out holds 60 whole seconds after the fifth failure, then lifts.
    k.clock.advance(60000);
    Peer early(k.port());
    EXPECT_EQ(early.next().value("why").toString(), "locked");
    k.clock.advance(1000);
    k.pairedPhone("owner");
    EXPECT_EQ(k.c->remotePairings().deviceNames(), QStringList{"x"});
}

// Guesses spread over many addresses: after 31 failed proofs within a minute
// from 31 addresses, every proof (the right one too) is refused for a minute.
TEST(RemoteAttacks, FailedProofsFromAllAddressesTogetherLockEveryProofForAMinute)
{
    Kiosk k;
    for (int i = 0; i < 31; ++i) {
        Peer guesser(k.port(), QStringLiteral("127.0.0.%1").arg(i + 2));
        const QString nonce = guesser.nonce();
        ASSERT_FALSE(nonce.isEmpty()) << i;
        guesser.send(Peer::codeAuth(k.wrongCode(), nonce, "guess"));
        EXPECT_EQ(guesser.next().value("why").toString(), "code") << i;
        EXPECT_TRUE(guesser.closedByKiosk()) << i;
        k.clock.advance(500);
    }
    auto tryRightCode = [&](const QString& from) {
        Peer phone(k.port(), from);
        phone.send(Peer::codeAuth(k.code(), phone.nonce(), "owner"));
        return phone.next();
    };
    const QJsonObject locked = tryRightCode("127.0.0.40");
    EXPECT_EQ(locked.value("t").toString(), "denied");
    EXPECT_EQ(locked.value("why").toString(), "locked");
    EXPECT_TRUE(k.c->remotePairings().deviceNames().isEmpty());

    k.clock.advance(59000);
    EXPECT_EQ(tryRightCode("127.0.0.41").value("why").toString(), "locked");
    k.clock.advance(1000);
    EXPECT_EQ(tryRightCode("127.0.0.42").value("t").toString(), "ok");
    EXPECT_EQ(k.c->remotePairings().deviceNames(), QStringList{"x"});
}

// The lock for all addresses guards the pairing code only: a token cannot be
// guessed, so wrong tokens from many addresses lock nothing, and a phone that
// is paired logs in with its token while code guesses hold the lock.
TEST(RemoteAttacks, APairedPhoneLogsInWhileGuessesAreLockedOut)
{
    Kiosk k;
    QString token;
    {
        Peer owner(k.port());
        owner.send(Peer::codeAuth(k.code(), owner.nonce(), "owner"));
        token = owner.next().value("token").toString();
    }
    ASSERT_FALSE(token.isEmpty());
    auto tokenLogin = [&](const QString& from, const QString& id, const QString& secret) {
        Peer phone(k.port(), from);
        const QString nonce = phone.nonce();
        phone.send(Peer::line({{"t", "auth"}, {"id", id}, {"mode", "token"}, {"proof", hmacSha256Hex(secret, nonce + id)}}));
        const QJsonObject answer = phone.next();
        return (answer.value("t").toString() + ":" + answer.value("why").toString()).toStdString();
    };
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(tokenLogin(QStringLiteral("127.0.0.%1").arg(i + 2), "owner", "wrong"), "denied:unpaired") << i;
    EXPECT_EQ(tokenLogin("127.0.0.60", "owner", token), "ok:");
    {
        Peer phone(k.port(), "127.0.0.61");
        phone.send(Peer::codeAuth(k.code(), phone.nonce(), "second"));
        EXPECT_EQ(phone.next().value("t").toString(), "ok") << "wrong tokens must not lock pairing";
    }

    for (int i = 0; i < 31; ++i) {
        Peer guesser(k.port(), QStringLiteral("127.0.0.%1").arg(i + 100));
        guesser.send(Peer::codeAuth(k.wrongCode(), guesser.nonce(), "guess"));
        (void)guesser.next();
    }
    Peer late(k.port(), "127.0.0.140");
    late.send(Peer::codeAuth(k.code(), late.nonce(), "third"));
    EXPECT_EQ(late.next().value("why").toString(), "locked");
    EXPECT_EQ(tokenLogin("127.0.0.141", "owner", token), "ok:");
}

// A phone sending volume steps without end: every step is applied and shown at
// once, but settings.json is written at most once a second, with the last value.
TEST(RemoteAttacks, VolumeStepsAreStoredAtMostOnceASecond)
{
    Kiosk k(R"(,"mediaVolume":100)");
    auto stored = [] {
        QFile f(appDataFolder() + "/settings.json");
        if (!f.open(QIODevice::ReadOnly))
            return qint64(-1);
        return QJsonDocument::fromJson(f.readAll()).object().value("mediaVolume").toInteger(-1);
    };
    auto phone = k.pairedPhone("phone");
    // The "vol" of the state line that answers the last of `steps` steps.
    auto stepsShown = [&](int steps) {
        qint64 vol = -1;
        for (int i = 0; i < steps; ++i)
            vol = phone->next(20000).value("vol").toInteger(-1);
        return vol;
    };
    QByteArray fiveDown;
    for (int i = 0; i < 5; ++i)
        fiveDown += Peer::line({{"t", "vol"}, {"delta", -1}});
    phone->send(fiveDown);
    EXPECT_EQ(stepsShown(5), 50);
    EXPECT_EQ(k.c->getInt("mediaVolume"), 50);
    EXPECT_EQ(stored(), 90) << "the first step is stored at once, the rest wait";

    QByteArray burst;
    for (int i = 0; i < 300; ++i)
        burst += Peer::line({{"t", "vol"}, {"delta", i % 2 ? -1 : 1}});
    phone->send(burst);
    EXPECT_EQ(stepsShown(300), 50);
    EXPECT_EQ(stored(), 90);

    k.clock.advance(1000);
    EXPECT_EQ(stored(), 50) << "the last value, once the second is over";
    k.clock.advance(1000);
    phone->send(Peer::line({{"t", "vol"}, {"delta", 1}}));
    EXPECT_EQ(stepsShown(1), 60);
    EXPECT_EQ(stored(), 60) << "a step after a quiet second is stored at once";

    phone->send(Peer::line({{"t", "vol"}, {"delta", 1}}));
    EXPECT_EQ(stepsShown(1), 70);
    EXPECT_EQ(stored(), 60);
    phone.reset();
    k.c.reset();
    EXPECT_EQ(stored(), 70) << "a step still held is stored when the kiosk closes";
}

TEST(RemoteAttacks, SilentConnectionsAreCappedAndClosedAfterTenSeconds)
{
    Kiosk k;
    auto phone = k.pairedPhone("phone");

    // Eight waiting connections from one address are allowed; a ninth is closed at once.
    auto waiting = k.open(8);
    for (auto& p : waiting)
        EXPECT_EQ(p->next().value("t").toString(), "hello");
    Peer ninth(k.port());
    EXPECT_TRUE(ninth.closedByKiosk());
    EXPECT_TRUE(ninth.next(0).isEmpty());
    EXPECT_TRUE(pongs(*phone));

    k.clock.advance(RemoteServer::kAuthTimeoutMs - 1);
    QTest::qWait(50);
    for (auto& p : waiting)
        EXPECT_FALSE(p->closed());
    k.clock.advance(1);
    for (auto& p : waiting)
        EXPECT_TRUE(p->closedByKiosk());
    EXPECT_EQ(k.server()->pendingCount(), 0);

    // 200 silent connections (the per-address cap lifted): 64 wait, the rest
    // are closed at once, and all are gone ten seconds later. The paired
    // phone is never timed out.
    k.server()->setPendingLimits(1000, RemoteServer::kMaxPending);
    auto crowd = k.open(200);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            int closed = 0;
            for (auto& p : crowd)
                closed += p->closed() ? 1 : 0;
            return closed == 200 - RemoteServer::kMaxPending && k.server()->pendingCount() == RemoteServer::kMaxPending;
        },
        10000));
    EXPECT_TRUE(pongs(*phone));
    k.clock.advance(RemoteServer::kAuthTimeoutMs);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (auto& p : crowd)
                if (!p->closed())
                    return false;
            return true;
        },
        10000));
    EXPECT_EQ(k.server()->pendingCount(), 0);
    k.clock.advance(3600 * 1000);
    EXPECT_TRUE(pongs(*phone));
    EXPECT_EQ(k.server()->authenticatedCount(), 1);
}

TEST(RemoteAttacks, DeviceNamesAreCutTo64Characters)
{
    Kiosk k;
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    const struct {
        QString given;
        QString kept;
    } cases[] = {
        {QString(3000, 'n'), QString(64, 'n')},
        {QString(63, 'a') + smile + "b", QString(63, 'a') + smile},
        {QString(64, 'c'), QString(64, 'c')},
    };
    QStringList expected;
    int i = 0;
    for (const auto& c : cases) {
        Peer phone(k.port());
        const QString id = QStringLiteral("dev-%1").arg(i++);
        phone.send(Peer::codeAuth(k.code(), phone.nonce(), id, c.given));
        EXPECT_EQ(phone.next().value("t").toString(), "ok");
        expected << c.kept;
    }
    RemotePairingStore reloaded;
    reloaded.load();
    for (const QString& name : expected)
        EXPECT_TRUE(reloaded.deviceNames().contains(name)) << name.size();
    EXPECT_FALSE(readWholeFile(appDataFolder() + "/remote.json").contains(QByteArray(65, 'n')));
    const QVariantList paired = test::awaitTask(k.c->adminChannel()->invoke("remoteInfo")).toMap().value("paired").toList();
    for (const QVariant& name : paired)
        EXPECT_LE(name.toString().size(), 65);
    EXPECT_EQ(paired.size(), 3);
}
