// KAR render speed: the hallelujah chorus (dense, about 3.5 minutes) parsed
// with the kiosk's parser and rendered with the fixture SoundFont through
// the synthesizer library, as the render chain's worker calls it.
//
//   bench_kar_render [benchmark flags]      Google Benchmark run
//   bench_kar_render --render OUT.wav [SF2] one render (with the fixture SoundFont unless SF2 is given);
//                                           prints "render_seconds S audio_seconds A rss_after_kb R"
//                                           (R: resident memory once the render has ended)
//   bench_kar_render --compare A.wav B.wav  prints length, audible length and loudness of both
//
// MELORUN_SYNTH_LIBRARY=/path/libvaskel.so renders with another build of the library.
//
// bench/render-vs-fluidsynth.sh uses the last two to compare against the
// fluidsynth command line in the same run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "songs/kar_parser.h"
#include "songs/kar_render.h"

namespace {

const QString kSong = QStringLiteral(MELORUN_FIXTURES_DIR "/midi/haendel_hallelujah.mid");
const QString kSoundFont = QStringLiteral(MELORUN_FIXTURES_DIR "/sf2/TimGM6mb.sf2");
const QList<double> kGains = {1, 1, 1, 1, 1, 1, 1, 1};
constexpr double kReverb = 0.9; // close to the fluidsynth command line's default reverb level

int render(const melorun::KarParseResult& parse, const QString& wav, const QString& soundFont = kSoundFont)
{
    return melorun::renderKarWithSynth(kGains, wav, parse.times, parse.events, soundFont, 0, kReverb);
}

void BM_ParseHallelujah(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(melorun::parseKarFile(kSong));
}
BENCHMARK(BM_ParseHallelujah)->Unit(benchmark::kMillisecond);

void BM_RenderHallelujah(benchmark::State& state)
{
    const melorun::KarParseResult parse = melorun::parseKarFile(kSong);
    const QString wav = QStringLiteral("/tmp/melorun-bench-%1.wav").arg(QCoreApplication::applicationPid());
    for (auto _ : state) {
        if (render(parse, wav) != 0)
            state.SkipWithError("render failed");
    }
    const double audioSeconds = double(QFile(wav).size() - 44) / (44100.0 * 4);
    state.counters["realtime_factor"] =
        benchmark::Counter(audioSeconds * state.iterations(), benchmark::Counter::kIsRate);
    QFile::remove(wav);
}
BENCHMARK(BM_RenderHallelujah)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

struct WavStats {
    bool ok = false;
    double seconds = 0;
    double audibleSeconds = 0; // up to the last sample above -60 dBFS
    double rmsDb = -200;
};

WavStats analyse(const char* path)
{
    WavStats stats;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return stats;
    const QByteArray bytes = file.readAll();
    // Find the "data" chunk (the command line's files may carry others).
    qsizetype at = 12;
    while (at + 8 <= bytes.size() && std::memcmp(bytes.constData() + at, "data", 4) != 0) {
        quint32 size;
        std::memcpy(&size, bytes.constData() + at + 4, 4);
        at += 8 + size + (size & 1);
    }
    if (at + 8 > bytes.size())
        return stats;
    const qsizetype count = (bytes.size() - at - 8) / 2;
    std::vector<int16_t> samples(static_cast<size_t>(count));
    std::memcpy(samples.data(), bytes.constData() + at + 8, size_t(count) * 2);
    double sum = 0;
    size_t last = 0;
    const double threshold = 32768.0 * std::pow(10.0, -60.0 / 20.0);
    for (size_t i = 0; i < samples.size(); ++i) {
        sum += double(samples[i]) * samples[i];
        if (std::abs(samples[i]) > threshold)
            last = i;
    }
    stats.ok = true;
    stats.seconds = double(samples.size() / 2) / 44100.0;
    stats.audibleSeconds = double(last / 2) / 44100.0;
    stats.rmsDb = samples.empty() ? -200 : 20 * std::log10(std::sqrt(sum / samples.size()) / 32768.0);
    return stats;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // MELORUN_SYNTH_LIBRARY compares another build of the library with this one.
    const QString library = qEnvironmentVariable("MELORUN_SYNTH_LIBRARY");
    melorun::setSynthLibraryPath(library.isEmpty() ? QStringLiteral(MELORUN_BIN_DIR "/data/libvaskel.so") : library);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--render") == 0) {
        const melorun::KarParseResult parse = melorun::parseKarFile(kSong);
        const QString soundFont = argc == 4 ? QString::fromLocal8Bit(argv[3]) : kSoundFont;
        const auto start = std::chrono::steady_clock::now();
        const int code = render(parse, QString::fromLocal8Bit(argv[2]), soundFont);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (code != 0) {
            std::fprintf(stderr, "render failed with code %d\n", code);
            return 1;
        }
        // What the process still holds once the render has ended: the render's
        // memory goes back to the system.
        long rssKb = -1;
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    rssKb = line.mid(6).trimmed().split(' ').first().toLong();
        std::printf("render_seconds %.3f audio_seconds %.3f rss_after_kb %ld\n", seconds, analyse(argv[2]).seconds,
                    rssKb);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--compare") == 0) {
        int status = 0;
        for (int i = 2; i < 4; ++i) {
            const WavStats s = analyse(argv[i]);
            if (!s.ok) {
                std::fprintf(stderr, "cannot read %s\n", argv[i]);
                status = 1;
                continue;
            }
            std::printf("%s length %.2f audible %.2f rms_db %.2f\n", argv[i], s.seconds, s.audibleSeconds, s.rmsDb);
        }
        return status;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
