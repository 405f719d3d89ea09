#include "songs/mpv_player.h"

#include "songs/growing_render.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QtEndian>
#include <QTimer>
#include <QCoro/QCoroTimer>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "base/errors.h"
#include "songs/video_output.h"

namespace melorun {

// One request sent to libmpv, or one file waiting to be opened.
struct MpvPlayer::Pending {
    bool done = false;
    int error = 0;
    qint64 value = 0;
    std::coroutine_handle<> waiter;
};

// Holds a plain pointer: the awaiting coroutine keeps the request alive, and
// GCC 12 mishandles temporaries with destructors inside co_await expressions.
struct MpvPlayer::Awaiter {
    Pending* pending;
    bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { pending->waiter = handle; }
    void await_resume() const noexcept {}
};

namespace {

constexpr const char* kFrameFormat = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "bgr0" : "0rgb";

// The observation id of "vo-configured" (requests count up from 1).
constexpr quint64 kVideoShownReply = 0;

// Taking over the song's place: the first guess of how long a file takes to
// open and be ready to play, and the bounds of what later ones learn.
constexpr qint64 kTakeOverFirstLeadUs = 150000;
constexpr qint64 kTakeOverMinLeadUs = 60000;
constexpr qint64 kTakeOverMaxLeadUs = 400000;
// A file ready less than this before the song's place seeks on, this far.
constexpr qint64 kTakeOverMarginUs = 3000;
constexpr qint64 kTakeOverSeekLeadUs = 80000;
constexpr int kTakeOverSeeks = 2;

qint64 monotonicUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString mpvErrorText(int error)
{
    return QString::fromUtf8(mpv_error_string(error));
}

qint64 nodeInt(const mpv_node& node, const char* key)
{
    if (node.format != MPV_FORMAT_NODE_MAP || !node.u.list)
        return 0;
    for (int i = 0; i < node.u.list->num; ++i) {
        if (qstrcmp(node.u.list->keys[i], key) == 0 && node.u.list->values[i].format == MPV_FORMAT_INT64)
            return node.u.list->values[i].u.int64;
    }
    return 0;
}

// An image whose rows start on 64-byte boundaries, as libmpv's software
// renderer wants for its fast paths.
QImage alignedFrame(QSize size)
{
    const qsizetype stride = ((qsizetype(size.width()) * 4 + 63) / 64) * 64;
    void* memory = std::aligned_alloc(64, size_t(stride) * size_t(size.height()));
    if (!memory)
        return {};
    QImage image(static_cast<uchar*>(memory), size.width(), size.height(), stride, QImage::Format_RGB32,
                 [](void* p) { std::free(p); }, memory);
    image.fill(Qt::black);
    return image;
}

QString secondsText(qint64 us)
{
    return QString::number(double(us) / 1e6, 'f', 6);
}

} // namespace

// Renders one player's frames on the render thread. libmpv calls schedule()
// from its own threads; the UI thread sets the size and takes finished frames.
// Buffers go round between the two through a mutex: the render thread fills a
// free one and publishes it as the latest, the UI thread takes the latest and
// gives back the one it showed before.
class MpvPlayer::FrameRenderer : public QObject {
public:
    FrameRenderer(MpvPlayer* player, mpv_render_context* context) : m_player(player), m_context(context) {}

    // Any thread: a new frame may be there (or, with redraw, the current one
    // is wanted again, e.g. at a new size).
    void schedule(bool redraw)
    {
        if (redraw)
            m_redraw.store(true);
        if (!m_queued.exchange(true))
            QMetaObject::invokeMethod(this, [this] { render(); }, Qt::QueuedConnection);
    }

    // UI thread.
    void setSize(QSize size)
    {
        const QMutexLocker lock(&m_mutex);
        m_size = size;
    }

    // UI thread: replaces `shown` with the latest frame, if there is one.
    bool takeLatest(QImage& shown)
    {
        const QMutexLocker lock(&m_mutex);
        if (m_latest.isNull())
            return false;
        if (!shown.isNull() && shown.isDetached() && shown.size() == m_size && m_free.size() < 2)
            m_free.push_back(std::move(shown));
        shown = std::move(m_latest);
        m_latest = QImage();
        return true;
    }

