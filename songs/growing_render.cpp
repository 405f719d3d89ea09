/*
 * Lets mpv play a WAV file while it is still being written. The writing side reports through
 * progress, then finish or fail; each updates the state under m_mutex and calls settle, which
 * completes waiting futures and wakes blocked reads. The player opens an address that is looked up
 * in a registry, and its stream callbacks turn into reads at a position of their own. An open
 * stream shares ownership of its render, so dropping the render from GrowingRenders does not end
 * playback.
 */
#include "songs/growing_render.h"

#include <QMutexLocker>

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <algorithm>
#include <map>

namespace melorun {

namespace {

const QString kScheme = QStringLiteral("melorun-render");
// A WAV file cannot be longer than its 32-bit sizes allow.
constexpr qint64 kLargestWavBytes = qint64(0xFFFFFFFFu) + 8;

QMutex g_registryMutex;
// Guarded by g_registryMutex. The pointers do not own: a render lives as long as its shared_ptr
// holders and takes itself out in its destructor.
std::map<QString, GrowingRender*> g_registry;
std::atomic<quint64> g_nextId{1};

// One open of a stream address by the player.
struct StreamReader {
    std::shared_ptr<GrowingRender> render;
    qint64 position = 0;
    // Atomic because mpv cancels from another thread than the one that may be blocked in a read.
    std::atomic<bool> cancelled{false};
};

int64_t readStream(void* cookie, char* buffer, uint64_t size)
{
    auto* reader = static_cast<StreamReader*>(cookie);
    // One call delivers at most 1 MiB (1u << 20 bytes). mpv accepts short reads and takes 0 as the
    // end of the stream, so read returns 0 only when no more can come.
    const qint64 n = reader->render->read(reader->position, buffer, qint64(std::min<uint64_t>(size, 1u << 20)),
                                          reader->cancelled);
    if (n < 0)
        return -1;
    reader->position += n;
    return n;
}

int64_t seekStream(void* cookie, int64_t offset)
{
    auto* reader = static_cast<StreamReader*>(cookie);
    // While the length is unknown the demuxer may probe far beyond the audio
    // (looking for chunks after it); such a seek fails instead of waiting.
    const qint64 size = reader->render->finishedSize();
    if (offset < 0 || offset > (size >= 0 ? size : kLargestWavBytes))
        return MPV_ERROR_GENERIC;
    // Only the position moves. If it lies past the audio written so far, the next read waits until
    // the render gets there or ends.
    reader->position = offset;
    return offset;
}

int64_t streamSize(void* cookie)
{
    const qint64 size = static_cast<StreamReader*>(cookie)->render->finishedSize();
    // The size is unknown until the render has finished; the bytes available so far would make the
    // player take a growing file for a complete one.
    return size >= 0 ? int64_t(size) : int64_t(MPV_ERROR_UNSUPPORTED);
}

void closeStream(void* cookie)
{
    delete static_cast<StreamReader*>(cookie);
}

void cancelStream(void* cookie)
{
    auto* reader = static_cast<StreamReader*>(cookie);
    // The flag is set before the wake-up, so a woken reader sees it. wakeReaders takes m_mutex,
    // which a reader holds from its test of the flag until it waits, so the wake-up cannot fall
    // between the two.
    reader->cancelled = true;
    reader->render->wakeReaders();
}

int openStream(void*, char* uri, mpv_stream_cb_info* info)
{
    std::shared_ptr<GrowingRender> render = GrowingRender::find(QString::fromUtf8(uri));
    if (!render)
        return MPV_ERROR_LOADING_FAILED;
    auto* reader = new StreamReader;
    reader->render = std::move(render);
    // From here the reader belongs to the player, which hands it back to closeStream for deletion.
    // The failure return above comes before the allocation and leaves nothing to free.
    info->cookie = reader;
    info->read_fn = readStream;
    info->seek_fn = seekStream;
    info->size_fn = streamSize;
    info->close_fn = closeStream;
    info->cancel_fn = cancelStream;
    return 0;
}

} // namespace

qint64 karWavOffset(qint64 positionUs)
{
    // Rounds down to a whole frame, so the offset never falls inside one. 1500000 us gives frame
    // 66150, which is 264600 bytes after the header. A negative position counts as 0.
    const qint64 frame = std::max<qint64>(positionUs, 0) * 44100 / 1000000;
    return kKarWavHeaderBytes + frame * 4;
}

std::shared_ptr<GrowingRender> GrowingRender::create()
{
    // The shared_ptr has to exist before the render is registered, because find gets its owner
    // through weak_from_this.
    std::shared_ptr<GrowingRender> render(new GrowingRender);
    QMutexLocker lock(&g_registryMutex);
    g_registry[render->m_url] = render.get();
    return render;
}

GrowingRender::GrowingRender()
    : m_url(kScheme + QStringLiteral("://") + QString::number(g_nextId++))
{
}

// Leaves the registry first, so no new stream can find it. The registry lock is released before
// m_mutex is taken; the two are not held together.
GrowingRender::~GrowingRender()
{
    {
        QMutexLocker lock(&g_registryMutex);
        g_registry.erase(m_url);
    }
    QMutexLocker lock(&m_mutex);
    for (Wait& wait : m_waits)
        wait.promise->finish();
    m_partial.close();
    if (m_discard && m_finishedPath)
        QFile::remove(*m_finishedPath);
}

std::shared_ptr<GrowingRender> GrowingRender::find(const QString& url)
{
    QMutexLocker lock(&g_registryMutex);
    const auto it = g_registry.find(url);
    // The last owner may be gone while the destructor still waits for the registry lock. The
    // pointer is then still listed, but lock() gives null, so a dying render is not handed out.
    return it == g_registry.end() ? nullptr : it->second->weak_from_this().lock();
}

// Called by the writing side with the bytes written so far. The answer false asks it to stop.
bool GrowingRender::progress(const QString& partialPath, qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    if (!m_partial.isOpen()) {
        // Opened at once: the partial file is renamed when the render
        // completes and removed when it fails, and this handle reads on.
        m_partial.setFileName(partialPath);
        // Unbuffered, so that each read goes to the file itself, which is still growing. If
        // opening fails, the available count stays as it was and finish tries again with the final
        // path.
        if (!m_partial.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return !m_stop; // played from the finished file instead
    }
    m_available = std::max(m_available, bytes);
    m_wroteAudio = true;
    settle();
    return !m_stop;
}

void GrowingRender::finish(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_finishedPath = path;
    if (!m_partial.isOpen()) {
        m_partial.setFileName(path);
        m_partial.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // The size on disk replaces the last reported count, so bytes written after the last progress
    // call can be read too. If no file could be opened the count stays, and read answers -1.
    m_available = std::max(m_available, m_partial.isOpen() ? m_partial.size() : qint64(0));
    m_ended = true;
    settle();
}

void GrowingRender::fail()
{
    QMutexLocker lock(&m_mutex);
    // The first end counts: a late failure cannot turn a finished render into a failed one.
    if (m_ended)
        return;
    m_ended = true;
    m_failed = true;
    settle();
}

// The caller holds m_mutex. The end of the render releases every wait, even for bytes that will
// not come, so a finished future alone does not prove that the bytes are there.
void GrowingRender::settle()
{
    for (auto it = m_waits.begin(); it != m_waits.end();) {
        if (m_ended || m_available >= it->bytes) {
            it->promise->finish();
            it = m_waits.erase(it);
        } else {
            ++it;
        }
    }
    m_grown.wakeAll();
}

QFuture<void> GrowingRender::whenAvailable(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    auto promise = std::make_unique<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // Tested under the same lock that progress and finish take, so growth cannot slip in between
    // the test and the new entry in m_waits.
    if (m_ended || m_available >= bytes)
        promise->finish();
    else
        m_waits.push_back(Wait{bytes, std::move(promise)});
    return future;
}

qint64 GrowingRender::available() const
{
    QMutexLocker lock(&m_mutex);
    return m_available;
}

bool GrowingRender::ended() const
{
    QMutexLocker lock(&m_mutex);
    return m_ended;
}

bool GrowingRender::wroteAudio() const
{
    QMutexLocker lock(&m_mutex);
    return m_wroteAudio;
}

bool GrowingRender::failed() const
{
    QMutexLocker lock(&m_mutex);
    return m_failed;
}

std::optional<QString> GrowingRender::finishedPath() const
{
    QMutexLocker lock(&m_mutex);
    return m_finishedPath;
}

qint64 GrowingRender::finishedSize() const
{
    QMutexLocker lock(&m_mutex);
    // The available count is the full size only after finish. Until then, and after a failure, -1
    // tells seekStream and streamSize that the length is unknown.
    return m_finishedPath ? m_available : -1;
}

qint64 GrowingRender::read(qint64 offset, char* data, qint64 size, const std::atomic<bool>& cancelled)
{
    QMutexLocker lock(&m_mutex);
    // Blocks the calling thread; the wait gives up m_mutex meanwhile, so the writing side can go
    // on reporting.
    while (offset >= m_available && !m_ended && !cancelled)
        m_grown.wait(&m_mutex);
    // A failed render gives an error even for bytes that were already written.
    if (cancelled || m_failed || !m_partial.isOpen())
        return -1;
    if (offset >= m_available)
        return 0;
    // All readers share one file handle, so each read seeks to its own offset first, still under
    // the lock.
    if (!m_partial.seek(offset))
        return -1;
    // Stops at the reported count, as the file may already hold bytes not yet reported. With 1000
    // available, offset 900 and size 4096, 100 bytes are read.
    return m_partial.read(data, std::min(size, m_available - offset));
}

void GrowingRender::wakeReaders()
{
    QMutexLocker lock(&m_mutex);
    m_grown.wakeAll();
}

std::shared_ptr<GrowingRender> GrowingRenders::add()
{
    m_renders.push_back(GrowingRender::create());
    return m_renders.back();
}

void GrowingRenders::remove(const std::shared_ptr<GrowingRender>& render)
{
    std::erase(m_renders, render);
}

void GrowingRenders::forgetOlderThan(const std::shared_ptr<GrowingRender>& render)
{
    const auto it = std::find(m_renders.begin(), m_renders.end(), render);
    // The list is in order of adding, so everything before the render is older. The render itself
    // stays, and one that is not listed changes nothing.
    if (it != m_renders.end())
        m_renders.erase(m_renders.begin(), it);
}

void GrowingRenders::stopAll()
{
    // Stops are requested before the list lets go, since a render with another owner lives on
    // after the clear.
    for (const std::shared_ptr<GrowingRender>& render : m_renders)
        render->requestStop();
    m_renders.clear();
}

bool isGrowingRenderUrl(const QString& path)
{
    return path.startsWith(kScheme + QStringLiteral("://"));
}

void registerGrowingRenderProtocol(mpv_handle* mpv)
{
    // Has to run before the player loads such an address. No user data is passed, because
    // openStream finds the render by the address alone.
    mpv_stream_cb_add_ro(mpv, kScheme.toUtf8().constData(), nullptr, openStream);
}

} // namespace melorun
