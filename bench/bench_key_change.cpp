// Key change while a KAR song plays, through the real controller (parser,
// render chain with the fixture SoundFont, libmpv without sound output):
//   - the time from the end of the 500 ms grouping delay to the new key
//     playing (the audio player on the new render and playing), with the new
//     key not yet in the render cache (goal: <= 1.0 s with 4 cores);
//   - how far the song's place moved at the change: the position the new
//     audio plays from against where the old audio would be by then, had it
//     played on (goal: within 100 ms on 2 and 4 cores and unpinned). The
//     player's pause while it opens the new file counts in this figure.
// Measured at several places in the song, since the render must reach the
// place where the song is before the new key can be heard there.
//
// Run it on 2 and 4 cores and unlimited (bench/playback-on-cores.sh runs all three):
//   taskset -c 0-1 build/bench/bench_key_change
//   taskset -c 0-3 build/bench/bench_key_change
//   build/bench/bench_key_change
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <sched.h>
#include <vector>

#include "base/atomic_file.h"
#include "base/data_folders.h"
#include "core/kiosk_controller.h"
#include "songs/kar_render.h"
#include "songs/mpv_player.h"
#include "support/async.h"
#include "support/controller_probe.h"
#include "support/sandbox.h"

using namespace melorun;

namespace {

const QString kFixtures = QStringLiteral(MELORUN_FIXTURES_DIR);
constexpr qint64 kGroupingDelayMs = 500;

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

struct Sample {
    double changeSeconds = -1; // end of the grouping delay to the new key playing
    double jumpMs = 0;         // new position minus the old audio's position at the change
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? -1 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    test::Sandbox sandbox;
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    setSynthLibraryPath(QStringLiteral(MELORUN_BIN_DIR "/data/libvaskel.so"));
    QFile::copy(QStringLiteral(MELORUN_TEST_SOUNDFONT), soundFontsFolder() + "/TimGM6mb.sf2");
    writeFileAtomically(KioskController::settingsFile(), R"({"keypadVoice":false})");
    ControllerOptions options;
    options.mediaOutput = false;
    KioskController kiosk(options);
    ControllerProbe::waitForStartupScan(kiosk);
    LocalSong song;
    song.id = 1;
    song.path = kFixtures + "/midi/haendel_hallelujah.mid";
    song.fileName = QFileInfo(song.path).fileName();
    song.title = QFileInfo(song.path).completeBaseName();
    song.size = QFileInfo(song.path).size();
    ControllerProbe::setLocalSongs(kiosk, {song});

    PlaybackEngine& engine = kiosk.playbackEngine();
    auto* player = qobject_cast<MpvPlayer*>(&engine.audioPlayer());
    if (!player) {
        std::fprintf(stderr, "the audio player is not libmpv\n");
        return 1;
    }
    const auto playing = [&] { return engine.audioPlayer().state().playing; };
    const QString cache = privateCacheFolder("melorun_kar");

    test::awaitTask(kiosk.homeChannel()->invoke("insertSelected", QVariantMap{{"songIds", QVariantList{qint64(1)}}}));
    if (!spinUntil(playing, 60000)) {
        std::fprintf(stderr, "the song did not start\n");
        return 1;
    }
    // Let the first render end so that each key change renders on its own.
    spinUntil([&] { return !QDir(cache).entryList({"*.wav"}, QDir::Files).isEmpty(); }, 60000);

    const std::vector<double> places = {10.0, 30.0, 60.0, 120.0};
    constexpr int kRounds = 3;
    std::vector<std::vector<Sample>> results(places.size());
    qint64 delta = 1;
    for (int round = 0; round < kRounds; ++round) {
        for (size_t p = 0; p < places.size(); ++p) {
            // Every change is to a key that is not in the cache.
            for (const QString& name : QDir(cache).entryList({"*.wav"}, QDir::Files))
                QFile::remove(cache + QLatin1Char('/') + name);
            test::awaitTask(engine.audioPlayer().seek(qint64(places[p] * 1e6)));
            spinUntil([&] { return std::abs(engine.audioPlayer().state().positionUs - places[p] * 1e6) < 200000; },
                      5000);
            const QString before = player->propertyText("path");
            test::awaitTask(kiosk.homeChannel()->invoke("karKey", QVariantMap{{"delta", delta}}));
            delta = -delta; // +1, 0, +1, 0 ... never the same render twice in a row
            QElapsedTimer elapsed;
            elapsed.start();
            // The old audio's place, sampled while it plays on.
            qint64 lastOldUs = 0;
            qint64 lastOldAtNs = 0;
            const bool changed = spinUntil(
                [&] {
                    if (player->propertyText("path") != before)
                        return true;
                    // Only while it plays: the player has no position while it switches files.
                    const MediaPlayerState old = engine.audioPlayer().state();
                    if (old.playing && old.positionUs > 0) {
                        lastOldUs = old.positionUs;
                        lastOldAtNs = elapsed.nsecsElapsed();
                    }
                    return false;
                },
                60000);
            Sample sample;
            if (changed && spinUntil(playing, 10000)) {
                const qint64 newUs = engine.audioPlayer().state().positionUs;
                const double atNs = double(elapsed.nsecsElapsed());
                sample.changeSeconds = atNs / 1e9 - kGroupingDelayMs / 1000.0;
                // Where the old audio would be now, had it played on.
                const double expectedUs = double(lastOldUs) + (atNs - double(lastOldAtNs)) / 1000.0;
                sample.jumpMs = (double(newUs) - expectedUs) / 1000.0;
                if (qEnvironmentVariableIsSet("MELORUN_BENCH_VERBOSE"))
                    std::printf("  at %.0f s: old %lld us sampled at %.0f ms, new %lld us at %.0f ms\n", places[p],
                                (long long)lastOldUs, lastOldAtNs / 1e6, (long long)newUs, atNs / 1e6);
            }
            results[p].push_back(sample);
            // The next change starts once this render has ended, as a single change would.
            spinUntil([&] { return !QDir(cache).entryList({"*.wav"}, QDir::Files).isEmpty(); }, 60000);
            spinUntil([] { return false; }, 200);
        }
    }

    cpu_set_t cpus;
    const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    std::printf("cores this process may use: %d; load: ", cores);
    QFile load("/proc/loadavg");
    if (load.open(QIODevice::ReadOnly))
        std::printf("%s", load.readAll().constData());
    else
        std::printf("\n");
    bool ok = true;
    for (size_t p = 0; p < places.size(); ++p) {
        std::vector<double> seconds, jumps;
        for (const Sample& s : results[p]) {
            if (s.changeSeconds < 0) {
                ok = false;
                continue;
            }
            seconds.push_back(s.changeSeconds);
            jumps.push_back(std::abs(s.jumpMs));
        }
        std::printf("at %5.0f s: new key playing %.0f ms after the grouping delay (median of %zu; goal <= 1000 ms "
                    "with 4 cores); place moved by %.0f ms, %.0f ms at most (goal <= 100 ms)\n",
                    places[p], median(seconds) * 1000, seconds.size(), median(jumps),
                    jumps.empty() ? -1.0 : *std::max_element(jumps.begin(), jumps.end()));
    }
    test::awaitTask(kiosk.homeChannel()->invoke("next", QVariantMap()));
    return ok ? 0 : 1;
}