    void dropLatest()
    {
        const QMutexLocker lock(&m_mutex);
        m_latest = QImage();
    }

private:
    // Render thread.
    void render()
    {
        m_queued.store(false);
        const bool redraw = m_redraw.exchange(false);
        const bool newFrame = mpv_render_context_update(m_context) & MPV_RENDER_UPDATE_FRAME;
        if (!newFrame && !redraw)
            return;
        QSize size;
        QImage buffer;
        {
            const QMutexLocker lock(&m_mutex);
            size = m_size;
            while (!m_free.empty() && buffer.isNull()) {
                if (m_free.back().size() == size)
                    buffer = std::move(m_free.back());
                m_free.pop_back();
            }
        }
        int block = 0;
        if (size.isEmpty()) {
            // Nobody shows the frames: take them, so playback never waits for a view.
            int skip = 1;
            mpv_render_param params[] = {
                {MPV_RENDER_PARAM_SKIP_RENDERING, &skip},
                {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                {MPV_RENDER_PARAM_INVALID, nullptr},
            };
            mpv_render_context_render(m_context, params);
            return;
        }
        if (buffer.isNull())
            buffer = alignedFrame(size);
        if (buffer.isNull())
            return;
        size_t stride = size_t(buffer.bytesPerLine());
        int dimensions[2] = {size.width(), size.height()};
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_SW_SIZE, dimensions},
            {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>(kFrameFormat)},
            {MPV_RENDER_PARAM_SW_STRIDE, &stride},
            {MPV_RENDER_PARAM_SW_POINTER, buffer.bits()},
            {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (mpv_render_context_render(m_context, params) < 0)
            return;
        {
            const QMutexLocker lock(&m_mutex);
            if (size != m_size)
                return;   // resized meanwhile; the redraw at the new size follows
            m_latest = std::move(buffer);
        }
        MpvPlayer* player = m_player;
        if (!player->m_frameQueued.exchange(true))
            QMetaObject::invokeMethod(player, [player] { player->takeFrame(); }, Qt::QueuedConnection);
    }

    MpvPlayer* const m_player;
    mpv_render_context* const m_context;
    std::atomic<bool> m_queued{false};
    std::atomic<bool> m_redraw{false};
    QMutex m_mutex;
    QSize m_size;
    QImage m_latest;
    std::vector<QImage> m_free;
};

MpvPlayer::MpvPlayer(MpvPlayerOptions options, QObject* parent)
    : MediaPlayer(parent), m_options(options), m_takeOverLeadUs(kTakeOverFirstLeadUs)
{
    // libmpv refuses to start under a locale whose decimal point is not ".",
    // and the Qt application sets the user's locale when it starts.
    std::setlocale(LC_NUMERIC, "C");
    m_mpv = mpv_create();
    if (!m_mpv)
        throw StateError(QStringLiteral("The media player could not be started."));

    const auto option = [this](const char* name, const char* value) { mpv_set_option_string(m_mpv, name, value); };
    // A player for this program only: no user configuration, scripts, key
    // bindings or on-screen controls.
    option("config", "no");
    option("terminal", "no");
    option("load-scripts", "no");
    option("ytdl", "no");
    option("input-default-bindings", "no");
    option("input-vo-keyboard", "no");
    option("osc", "no");
    option("idle", "yes");
    option("keep-open", "no");
    option("audio-display", "no");
    option("audio-client-name", "Melorun");
    // mpv's built-in Lua tools (statistics page, console, profile switcher)
    // each run a thread and a Lua state per player; the kiosk uses none.
    option("load-stats-overlay", "no");
    option("load-osd-console", "no");
    option("load-auto-profiles", "no");
    // A decoder starts a thread per core by default, and the background video
    // and a song video may both be open; a few threads decode them in time.
    option("vd-lavc-threads", "4");
    if (!options.audioOutput)
        option("ao", "null");
    else
        // A kiosk whose sound device is missing or taken still plays the queue
        // (lyrics, clock, the end of each song), only silently.
        option("audio-fallback-to-null", "yes");
    switch (options.video) {
    case MpvPlayerOptions::Video::Render:
        option("vo", "libmpv");
        // The picture covers the frame it is rendered into: scaled to fill it,
        // centred, the overflow cropped, never letter-boxed, whatever the
        // shapes of the video and of the screen.
        option("panscan", "1.0");
        // Frames are taken without waiting for their display time, so they
        // must be handed over at that time, not ahead of it.
        option("video-timing-offset", "0");
        break;
    case MpvPlayerOptions::Video::Discard:
        option("vo", "null");
        break;
    case MpvPlayerOptions::Video::Off:
        option("vo", "null");
        option("vid", "no");
        break;
    }

    const int started = mpv_initialize(m_mpv);
    if (started < 0) {
        mpv_terminate_destroy(m_mpv);
        m_mpv = nullptr;
        throw StateError(QStringLiteral("The media player could not be started: ") + mpvErrorText(started));
    }
    // KAR songs start playing while their render is still being written.
    registerGrowingRenderProtocol(m_mpv);

    if (options.video == MpvPlayerOptions::Video::Render) {
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        const int created = mpv_render_context_create(&m_render, m_mpv, params);
        if (created < 0) {
            m_render = nullptr;
            mpv_terminate_destroy(m_mpv);
            m_mpv = nullptr;
            throw StateError(QStringLiteral("The video output could not be started: ") + mpvErrorText(created));
        }
        m_renderer = new FrameRenderer(this, m_render);
        m_renderThread = new QThread;
        m_renderThread->setObjectName(QStringLiteral("video frames"));
        m_renderer->moveToThread(m_renderThread);
        // Set before the thread runs: libmpv's render calls must never overlap.
        mpv_render_context_set_update_callback(m_render, &MpvPlayer::onRenderUpdate, m_renderer);
        m_renderThread->start();
        // Told when the video output goes away (stop, a file without video),
        // so the last picture does not stay on screen.
        mpv_observe_property(m_mpv, kVideoShownReply, "vo-configured", MPV_FORMAT_FLAG);
    }
    mpv_set_wakeup_callback(m_mpv, &MpvPlayer::onWakeup, this);
}

MpvPlayer::~MpvPlayer()
{
    // After these calls no libmpv thread calls back into this object; queued
    // calls still waiting for the UI thread die with it.
    mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
    // Operations still waiting for an answer fail now, so the work awaiting
    // them runs to its end rather than staying suspended for the rest of the
    // process; what that work asks of this player next fails at once.
    m_closed = true;
    for (auto* table : {&m_requests, &m_loads, &m_restartWaits}) {
        auto waiting = std::move(*table);
        table->clear();
        for (auto& [key, pending] : waiting) {
            pending->done = true;
            pending->error = MPV_ERROR_UNINITIALIZED;
            if (const auto waiter = std::exchange(pending->waiter, {}))
                waiter.resume();
        }
    }
    // Answered, but their queued resumption would die with this object.
    while (!m_waking.empty()) {
        const auto it = m_waking.begin();
        const std::coroutine_handle<> handle = it->second;
        m_waking.erase(it);
        handle.resume();
    }
    if (m_render) {
        // The render thread ends first: libmpv's render calls must never overlap.
        m_renderThread->quit();
        m_renderThread->wait();
        mpv_render_context_set_update_callback(m_render, nullptr, nullptr);
        mpv_render_context_free(m_render);
        delete m_renderer;
        delete m_renderThread;
    }
    mpv_terminate_destroy(m_mpv);
}

// ---- libmpv threads ----

void MpvPlayer::onWakeup(void* self)
{
    auto* player = static_cast<MpvPlayer*>(self);
    if (!player->m_drainQueued.exchange(true))
        QMetaObject::invokeMethod(player, &MpvPlayer::drainEvents, Qt::QueuedConnection);
}

void MpvPlayer::onRenderUpdate(void* renderer)
{
    static_cast<FrameRenderer*>(renderer)->schedule(false);
}

// ---- events, on the UI thread ----

void MpvPlayer::drainEvents()
{
    m_drainQueued.store(false);
    const QPointer<MpvPlayer> alive(this);
    for (;;) {
        mpv_event* event = mpv_wait_event(m_mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            return;
        handleEvent(*event);
        if (!alive)
            return;
    }
}

void MpvPlayer::handleEvent(const mpv_event& event)
{
    switch (event.event_id) {
    case MPV_EVENT_COMMAND_REPLY: {
        qint64 value = 0;
        if (event.error >= 0 && event.data)
            value = nodeInt(static_cast<const mpv_event_command*>(event.data)->result, "playlist_entry_id");
        finish(m_requests, event.reply_userdata, event.error, value);
        break;
    }
    case MPV_EVENT_SET_PROPERTY_REPLY:
        finish(m_requests, event.reply_userdata, event.error, 0);
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* property = static_cast<const mpv_event_property*>(event.data);
        if (event.reply_userdata == kVideoShownReply && property->format == MPV_FORMAT_FLAG &&
            *static_cast<const int*>(property->data) == 0)
            clearFrame();
        break;
    }
    case MPV_EVENT_START_FILE:
        m_startingEntry = quint64(static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id);
        break;
    case MPV_EVENT_FILE_LOADED:
        m_restartsAtLoad = m_restarts;
        finish(m_loads, m_startingEntry, 0, 0);
        break;
    case MPV_EVENT_PLAYBACK_RESTART: {
        ++m_restarts;
        auto waiting = std::move(m_restartWaits);
        m_restartWaits.clear();
        for (auto& [key, pending] : waiting) {
            pending->done = true;
            if (const auto waiter = std::exchange(pending->waiter, {}))
                wake(waiter);
        }
        break;
    }
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        const quint64 entry = quint64(end->playlist_entry_id);
        const bool completedNow = end->reason == MPV_END_FILE_REASON_EOF && entry != 0 && entry == m_currentEntry;
        if (completedNow)
            m_currentEntry = 0;
        int error = 0;
        if (end->reason == MPV_END_FILE_REASON_ERROR)
            error = end->error < 0 ? end->error : MPV_ERROR_GENERIC;
        const QString path = m_currentPath;
        const QPointer<MpvPlayer> alive(this);
        // A file that ends will not start playing again: whoever waits for
        // that goes on and finds the file gone.
        auto restartWaits = std::move(m_restartWaits);
        m_restartWaits.clear();
        for (auto& [key, pending] : restartWaits) {
            pending->done = true;
            if (const auto waiter = std::exchange(pending->waiter, {}))
                wake(waiter);
        }
        finish(m_loads, entry, error, 0);
        if (completedNow && alive)
            emit completed(path);
        break;
    }
    default:
        break;
    }
}

std::shared_ptr<MpvPlayer::Pending> MpvPlayer::newRequest(quint64& id)
{
    if (m_closed)
        throw StateError(QStringLiteral("The media player was closed."));
    id = m_nextRequest++;
    auto pending = std::make_shared<Pending>();
    m_requests.emplace(id, pending);
    return pending;
}

void MpvPlayer::finish(std::unordered_map<quint64, std::shared_ptr<Pending>>& table, quint64 key, int error,
                       qint64 value)
{
    const auto it = table.find(key);
    if (it == table.end()) {
        // A file that was opened or ended before anybody waited for it.
        if (&table == &m_loads && key != 0) {
            if (m_loadOutcomes.size() > 16)
                m_loadOutcomes.clear();
            m_loadOutcomes[key] = error;
        }
        return;
    }
    const std::shared_ptr<Pending> pending = it->second;
    table.erase(it);
    pending->done = true;
    pending->error = error;
    pending->value = value;
    // The waiter resumes from the event loop, never inside this drain: what it
    // does next may issue new requests or let go of this player.
    if (const auto waiter = std::exchange(pending->waiter, {}))
        wake(waiter);
}

void MpvPlayer::wake(std::coroutine_handle<> waiter)
{
    // Kept until the queued call runs, so a player destroyed before then
    // still resumes it.
    const quint64 id = m_nextWake++;
    m_waking.emplace(id, waiter);
    QMetaObject::invokeMethod(this, [this, id] {
        const auto it = m_waking.find(id);
        if (it == m_waking.end())
            return;
        const std::coroutine_handle<> handle = it->second;
        m_waking.erase(it);
        handle.resume();
    }, Qt::QueuedConnection);
}

void MpvPlayer::supersedeLoads()
{
    // An earlier open still waiting for its file ends without error: its file
    // was replaced or stopped, possibly before libmpv even started it. The
    // waiter resumes from the event loop, not inside the newer operation.
    for (auto* table : {&m_loads, &m_restartWaits}) {
        auto superseded = std::move(*table);
        table->clear();
        for (auto& [entry, waiting] : superseded) {
            waiting->done = true;
            if (const auto waiter = std::exchange(waiting->waiter, {}))
                wake(waiter);
        }
    }
}

QCoro::Task<void> MpvPlayer::restartedAfter(quint64 seen)
{
    if (m_restarts > seen)
        co_return;
    if (m_closed)
        throw StateError(QStringLiteral("The media player was closed."));
    auto pending = std::make_shared<Pending>();
    m_restartWaits.emplace(m_nextRestartWait++, pending);
    co_await await(pending, QStringLiteral("Could not play"));
}

QCoro::Task<qint64> MpvPlayer::await(std::shared_ptr<Pending> pending, QString what)
{
    co_await Awaiter{pending.get()};
    if (m_closed)
        throw StateError(QStringLiteral("The media player was closed."));
    if (pending->error < 0)
        throw StateError(what + QStringLiteral(": ") + mpvErrorText(pending->error));
    co_return pending->value;
}

// ---- operations ----

QCoro::Task<void> MpvPlayer::open(QString path, std::optional<qint64> startUs)
{
    co_await openFile(std::move(path), startUs, false);
}

QCoro::Task<void> MpvPlayer::openFile(QString path, std::optional<qint64> startUs, bool paused)
{
    const QString what = QStringLiteral("Could not play ") + path;
    if (path.isEmpty())
        throw StateError(QStringLiteral("Could not play: no file given"));
    const quint64 generation = ++m_openGeneration;
    m_currentEntry = 0;
    m_currentPath = path;

    supersedeLoads();

    // An absolute path, so that no file name can be read as a stream address;
    // only a render being written has an address of its own.
    const QByteArray url =
        (isGrowingRenderUrl(path) ? path : QFileInfo(path).absoluteFilePath()).toUtf8();
    // Options for this file only: libmpv restores them when the file ends,
    // so a file opened paused leaves no pause behind for the next one.
    QByteArrayList fileOptions;
    if (startUs)
        fileOptions << QByteArrayLiteral("start=") + secondsText(std::max<qint64>(*startUs, 0)).toUtf8();
    if (paused)
        fileOptions << QByteArrayLiteral("pause=yes");
    const QByteArray start = fileOptions.join(',');
    const char* keys[] = {"name", "url", "flags", "options"};
    mpv_node values[4];
    values[0].format = MPV_FORMAT_STRING;
    values[0].u.string = const_cast<char*>("loadfile");
    values[1].format = MPV_FORMAT_STRING;
    values[1].u.string = const_cast<char*>(url.constData());
    values[2].format = MPV_FORMAT_STRING;
    values[2].u.string = const_cast<char*>("replace");
    values[3].format = MPV_FORMAT_STRING;
    values[3].u.string = const_cast<char*>(start.constData());
    mpv_node_list list{fileOptions.isEmpty() ? 3 : 4, values, const_cast<char**>(keys)};
    mpv_node command;
    command.format = MPV_FORMAT_NODE_MAP;
    command.u.list = &list;

    quint64 id = 0;
    auto request = newRequest(id);
    const int sent = mpv_command_node_async(m_mpv, id, &command);
    if (sent < 0) {
        m_requests.erase(id);
        throw StateError(what + QStringLiteral(": ") + mpvErrorText(sent));
    }
    const quint64 entry = quint64(co_await await(request, what));
    if (generation != m_openGeneration)
        co_return;   // replaced or stopped before libmpv took it
    m_currentEntry = entry;

    std::shared_ptr<Pending> load;
    if (const auto known = m_loadOutcomes.find(entry); known != m_loadOutcomes.end()) {
        load = std::make_shared<Pending>();
        load->done = true;
        load->error = known->second;
        m_loadOutcomes.erase(known);
    } else {
        load = std::make_shared<Pending>();
        m_loads.emplace(entry, load);
    }
    co_await await(load, what);
}

PlayerClockReading MpvPlayer::clockReading() const
{
    PlayerClockReading reading;
    reading.positionUs = state().positionUs;
    reading.atUs = monotonicUs();
    int idle = 1;
    double speed = 1.0;
    mpv_get_property(m_mpv, "core-idle", MPV_FORMAT_FLAG, &idle);
    mpv_get_property(m_mpv, "speed", MPV_FORMAT_DOUBLE, &speed);
    // A song that does not play (paused, or waiting for data) stays where it is.
    reading.rate = idle == 0 && std::isfinite(speed) && speed > 0 ? speed : 0.0;
    return reading;
}

QCoro::Task<void> MpvPlayer::continueWith(QString path)
{
    const QPointer<MpvPlayer> self(this);
    // The song's place by this player's clock, read before the old file goes.
    const PlayerClockReading song = clockReading();
    qint64 placeUs = song.positionAt(song.atUs + m_takeOverLeadUs);
    const quint64 generation = m_openGeneration + 1;
    co_await openFile(path, placeUs, true);
    if (!self || generation != m_openGeneration)
        co_return;   // replaced or stopped meanwhile
    co_await restartedAfter(m_restartsAtLoad);
    for (int seeks = 0;; ++seeks) {
        if (!self || generation != m_openGeneration)
            co_return;
        const qint64 nowUs = monotonicUs();
        const TakeOver step = takeOverPlace(song, placeUs, nowUs, kTakeOverMarginUs, kTakeOverSeekLeadUs);
        if (seeks == 0) {
            // What this open took, for the next one's lead.
            m_takeOverLeadUs =
                std::clamp((nowUs - song.atUs) * 5 / 4 + 20000, kTakeOverMinLeadUs, kTakeOverMaxLeadUs);
        }
        if (step.seekOn && seeks < kTakeOverSeeks) {
            // The song got there first: the file goes on a little further.
            placeUs = step.seekToUs;
            const quint64 seen = m_restarts;
            co_await seek(placeUs);
            if (!self || generation != m_openGeneration)
                co_return;
            co_await restartedAfter(seen);
            continue;
        }
        if (step.waitUs >= 1000) {
            QTimer timer;
            timer.setTimerType(Qt::PreciseTimer);
            timer.setSingleShot(true);
            timer.start(int(std::min<qint64>(step.waitUs / 1000, kTakeOverMaxLeadUs / 1000)));
            co_await timer;
            if (!self || generation != m_openGeneration)
                co_return;
        }
        co_await setTyped(QStringLiteral("pause"), 0, QStringLiteral("no"), false);
        co_return;
    }
}

QCoro::Task<void> MpvPlayer::stop()
{
    ++m_openGeneration;
    m_currentEntry = 0;
    supersedeLoads();
    const char* args[] = {"stop", nullptr};
    quint64 id = 0;
    auto request = newRequest(id);
    const int sent = mpv_command_async(m_mpv, id, args);
    if (sent < 0) {
        m_requests.erase(id);
        throw StateError(QStringLiteral("Could not stop: ") + mpvErrorText(sent));
    }
    co_await await(request, QStringLiteral("Could not stop"));
}

QCoro::Task<void> MpvPlayer::seek(qint64 positionUs)
{
    const QByteArray seconds = secondsText(positionUs).toUtf8();
    const char* args[] = {"seek", seconds.constData(), "absolute", nullptr};
    const QString what = QStringLiteral("Could not seek to ") + QString::fromUtf8(seconds) + QStringLiteral(" s");
    quint64 id = 0;
    auto request = newRequest(id);
    const int sent = mpv_command_async(m_mpv, id, args);
    if (sent < 0) {
        m_requests.erase(id);
        throw StateError(what + QStringLiteral(": ") + mpvErrorText(sent));
    }
    co_await await(request, what);
}

QCoro::Task<void> MpvPlayer::setTyped(QString name, double number, QString text, bool isNumber)
{
    const QByteArray key = name.toUtf8();
    const QByteArray value = text.toUtf8();
    const QString what = QStringLiteral("Could not set %1 to %2")
                             .arg(name, isNumber ? QString::number(number) : QLatin1Char('"') + text + QLatin1Char('"'));
    quint64 id = 0;
    auto request = newRequest(id);
    int sent = 0;
    if (isNumber) {
        double data = number;
        sent = mpv_set_property_async(m_mpv, id, key.constData(), MPV_FORMAT_DOUBLE, &data);
    } else {
        const char* data = value.constData();
        sent = mpv_set_property_async(m_mpv, id, key.constData(), MPV_FORMAT_STRING, &data);
    }
    if (sent < 0) {
        m_requests.erase(id);
        throw StateError(what + QStringLiteral(": ") + mpvErrorText(sent));
    }
    co_await await(request, what);
}

QCoro::Task<void> MpvPlayer::setVolume(double volume)
{
    return setTyped(QStringLiteral("volume"), volume, {}, true);
}

QCoro::Task<void> MpvPlayer::setRate(double rate)
{
    return setTyped(QStringLiteral("speed"), rate, {}, true);
}

QCoro::Task<void> MpvPlayer::setLooping(bool loop)
{
    return setTyped(QStringLiteral("loop-file"), 0, loop ? QStringLiteral("inf") : QStringLiteral("no"), false);
}

QCoro::Task<void> MpvPlayer::setPlayerProperty(QString name, QString value)
{
    return setTyped(name, 0, value, false);
}

MediaPlayerState MpvPlayer::state() const
{
    MediaPlayerState state;
    double position = 0;
    if (mpv_get_property(m_mpv, "time-pos", MPV_FORMAT_DOUBLE, &position) >= 0 && std::isfinite(position))
        state.positionUs = std::llround(std::max(position, 0.0) * 1e6);
    int idle = 1;
    if (mpv_get_property(m_mpv, "core-idle", MPV_FORMAT_FLAG, &idle) >= 0)
        state.playing = idle == 0;
    return state;
}

QString MpvPlayer::propertyText(const QString& name) const
{
    char* text = mpv_get_property_string(m_mpv, name.toUtf8().constData());
    if (!text)
        return {};
    const QString result = QString::fromUtf8(text);
    mpv_free(text);
    return result;
}

QWidget* MpvPlayer::createVideoOutput(QWidget* parent)
{
    return new VideoOutput(this, parent);
}

// ---- frames ----

void MpvPlayer::setFrameSize(QSize size)
{
    if (size == m_frameSize || !m_renderer)
        return;
    m_frameSize = size;
    m_renderer->setSize(size);
    // Draw the current picture again at the new size at once.
    if (!size.isEmpty())
        m_renderer->schedule(true);
}

void MpvPlayer::takeFrame()
{
    m_frameQueued.store(false);
    if (m_renderer && m_renderer->takeLatest(m_frame))
        emit frameReady();
}

void MpvPlayer::clearFrame()
{
    if (m_renderer)
        m_renderer->dropLatest();
    if (m_frame.isNull())
        return;
    m_frame = QImage();
    emit frameReady();
}

} // namespace melorun
