/*
 * Renders a song's timed channel events to a WAV file through the synthesizer library, and derives
 * a cache file name from the inputs of a render. renderKarWithSynth() copies the lists into plain
 * arrays, looks the library up and calls its plain entry point, or its progressive one when a
 * GrowingRender is given to follow the work. It blocks until the library returns, so
 * renderKarInBackground() runs it on a worker and brings back its code or its error text.
 */
#include "songs/kar_render.h"

#include "base/assets.h"

#include "base/data_folders.h"
#include "base/errors.h"
#include "platform/file_ops.h"
#include "songs/growing_render.h"
#include "synth/vaskel.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace melorun {

namespace {

#ifdef Q_OS_WIN
const QString kSynthLibraryName = QStringLiteral("vaskel.dll");
#else
const QString kSynthLibraryName = QStringLiteral("libvaskel.so");
#endif

// Guards g_libraryPath, which renders on worker threads read while setSynthLibraryPath() may be
// replacing it. An empty path means that the library is searched for.
QMutex g_libraryPathMutex;
QString g_libraryPath;


// The SoundFont file's size and modification time: a font replaced under
// the same name renders anew.
QString soundFontVersion(const QString& path)
{
    const QFileInfo info(path);
    // A missing font gives an empty version, so its name changes once the file appears.
    if (!info.isFile())
        return QString();
    return QString::number(info.size()) + QLatin1Char(' ') + QString::number(info.lastModified().toMSecsSinceEpoch());
}

QByteArray cacheKeyText(const QString& songPath, qint64 songSize, double reverb, const QList<double>& gains,
                        qint64 keyShift, const QString& soundFontPath)
{
    QStringList gainTexts;
    // Ten significant digits: gains that differ only beyond them share a render.
    for (double g : gains)
        gainTexts << QString::number(g, 'g', 10);
    // NUL separates the values: it cannot occur in a path. The song is known
    // by its path as the file system tells paths apart, so two files whose
    // names differ only in letter case have renders of their own on Linux.
    const QChar sep(u'\0');
    return (fileSystemPathKey(songPath) + sep + QString::number(songSize) + sep + QString::number(reverb, 'g', 10) + sep +
            gainTexts.join(QLatin1Char(',')) + sep + QString::number(keyShift) + sep + soundFontPath + sep +
            soundFontVersion(soundFontPath))
        .toUtf8();
}

template <typename Function>
Function resolveRenderFunction(const char* name)
{
    // Function must be the exact type of the exported function, since the cast below checks
    // nothing.
    const QString path = synthLibraryPath();
    QLibrary library(path);
    if (!library.load())
        throw StateError(QStringLiteral("The synthesizer library could not be loaded (%1).").arg(library.errorString()));
    // The library stays loaded for the rest of the run.
    const auto function = reinterpret_cast<Function>(library.resolve(name));
    if (!function)
        throw StateError(QStringLiteral("The synthesizer library has no %1 (%2).").arg(QLatin1String(name), path));
    return function;
}

int32_t reportProgress(void* context, const char* partialPath, int64_t bytes)
{
    // The context is the bare pointer passed to the progressive render, whose caller holds the
    // shared_ptr until the call returns.
    return static_cast<GrowingRender*>(context)->progress(QString::fromUtf8(partialPath), bytes) ? 0 : 1;
}

} // namespace

QString soundFontsFolder()
{
    return appDocumentsFolder(QStringLiteral("soundfonts"));
}

bool isSoundFontPath(const QString& path)
{
    // Only the name is looked at, in any letter case; the file need not exist.
    return path.toLower().endsWith(QLatin1String(".sf2"));
}

