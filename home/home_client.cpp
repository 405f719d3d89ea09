/*
 * Links the screen to the kiosk over one window channel, in both directions. A push enters through
 * the handler the constructor registers and ends in handleMessage, which picks a branch by name,
 * converts the payload, stores the result and then emits a signal. Two pushes differ: a remote
 * command is passed on without being stored, and a play clock report goes into the clock without a
 * signal. Commands leave through send, which gives the reply back as a task.
 */
#include "home/home_client.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/values.h"
#include "core/window_channel.h"

namespace melorun {

namespace {
const QString kPlayer = QStringLiteral("player");
const QString kPos = QStringLiteral("pos");
const QString kPlaying = QStringLiteral("playing");
const QString kRate = QStringLiteral("rate");
} // namespace

HomeClient& HomeClient::instance()
{
    // The client is never deleted, so its destructor does not run at exit. The channel is fetched
    // on the first call only; a factory set later does not reach this client.
    static HomeClient* client = new HomeClient(channelFactory()(kHomeChannelName));
    return *client;
}

HomeClient::HomeClient(WindowChannel* channel, const Clock* clock, QObject* parent)
    : QObject(parent), m_channel(channel), m_clock(clock ? *clock : currentClock())
{
    // An empty map stands in until the first stateUpdate, so state() and style() can be read at
    // once. That first push emits styleChanged only if its style differs from this one.
    m_state = HomeState::fromMap(QVariantMap());
    m_style = m_state.karStyle;
    if (m_channel)
        m_channel->setWindowHandler([this](const QString& name, const QVariant& payload) {
            return handleCall(name, payload);
        });
}

HomeClient::~HomeClient()
{
    // The handler captures this, so it has to come off before the client goes. m_channel is
    // already null if the channel was destroyed first.
    if (m_channel)
        m_channel->setWindowHandler({});
}

void HomeClient::setInteractive(bool interactive)
{
    if (m_interactive == interactive)
        return;
    m_interactive = interactive;
    emit interactiveChanged(interactive);
}

// ---- senders ----

QCoro::Task<QVariant> HomeClient::send(QString command, QVariant args)
{
    // command and args are taken by value so that they live in the coroutine frame, past the
    // caller's temporaries. An error thrown here is kept in the task and reaches whoever awaits
    // it.
    QPointer<WindowChannel> channel = m_channel;
    if (!channel)
        throw CommandError(QStringLiteral("MISSING_PLUGIN"), QStringLiteral("The home channel is gone."));
    co_return co_await channel->invoke(command, args);
}

QCoro::Task<QVariant> HomeClient::ready() { return send(QStringLiteral("ready")); }

QCoro::Task<QVariant> HomeClient::insertSelected(QList<qint64> songIds)
{
    QVariantList ids;
    ids.reserve(songIds.size());
    for (qint64 id : songIds)
        ids.append(id);
    return send(QStringLiteral("insertSelected"), QVariantMap{{QStringLiteral("songIds"), ids}});
}

QCoro::Task<QVariant> HomeClient::cancelInsertCoin() { return send(QStringLiteral("cancelInsertCoin")); }

QCoro::Task<QVariant> HomeClient::next() { return send(QStringLiteral("next")); }

QCoro::Task<QVariant> HomeClient::removeQueueEntry(qint64 entryId)
{
    return send(QStringLiteral("removeQueueEntry"), QVariantMap{{QStringLiteral("entryId"), entryId}});
}

QCoro::Task<QVariant> HomeClient::karTempo(qint64 delta)
{
    return send(QStringLiteral("karTempo"), QVariantMap{{QStringLiteral("delta"), delta}});
}

QCoro::Task<QVariant> HomeClient::karKey(qint64 delta)
{
    return send(QStringLiteral("karKey"), QVariantMap{{QStringLiteral("delta"), delta}});
}

QCoro::Task<QVariant> HomeClient::setFullscreen(bool value)
{
    return send(QStringLiteral("setFullscreen"), QVariantMap{{QStringLiteral("value"), value}});
}

QCoro::Task<QVariant> HomeClient::openAdmin() { return send(QStringLiteral("openAdmin")); }

QCoro::Task<QVariant> HomeClient::playDigit(qint64 digit)
{
    return send(QStringLiteral("playDigit"), QVariantMap{{QStringLiteral("digit"), digit}});
}

QCoro::Task<QVariant> HomeClient::requestPermission() { return send(QStringLiteral("requestPermission")); }

QCoro::Task<QVariantMap> HomeClient::searchYoutube(QString query)
{
    const QVariantMap args{{QStringLiteral("query"), query}};
    const QVariant reply = co_await send(QStringLiteral("searchYoutube"), args);
    // A null reply and an empty map look the same to the caller; anything else that is not a map
    // is an error.
    if (isNull(reply))
        co_return QVariantMap();
    if (!isMap(reply))
        throw StateError(QStringLiteral("Invalid search reply: expected a map."));
    co_return reply.toMap();
}

// ---- pushes ----

QCoro::Task<void> HomeClient::handleCall(QString name, QVariant payload)
{
    // As a coroutine, this keeps an exception from handleMessage in the returned task; a direct
    // call of handleMessage throws it at the caller.
    handleMessage(name, payload);
    co_return;
}

void HomeClient::handleMessage(const QString& name, const QVariant& payload)
{
    if (name == QLatin1String("stateUpdate")) {
        HomeState next = HomeState::fromMap(payload);
        const bool styleDiffers = !(next.karStyle == m_style);
        m_state = std::move(next);
        emit stateChanged();
        if (styleDiffers) {
            m_style = m_state.karStyle;
            emit styleChanged();
        }
    } else if (name == QLatin1String("songsUpdated")) {
        if (!isList(payload))
            throw StateError(QStringLiteral("Invalid song list: expected a list."));
        const QVariantList list = payload.toList();
        // Filled aside and moved in at the end, so an entry that throws during conversion leaves
        // the old list and its revision in place.
        QList<SongSummary> songs;
        songs.reserve(list.size());
        for (const QVariant& e : list)
            songs.append(SongSummary::fromMap(e));
        m_songs = std::move(songs);
        ++m_songsRevision;
        emit songsChanged();
    } else if (name == QLatin1String("karSong")) {
        m_clock.reset();
        if (isNull(payload)) {
            m_karSong.reset();
        } else {
            if (!isMap(payload))
                throw StateError(QStringLiteral("Invalid lyrics: expected a map."));
            m_karSong = std::make_shared<const KarSong>(KarSong::fromMessage(payload.toMap()));
        }
        emit karSongChanged();
    } else if (name == QLatin1String("karClock")) {
        handleKarClock(payload);
    } else if (name == QLatin1String("remoteCommand")) {
        if (!isMap(payload))
            throw StateError(QStringLiteral("Invalid remote command: expected a map."));
        emit remoteCommand(payload.toMap());
    }
}

void HomeClient::handleKarClock(const QVariant& payload)
{
    if (!isMap(payload))
        throw StateError(QStringLiteral("Invalid play clock: expected a map."));
    const QVariantMap m = payload.toMap();
    // Every value is read before anything changes, so a bad report changes nothing.
    const qint64 player = argInt(m, kPlayer, 0);
    const QVariant posValue = m.value(kPos);
    // pos has no default, unlike player, playing and rate: without a usable number the report is
    // refused.
    const std::optional<qint64> pos = isNumber(posValue) ? numberToInt(posValue) : std::nullopt;
    if (!pos)
        throw StateError(QStringLiteral("Invalid \"pos\": expected a number."));
    const bool playing = argBool(m, kPlaying, false);
    const double rate = argDouble(m, kRate, 1.0);

    if (player != m_currentPlayerId) {
        // A late report of the entry that was just left.
        if (player == m_previousPlayerId)
            return;
        // Only the entry left last is remembered. With current 5 and previous 4, a report for 6
        // gives current 6 and previous 5; a late report for 5 then stops at the check above and
        // cannot pull the clock back.
        m_previousPlayerId = m_currentPlayerId;
        m_currentPlayerId = player;
        m_clock.reset();
    }
    m_clock.sync(*pos, playing, rate);
}

} // namespace melorun
