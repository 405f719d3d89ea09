// State snapshots and broadcast to both screens.
#include "core/kiosk_controller.h"

#include "base/errors.h"
#include "base/log.h"
#include "songs/sound_fonts.h"

#include <QStringList>
#include <algorithm>

namespace melorun {

namespace {
// 2^30, or 1073741824, is reported as the credit count in free play. It still fits a signed 32-bit
// integer.
const qint64 kFreePlayCredits = qint64(1) << 30;
}

// Holds the setting to 1 to 99, so a stored 0 counts as 1 and a stored 250 as 99. Without a stored
// value the result is 1.
qint64 KioskController::songsPerCoin() const
{
    return std::clamp<qint64>(getInt(QStringLiteral("rateSongsPerCoin"), 1), 1, 99);
}

// The queue in homeStateMap() and the full list in refreshWindows() both use this form, so a field
// added here reaches the home screen in both.
QVariantMap KioskController::songSummary(const LocalSong& song)
{
    return QVariantMap{
        {QStringLiteral("id"), song.id},
        {QStringLiteral("title"), song.title},
        {QStringLiteral("artist"), song.artist},
        {QStringLiteral("songBookNumber"), song.songBookNumber},
        {QStringLiteral("isVideo"), song.isVideo},
        {QStringLiteral("mediaType"), song.mediaType()},
        {QStringLiteral("isYoutube"), false},
        {QStringLiteral("isNew"), false},
    };
}

// Builds a fresh snapshot from the live members and settings on each call. The first queue entry
// counts as the current song; with an empty queue the mode is "standby", the title is empty and
// currentIsVideo is true.
QVariantMap KioskController::homeStateMap() const
{
    // The pointer leads into m_queue, so the queue must not change before the map is built.
    // Nothing here suspends or edits it.
    const QueueEntry* head = m_queue.isEmpty() ? nullptr : &m_queue.first();
    QVariantList queue;
    queue.reserve(m_queue.size());
    for (const QueueEntry& e : m_queue)
        queue.append(QVariantMap{{QStringLiteral("id"), e.id}, {QStringLiteral("song"), songSummary(e.song)}});
    // Decides which credit count is sent: the real m_credits, or the large free-play number.
    // m_credits itself is not touched, so real credits are still there when coin operation is
    // switched on again.
    const bool coinOperated = isCoinOperated();
    // The coin box status is cut down to two words here: only the exact text "Connected" gives
    // "CONNECTED", and any other status gives "NOT READY".
    return QVariantMap{
        {QStringLiteral("maintenanceMode"), getBool(QStringLiteral("maintenanceMode"))},
        {QStringLiteral("appLocked"), false},
        {QStringLiteral("songbookOnly"), getBool(QStringLiteral("songbookOnly"))},
        {QStringLiteral("hasPermission"), true},
        {QStringLiteral("playerMode"), head ? QStringLiteral("song") : QStringLiteral("standby")},
        {QStringLiteral("scoreValue"), QVariant()},
        {QStringLiteral("currentTitle"), head ? head->song.title : QString()},
        {QStringLiteral("currentIsVideo"), head ? head->song.isVideo : true},
        {QStringLiteral("currentIsYoutube"), false},
        {QStringLiteral("productionMode"), QStringLiteral("kar")},
        {QStringLiteral("karStyle"), karStyleMap()},
        {QStringLiteral("karTempoPct"), m_tempoPercent},
        {QStringLiteral("karKey"), m_keyShift},
        {QStringLiteral("queue"), queue},
        {QStringLiteral("isFullscreen"), m_isFullscreen},
        {QStringLiteral("coinOperated"), coinOperated},
        {QStringLiteral("availableCredits"), coinOperated ? m_credits : kFreePlayCredits},
        {QStringLiteral("requiredSongCount"), songsPerCoin()},
        {QStringLiteral("showInsertCoinDialog"), m_showInsertCoinDialog},
        {QStringLiteral("pendingInsertTitle"), m_pendingInsertTitle},
        {QStringLiteral("pulseRemainder"), m_pulseRemainder},
        {QStringLiteral("pulsesPerCoin"), std::clamp<qint64>(getInt(QStringLiteral("rateCoinPulse"), 1), 1, 99)},
        {QStringLiteral("espDebugText"),
         coinStatusText() == QStringLiteral("Connected") ? QStringLiteral("CONNECTED") : QStringLiteral("NOT READY")},
    };
}

// Gathers settings and live state for the admin console. Unlike the home snapshot, it sends the
// real credit count in free play too, and the coin box status as its full text.
QVariantMap KioskController::adminStateMap() const
{
    QVariantList problems;
    for (const DataProblem& p : m_dataProblems)
        problems.append(QVariantMap{{QStringLiteral("file"), p.file}, {QStringLiteral("action"), p.action}});
    // Read once because it feeds both maintenanceMode and kioskStatus, which have to agree within
    // one snapshot.
    const bool maintenance = getBool(QStringLiteral("maintenanceMode"));
    // These three short readers fix the type of each setting and its fallback: an empty text,
    // false or 0 unless the entry names another. Using the wrong one for a key would change the
    // type the console receives.
    auto s = [this](const char* key, const QString& def = QString()) { return getString(QLatin1String(key), def); };
    auto b = [this](const char* key, bool def = false) { return getBool(QLatin1String(key), def); };
    auto i = [this](const char* key, qint64 def = 0) { return getInt(QLatin1String(key), def); };
    // espBound is derived, not stored: it is true as soon as a coin box address is saved, whether
    // or not the box is connected. The connection itself is told by espConnectionState.
    return QVariantMap{
        {QStringLiteral("productionMode"), s("productionMode", QStringLiteral("kar"))},
        {QStringLiteral("enabledProductionModes"), QVariantList{QStringLiteral("kar")}},
        {QStringLiteral("incomePulseTotal"), i("incomePulseTotal")},
        {QStringLiteral("coinOperated"), b("coinOperated")},
        {QStringLiteral("rateCoinPulse"), i("rateCoinPulse", 5)},
        {QStringLiteral("rateSongsPerCoin"), i("rateSongsPerCoin", 2)},
        {QStringLiteral("availableSongCredits"), m_credits},
        {QStringLiteral("pulseRemainder"), m_pulseRemainder},
        {QStringLiteral("appLocked"), false},
        {QStringLiteral("maintenanceMode"), maintenance},
        {QStringLiteral("kioskStatus"), maintenance ? QStringLiteral("Maintenance") : QStringLiteral("Unlocked")},
        {QStringLiteral("kioskStatusHint"), QString()},
        {QStringLiteral("useRandomScore"), b("useRandomScore")},
        {QStringLiteral("randomScoreMin"), i("randomScoreMin", 90)},
        {QStringLiteral("randomScoreMax"), i("randomScoreMax", 100)},
        {QStringLiteral("scoreSeconds"), i("scoreSeconds", 10)},
        {QStringLiteral("soundFont"), s("soundFont")},
        {QStringLiteral("builtInSoundFont"), builtInSoundFontName()},
        {QStringLiteral("mixEnabled"), b("mixEnabled")},
        {QStringLiteral("mixGain"), i("mixGain")},
        {QStringLiteral("mixBass"), i("mixBass")},
        {QStringLiteral("mixMid"), i("mixMid")},
        {QStringLiteral("mixTreble"), i("mixTreble")},
        {QStringLiteral("mixInstruments"), s("mixInstruments")},
        {QStringLiteral("mixReverb"), i("mixReverb")},
        {QStringLiteral("keypadVoice"), b("keypadVoice", true)},
        {QStringLiteral("remoteEnabled"), b("remoteEnabled")},
        {QStringLiteral("adminPassword"), s("adminPassword", builtInPasscode())},
        {QStringLiteral("apiBaseUrl"), s("apiBaseUrl")},
        {QStringLiteral("updateUrl"), s("updateUrl")},
        {QStringLiteral("customSelectVideoName"), QString()},
        {QStringLiteral("customScoreVideoName"), QString()},
        {QStringLiteral("localSongCount"), qint64(m_localSongs.size())},
        {QStringLiteral("appVersionName"), QStringLiteral("1.0.0")},
        {QStringLiteral("appVersionCode"), qint64(1)},
        {QStringLiteral("isDeviceOwner"), false},
        // A protocol value that selects the console's sections, not the host OS.
        {QStringLiteral("platform"), QStringLiteral("windows")},
        {QStringLiteral("startOnBoot"), b("startOnBoot")},
        {QStringLiteral("fullscreen"), b("fullscreen")},
        {QStringLiteral("idleShutdown"), b("idleShutdown")},
        {QStringLiteral("showInsertCoin"), b("showInsertCoin")},
        {QStringLiteral("songbookOnly"), b("songbookOnly")},
        {QStringLiteral("idleShutdownMinutes"), i("idleShutdownMinutes", 360)},
        {QStringLiteral("espBound"), !s("espAddress").isEmpty()},
        {QStringLiteral("espDeviceName"), s("espName")},
        {QStringLiteral("espDeviceAddress"), s("espAddress")},
        {QStringLiteral("espConnectionState"), coinStatusText()},
        {QStringLiteral("espScanning"), false},
        {QStringLiteral("espBindingError"), coinLastError()},
        {QStringLiteral("espDevices"), espDeviceRows()},
        {QStringLiteral("dataProblems"), problems},
    };
}

// The remote server asks for this through the callback it was given in updateRemoteServer(). Tempo
// and key share one enabled flag, matching the single check in handleRemoteCommand().
QVariantMap KioskController::remoteStatus() const
{
    const bool tempoEnabled = getBool(QStringLiteral("karTempoEnabled"));
    // The volume is the stored setting even while muted, so both values are needed to know what is
    // heard. "playing" only means that the queue is not empty.
    return QVariantMap{
        {QStringLiteral("tempo"), m_tempoPercent},
        {QStringLiteral("tempoEnabled"), tempoEnabled},
        {QStringLiteral("key"), m_keyShift},
        {QStringLiteral("keyEnabled"), tempoEnabled},
        {QStringLiteral("vol"), getInt(QStringLiteral("mediaVolume"), 100)},
        {QStringLiteral("muted"), m_muted},
        {QStringLiteral("playing"), !m_queue.isEmpty()},
    };
}

// The texts are taken by value because a coroutine can outlive the caller's variables; references
// could dangle once it suspends.
QCoro::Task<void> KioskController::sendDownloadProgress(QString title, qint64 current, qint64 total, qint64 downloaded,
                                                        qint64 skipped, qint64 failed, QString currentTitle)
{
    QVariantMap progress{
        {QStringLiteral("title"), title},
        {QStringLiteral("current"), current},
        {QStringLiteral("total"), total},
        {QStringLiteral("downloaded"), downloaded},
        {QStringLiteral("skipped"), skipped},
        {QStringLiteral("failed"), failed},
        {QStringLiteral("currentTitle"), currentTitle},
    };
    co_await m_adminChannel->send(QStringLiteral("downloadProgress"), progress);
}

// The player is matched to the queue first, so the snapshots that follow describe the result. Then
// come the home screen, the console and the phones, one after the other; an error thrown by one
// step ends the coroutine and the later steps do not run.
QCoro::Task<void> KioskController::broadcastState()
{
    // The controller can be destroyed while this coroutine is suspended. The pointer then turns
    // null, and it is checked after each wait before a member is used again.
    QPointer<KioskController> self(this);
    co_await syncPlayerWithQueue();
    if (!self)
        co_return;
    // Each snapshot is built when its push starts, so the last push carries the latest state.
    co_await m_homeChannel->send(QStringLiteral("stateUpdate"), homeStateMap());
    if (!self)
        co_return;
    co_await m_adminChannel->send(QStringLiteral("stateUpdate"), adminStateMap());
    if (!self)
        co_return;
    // Does nothing when no remote server exists.
    pushRemoteStatus();
}

// Besides the state, this sends the home screen the whole song list, which broadcastState() leaves
// out. It does not push to the phones.
QCoro::Task<void> KioskController::refreshWindows()
{
    QPointer<KioskController> self(this);
    if (!m_autoplayDone) {
        const QString wanted = qEnvironmentVariable("MELORUN_AUTOPLAY");
        if (!wanted.isEmpty()) {
            // Set before the search, so autoplay is tried once per run even if no file name
            // matches. While the variable is empty the flag stays unset.
            m_autoplayDone = true;
            const QString needle = wanted.toLower();
            for (const LocalSong& song : m_localSongs) {
                // Matches any part of the file name, ignoring case: "LOVE" finds "my_love.kar".
                // Only the first match is queued, and this happens before the sync below so that
                // the first state sent already shows it.
                if (song.fileName.toLower().contains(needle)) {
                    enqueueSongs(QList<qint64>{song.id});
                    break;
                }
            }
        }
    }
    co_await syncPlayerWithQueue();
    if (!self)
        co_return;
    co_await m_homeChannel->send(QStringLiteral("stateUpdate"), homeStateMap());
    if (!self)
        co_return;
    // The list is built without a wait in between, so m_localSongs cannot be changed by other work
    // on this thread during the loop.
    QVariantList songs;
    songs.reserve(m_localSongs.size());
    for (const LocalSong& song : m_localSongs)
        songs.append(songSummary(song));
    co_await m_homeChannel->send(QStringLiteral("songsUpdated"), songs);
    if (!self)
        co_return;
    co_await m_adminChannel->send(QStringLiteral("stateUpdate"), adminStateMap());
}

} // namespace melorun