QString karRenderCacheName(const QString& songPath, qint64 songSize, double reverb, const QList<double>& gains,
                           qint64 keyShift, const QString& soundFontPath)
{
    // A 32-bit FNV-1a hash of the key, whose multiplication is meant to wrap. Another constant, or
    // another order of values in the key, would rename every render.
    quint32 hash = 2166136261u;
    for (const char c : cacheKeyText(songPath, songSize, reverb, gains, keyShift, soundFontPath)) {
        // char may be signed, and a byte of 0x80 or more would then flip the upper 24 bits as
        // well.
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return QString::number(hash) + QStringLiteral(".wav");
}

QString synthLibraryPath()
{
    {
        QMutexLocker lock(&g_libraryPathMutex);
        // A path that was set is returned without a check; if no library is there, the load in
        // resolveRenderFunction() throws.
        if (!g_libraryPath.isEmpty())
            return g_libraryPath;
    }
    const QString folder = moduleFolder();
    // The module's own folder comes before its data folder, so a library in both is taken from the
    // first.
    for (const QString& candidate : {folder + QLatin1Char('/') + kSynthLibraryName,
                                     folder + QStringLiteral("/data/") + kSynthLibraryName}) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    throw StateError(QStringLiteral("The synthesizer library %1 was not found in %2.").arg(kSynthLibraryName, folder));
}

void setSynthLibraryPath(const QString& path)
{
    QMutexLocker lock(&g_libraryPathMutex);
    // Made absolute now, so that a later change of the working directory does not move it. An
    // empty path brings the search back.
    g_libraryPath = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

qint32 renderKarWithSynth(QList<double> gains, QString wavPath, QList<qint32> times, QList<qint32> events,
                          QString soundFontPath, qint64 keyShift, double reverb, std::shared_ptr<GrowingRender> growing,
                          qint64 startMs)
{
    // However this ends, a waiting player hears that nothing more comes.
    struct EndGuard {
        GrowingRender* growing;
        ~EndGuard()
        {
            // Runs on every way out, exceptions included, and so also after finish() has been
            // called.
            if (growing)
                growing->fail();
        }
    } endGuard{growing.get()};
    // The two arrays have the same length; should they not, the shorter one counts.
    const qsizetype count = std::min(times.size(), events.size());
    if (count > std::numeric_limits<int32_t>::max())
        throw StateError(QStringLiteral("The song has too many events."));
    // At least one element, so that data() points to real storage for a song without events; the
    // count passed on stays 0.
    std::vector<int32_t> nativeTimes(size_t(std::max<qsizetype>(count, 1)), 0);
    std::vector<int32_t> nativeEvents(nativeTimes.size(), 0);
    std::copy_n(times.constBegin(), count, nativeTimes.begin());
    std::copy_n(events.constBegin(), count, nativeEvents.begin());
    std::array<float, 8> nativeGains;
    // Missing gains count as 1 and those past the eighth are ignored: {0.5, 0.8} becomes 0.5, 0.8
    // and six times 1.
    for (size_t i = 0; i < nativeGains.size(); ++i)
        nativeGains[i] = qsizetype(i) < gains.size() ? float(gains[qsizetype(i)]) : 1.0f;
    // Both arrays are named because the library gets pointers into them, which must stay valid
    // during the call.
    const QByteArray soundFont = soundFontPath.toUtf8();
    const QByteArray wav = wavPath.toUtf8();
    // Clamped because a plain cast would wrap: a shift of 2^32 would turn into 0.
    const auto key = int32_t(std::clamp<qint64>(keyShift, std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max()));
    if (!growing) {
        const auto render = resolveRenderFunction<qx_render_wav_fn>("qx_render_wav");
        return render(soundFont.constData(), nativeTimes.data(), nativeEvents.data(), int32_t(count), key,
                      nativeGains.data(), float(reverb), wav.constData());
    }
    const auto render = resolveRenderFunction<qx_render_wav_progressive_fn>("qx_render_wav_progressive");
    // Asked once more before the long call, as the stop may have come while the render waited for
    // a worker or the library loaded.
    if (growing->stopRequested())
        return kKarRenderStopped;
    const qint32 code = render(soundFont.constData(), nativeTimes.data(), nativeEvents.data(), int32_t(count), key,
                               nativeGains.data(), float(reverb), wav.constData(),
                               int32_t(std::clamp<qint64>(startMs, 0, std::numeric_limits<int32_t>::max())),
                               reportProgress, growing.get());
    // The player gets the final path before the guard runs at the end of the function.
    if (code == 0)
        growing->finish(wavPath);
    // A font that cannot be loaded wrote nothing: the caller may try another
    // font for the same player, and ends the render itself when it gives up.
    if (code == 1)
        endGuard.growing = nullptr;
    return code;
}

QCoro::Task<qint32> renderKarInBackground(QList<double> gains, QString wavPath, KarParseResult parse,
                                          QString soundFontPath, qint64 keyShift, double reverb,
                                          std::shared_ptr<GrowingRender> growing, qint64 startMs)
{
    struct Outcome {
        qint32 code = 0;
        bool failed = false;
        QString error;
    };
    // The worker catches everything itself so that the error's own text
    // reaches the caller.
    QFuture<Outcome> worker = QtConcurrent::run(
        [gains, wavPath, times = parse.times, events = parse.events, soundFontPath, keyShift, reverb, growing,
         startMs]() {
            // The lambda owns copies of all inputs, the shared_ptr included, so the worker does
            // not depend on the waiting coroutine. Of the parse it takes only the two event lists.
            Outcome outcome;
            try {
                outcome.code = renderKarWithSynth(gains, wavPath, times, events, soundFontPath, keyShift, reverb,
                                                  growing, startMs);
            } catch (...) {
                outcome.failed = true;
                outcome.error = errorText(std::current_exception());
            }
            return outcome;
        });
    const Outcome outcome = co_await worker;
    // Only exceptions are thrown again, as StateError whatever their first type was. A non-zero
    // code from the library is returned for the caller to judge.
    if (outcome.failed)
        throw StateError(outcome.error);
    co_return outcome.code;
}

} // namespace melorun
