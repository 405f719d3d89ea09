// Home commands: the customer screen's command set, the queue and credits.
#include "core/kiosk_controller.h"

#include "base/values.h"

#include <algorithm>

namespace melorun {

namespace {
// Serves the customer screen: each named command runs a small coroutine that changes the queue,
// credits, tempo, key or window state, mostly followed by a state broadcast. A song request is
// first filtered against the library, then either queued at once or parked as pending until the
// coin handler finds enough credits and queues it. Both ways end in the same queueing step, which
// numbers the entries. The pending ids and the insert-coin dialog flag are shared with that
// handler, so they have to be set and cleared together.
const qint64 kTempoMin = 70;
const qint64 kTempoMax = 130;
const qint64 kKeyMin = -6;
const qint64 kKeyMax = 6;
} // namespace

// The handlers take the argument map by value, so each coroutine holds its own copy across its
// waits instead of a reference to the caller's map.
void KioskController::registerHomeCommands()
{
    addHomeCommand(QStringLiteral("ready"), [this](const QVariantMap& a) { return cmdReady(a); });
    addHomeCommand(QStringLiteral("insertSelected"), [this](const QVariantMap& a) { return cmdInsertSelected(a); });
    addHomeCommand(QStringLiteral("cancelInsertCoin"), [this](const QVariantMap& a) { return cmdCancelInsertCoin(a); });
    addHomeCommand(QStringLiteral("next"), [this](const QVariantMap& a) { return cmdNext(a); });
    addHomeCommand(QStringLiteral("removeQueueEntry"), [this](const QVariantMap& a) { return cmdRemoveQueueEntry(a); });
    addHomeCommand(QStringLiteral("karTempo"), [this](const QVariantMap& a) { return cmdKarTempo(a); });
    addHomeCommand(QStringLiteral("karKey"), [this](const QVariantMap& a) { return cmdKarKey(a); });
    addHomeCommand(QStringLiteral("setFullscreen"), [this](const QVariantMap& a) { return cmdSetFullscreen(a); });
    addHomeCommand(QStringLiteral("openAdmin"), [this](const QVariantMap& a) { return cmdOpenAdmin(a); });
    addHomeCommand(QStringLiteral("playDigit"), [this](const QVariantMap& a) { return cmdPlayDigit(a); });
    addHomeCommand(QStringLiteral("requestPermission"), [this](const QVariantMap&) { return answerNothing(); });
}

QCoro::Task<QVariant> KioskController::answerNothing()
{
    co_return QVariant();
}

QCoro::Task<QVariant> KioskController::cmdReady(QVariantMap)
{
    co_await refreshWindows();
    co_return QVariant();
}

QCoro::Task<QVariant> KioskController::cmdInsertSelected(QVariantMap args)
{
    const QList<qint64> ids = argIntList(args, QStringLiteral("songIds"));
    if (ids.isEmpty())
        co_return QVariant();
    requestInsert(ids);
    co_await broadcastState();
    co_return QVariant();
}

QCoro::Task<QVariant> KioskController::cmdCancelInsertCoin(QVariantMap)
{
    m_showInsertCoinDialog = false;
    // Without this, applyCoinCount would still queue the cancelled songs once enough credits came
    // in. Credits already held stay.
    m_pendingSongIds.clear();
    co_await broadcastState();
    co_return QVariant();
}

QCoro::Task<QVariant> KioskController::cmdNext(QVariantMap)
{
    if (!m_queue.isEmpty())
        m_queue.removeFirst();
    // Tempo and key belong to the song that was playing, so both go back to neutral, even when the
    // queue was already empty.
    m_tempoPercent = 100;
    m_keyShift = 0;
    co_await broadcastState();
    co_return QVariant();
}

QCoro::Task<QVariant> KioskController::cmdRemoveQueueEntry(QVariantMap args)
{
    const QVariant raw = args.value(QStringLiteral("entryId"));
    // A missing id removes nothing. The id is that of the queue entry, not of the song, so one of
    // two entries for the same song can be removed alone.
    if (!isNull(raw)) {
        const qint64 entryId = argInt(args, QStringLiteral("entryId"));
        m_queue.removeIf([entryId](const QueueEntry& e) { return e.id == entryId; });
    }
    co_await broadcastState();
    co_return QVariant();
}

QCoro::Task<QVariant> KioskController::cmdKarTempo(QVariantMap args)
{
    const qint64 delta = argInt(args, QStringLiteral("delta"), 0);
    changeTempo(delta);
    co_await broadcastState();
    co_return QVariant();
}

QCoro::Task<QVariant> KioskController::cmdKarKey(QVariantMap args)
{
    const qint64 delta = argInt(args, QStringLiteral("delta"), 0);
    changeKey(delta);
    co_await broadcastState();
    co_return QVariant();
}

void KioskController::changeTempo(qint64 delta)
{
    // Zero means reset. Otherwise each step is five percent: at 120, a delta of 3 gives 135, which
    // is clamped to 130.
    if (delta == 0)
        m_tempoPercent = 100;
    else
        m_tempoPercent = std::clamp<qint64>(saturatingAdd(m_tempoPercent, saturatingMul(5, delta)), kTempoMin, kTempoMax);
}

void KioskController::changeKey(qint64 delta)
{
    const qint64 before = m_keyShift;
    if (delta == 0)
        m_keyShift = 0;
    else
        m_keyShift = std::clamp<qint64>(saturatingAdd(m_keyShift, delta), kKeyMin, kKeyMax);
    // A press the clamp swallows re-renders nothing.
    if (m_keyShift != before)
        scheduleKeyRerender();
}

QCoro::Task<QVariant> KioskController::cmdSetFullscreen(QVariantMap args)
{
    const bool value = argBool(args, QStringLiteral("value"), false);
    // Set before the wait and kept even if the window call throws, so the broadcast reports the
    // requested mode.
    m_isFullscreen = value;
    try {
        co_await setWindowFullscreen(value);
    } catch (...) {
        // The window's answer does not matter to the customer.
    }
    co_await broadcastState();
    co_return QVariant();
}

QCoro::Task<QVariant> KioskController::cmdOpenAdmin(QVariantMap)
{
    setAdminRequested(true);
    co_return QVariant();
}

QCoro::Task<QVariant> KioskController::cmdPlayDigit(QVariantMap args)
{
    const qint64 digit = argInt(args, QStringLiteral("digit"), -1);
    // Digits sound only while the queue is empty.
    if (getBool(QStringLiteral("keypadVoice"), true) && m_queue.isEmpty())
        playKeypadDigit(digit);
    co_return QVariant();
}

// Keeps the order and the duplicates of the request: 5, 5, 9 with 9 unknown gives 5, 5, which
// costs two credits.
QList<qint64> KioskController::resolveSongIds(const QList<qint64>& songIds) const
{
    QList<qint64> known;
    known.reserve(songIds.size());
    for (qint64 id : songIds) {
        if (std::any_of(m_localSongs.begin(), m_localSongs.end(), matchesId(id)))
            known.append(id);
    }
    return known;
}

void KioskController::requestInsert(QList<qint64> songIds)
{
    // Only songs the library has are paid for and queued; unknown ids are dropped.
    const QList<qint64> ids = resolveSongIds(songIds);
    if (ids.isEmpty())
        return;
    const qint64 count = ids.size();
    // All or nothing: with two credits, a request for three songs queues none and takes no credit.
    // Free play leaves the credits untouched.
    if (!isCoinOperated() || m_credits >= count) {
        if (isCoinOperated())
            m_credits = saturatingSub(m_credits, count);
        enqueueSongs(ids);
        return;
    }
    // With this setting off, an unpaid request is dropped and nothing becomes pending.
    if (getBool(QStringLiteral("showInsertCoin"))) {
        // Replaces any earlier pending request; the two are not added together.
        m_pendingSongIds = ids;
        QStringList titles;
        // Walking the library lists titles in library order, and a song requested twice is named
        // once.
        for (const LocalSong& song : m_localSongs) {
            if (ids.contains(song.id))
                titles.append(song.title);
        }
        m_pendingInsertTitle = titles.join(QStringLiteral(", "));
        m_showInsertCoinDialog = true;
    }
}

void KioskController::enqueueSongs(QList<qint64> songIds)
{
    for (qint64 id : songIds) {
        // Looked up again because applyCoinCount passes ids that were resolved when the request
        // was made, possibly long before the coins arrived.
        const auto it = std::find_if(m_localSongs.cbegin(), m_localSongs.cend(), matchesId(id));
        if (it == m_localSongs.cend())
            continue;
        m_queue.append(QueueEntry{m_nextQueueEntryId, *it});
        m_nextQueueEntryId = saturatingAdd(m_nextQueueEntryId, 1);
    }
}

} // namespace melorun
