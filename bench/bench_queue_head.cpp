// Song start at the head of the queue: the time from "insertSelected" of a
// KAR song to the audio player playing it, through the real controller
// (parser, render chain with the fixture SoundFont, libmpv without sound
// output).
//
//   BM_StartCachedKar    the render is in the cache (goal: median <= 300 ms)
//   BM_StartUncachedKar  the render cache is emptied before each start: the time
//                        to the first audio frame playing of a song that is
//                        rendered while it plays; five starts of each of three
//                        songs (the hallelujah chorus, Schubert's Staendchen,
//                        twinkle.kar), the median of the fifteen (goals: under
//                        300 ms on 2 cores; no slower on 16 cores than on 4)
//   BM_RenderUncachedKar the same start, timed to the end of its render (the
//                        whole render, which the song plays through)
//
// Run it on 2 and 4 cores and unlimited (bench/playback-on-cores.sh runs all three):
//   taskset -c 0-1 build/bench/bench_queue_head
//   taskset -c 0-3 build/bench/bench_queue_head
//   build/bench/bench_queue_head
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <clocale>
#include <cstdio>
#include <map>
#include <sched.h>

#include "base/atomic_file.h"
#include "base/data_folders.h"
#include "core/kiosk_controller.h"
#include "songs/kar_render.h"
#include "support/async.h"
#include "support/controller_probe.h"
#include "support/sandbox.h"

using namespace melorun;

namespace {

const QString kFixtures = QStringLiteral(MELORUN_FIXTURES_DIR);
KioskController* g_kiosk = nullptr;

LocalSong librarySong(qint64 id, const QString& fixture)
{
    LocalSong song;
    song.id = id;
    song.path = kFixtures + QLatin1Char('/') + fixture;
    song.fileName = QFileInfo(song.path).fileName();
    song.title = QFileInfo(song.path).completeBaseName();
    song.size = QFileInfo(song.path).size();
    return song;
}

bool audioPlaying() { return g_kiosk->playbackEngine().audioPlayer().state().playing; }

// Runs the event loop until the condition holds; false after the time limit.
template <typename Condition>
bool spinUntil(Condition condition, qint64 limitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(200);
    }
    return true;
}

// One start of the song: the seconds from the command to the audio playing.
double timeStart(qint64 songId)
{
    QElapsedTimer elapsed;
    elapsed.start();
    test::awaitTask(g_kiosk->homeChannel()->invoke(
        "insertSelected", QVariantMap{{"songIds", QVariantList{songId}}}));
    if (!spinUntil(audioPlaying, 600000))
        return -1;
    const double seconds = double(elapsed.nsecsElapsed()) / 1e9;
    // Back to an empty queue and a stopped player for the next start.
    test::awaitTask(g_kiosk->homeChannel()->invoke("next", QVariantMap()));
    spinUntil([] { return !audioPlaying(); }, 10000);
    return seconds;
}

void BM_StartCachedKar(benchmark::State& state)
{
    if (timeStart(1) < 0) {   // fills the cache
        state.SkipWithError("the song did not start");
        return;
    }
    for (auto _ : state) {
        const double seconds = timeStart(1);
        if (seconds < 0) {
            state.SkipWithError("the song did not start");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_StartCachedKar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)
    ->ReportAggregatesOnly(false);

void BM_StartUncachedKar(benchmark::State& state)
{
    qint64 song = 2;
    for (auto _ : state) {
        QDir(privateCacheFolder("melorun_kar")).removeRecursively();
        const double seconds = timeStart(song);
        song = song == 2 ? 3 : song == 3 ? 1 : 2;
        if (seconds < 0) {
            state.SkipWithError("the song did not start");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_StartUncachedKar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15);

// Insert of the uncached song to its cache file being complete.
void BM_RenderUncachedKar(benchmark::State& state)
{
    const QString cache = privateCacheFolder("melorun_kar");
    const auto rendered = [&] { return !QDir(cache).entryList({"*.wav"}, QDir::Files).isEmpty(); };
    for (auto _ : state) {
        QDir(cache).removeRecursively();
        QElapsedTimer elapsed;
        elapsed.start();
        test::awaitTask(g_kiosk->homeChannel()->invoke(
            "insertSelected", QVariantMap{{"songIds", QVariantList{qint64(2)}}}));
        if (!spinUntil(rendered, 600000)) {
            state.SkipWithError("the render did not end");
            return;
        }
        state.SetIterationTime(double(elapsed.nsecsElapsed()) / 1e9);
        test::awaitTask(g_kiosk->homeChannel()->invoke("next", QVariantMap()));
        spinUntil([] { return !audioPlaying(); }, 10000);
    }
}
BENCHMARK(BM_RenderUncachedKar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> median;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                median[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    test::Sandbox sandbox;   // a private home: settings, songs and caches stay out of the user's
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);

    setSynthLibraryPath(QStringLiteral(MELORUN_BIN_DIR "/data/libvaskel.so"));
    QFile::copy(QStringLiteral(MELORUN_TEST_SOUNDFONT), soundFontsFolder() + "/TimGM6mb.sf2");
    writeFileAtomically(KioskController::settingsFile(), R"({"keypadVoice":false})");
    ControllerOptions options;
    options.mediaOutput = false;
    KioskController kiosk(options);
    ControllerProbe::waitForStartupScan(kiosk);
    ControllerProbe::setLocalSongs(kiosk, {librarySong(1, "kar/twinkle.kar"), librarySong(2, "midi/haendel_hallelujah.mid"),
                                           librarySong(3, "midi/Schubert_Standchen.mid")});
    g_kiosk = &kiosk;

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_kiosk = nullptr;

    cpu_set_t cpus;
    const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    std::printf("cores this process may use: %d\n", cores);
    const auto median = [&](const char* name) {
        const auto it = reporter.median.find(name);
        return it == reporter.median.end() ? -1.0 : it->second;
    };
    const double cached = median("BM_StartCachedKar");
    const double uncached = median("BM_StartUncachedKar");
    const double render = median("BM_RenderUncachedKar");
    if (cached >= 0)
        std::printf("cached KAR start, median: %.1f ms (goal <= 300 ms)\n", cached);
    if (uncached >= 0)
        std::printf("uncached KAR insert to first audio, median of 15 starts over 3 songs: %.1f ms (goals: under "
                    "300 ms on 2 cores; on 16 cores no slower than on 4)\n",
                    uncached);
    if (render >= 0)
        std::printf("uncached KAR insert to the end of its render, median: %.1f ms\n", render);
    return cached < 0 || cached <= 300 ? 0 : 1;
}
