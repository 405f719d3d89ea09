// KAR render speed and memory: songs parsed with the kiosk's parser and
// rendered through the synthesizer library, as the render chain's worker
// calls it, against the fluidsynth command line doing the same work.
//
//   bench_kar_render [benchmark flags]
//       Google Benchmark run: the parse and one render of the hallelujah
//       chorus (dense, about 3.5 minutes) with the fixture SoundFont.
//   bench_kar_render --versus-command [RUNS] [SF2 ...]
//       The library against `fluidsynth` in the same run, interleaved (command,
//       library, command, library ...), for three songs and each SoundFont
//       (default: Debian's TimGM6mb and, when installed, Debian's
//       FluidR3_GM). Both do the same work: the same SoundFont, 44.1 kHz, the
//       synthesizer gain 0.2, chorus on, the reverb of MELORUN_BENCH_REVERB
//       (default 0, the kiosk's default: off) with the library's room for that
//       amount, and all eight instrument-group gains at 100 %. Prints the
//       medians of wall time, CPU time and peak memory of both and their
//       ratios, and the length and loudness of both outputs.
//   bench_kar_render --render OUT.wav [SF2 [SONG [REVERB]]]
//       One render in this process; prints "render_seconds W cpu_seconds C
//       audio_seconds A peak_kb P rss_after_kb R" (P: the resident memory the
//       render added at its peak; R: what the process holds once it ended).
//   bench_kar_render --compare A.wav B.wav
//       Length, audible length and loudness of both files.
//
// MELORUN_SYNTH_LIBRARY=/path/libvaskel.so renders with another build of the
// library; MELORUN_BASELINE_LIBRARY=/path/libvaskel.so adds that build as a
// third contender to --versus-command, interleaved with the other two.
// Pin to cores with taskset; bench/render-vs-fluidsynth.sh runs the
// comparison on 2 and 4 cores and unpinned.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "songs/kar_parser.h"
#include "songs/kar_render.h"

extern char** environ;

namespace {

const QString kFixtures = QStringLiteral(MELORUN_FIXTURES_DIR);
const QString kSong = kFixtures + QStringLiteral("/midi/haendel_hallelujah.mid");
const QString kSoundFont = QStringLiteral(MELORUN_TEST_SOUNDFONT);
const QString kLargeFont = QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2");
const QList<double> kGains = {1, 1, 1, 1, 1, 1, 1, 1};

// The synthesizer gain both use (also the command line's default).
constexpr double kSynthGain = 0.2;

int render(const melorun::KarParseResult& parse, const QString& wav, const QString& soundFont, double reverb)
{
    return melorun::renderKarWithSynth(kGains, wav, parse.times, parse.events, soundFont, 0, reverb);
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
        if (render(parse, wav, kSoundFont, 0.0) != 0)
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

WavStats analyse(const QString& path)
{
    WavStats stats;
    QFile file(path);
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

long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

double cpuSeconds(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int renderOnce(const QString& out, const QString& soundFont, const QString& song, double reverb)
{
    const melorun::KarParseResult parse = melorun::parseKarFile(song);
    // The peak is counted from here: what the render adds to a running kiosk.
    const long before = statusKb("VmRSS:");
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5"); // resets the peak (VmHWM) to the present size
    clear.close();
    rusage startUsage{};
    getrusage(RUSAGE_SELF, &startUsage);
    const auto start = std::chrono::steady_clock::now();
    const int code = render(parse, out, soundFont, reverb);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage endUsage{};
    getrusage(RUSAGE_SELF, &endUsage);
    if (code != 0) {
        std::fprintf(stderr, "render failed with code %d\n", code);
        return 1;
    }
    const long peak = statusKb("VmHWM:");
    std::printf("render_seconds %.3f cpu_seconds %.3f audio_seconds %.3f peak_kb %ld rss_after_kb %ld\n", seconds,
                cpuSeconds(endUsage) - cpuSeconds(startUsage), analyse(out).seconds, peak - before,
                statusKb("VmRSS:"));
    return 0;
}

// ---- the comparison with the command line ----

struct Measure {
    double wall = 0;
    double cpu = 0;
    double peakMb = 0;
};

struct Child {
    bool ok = false;
    Measure measure;
    std::string output;
};

// Runs a program to its end, with its standard output; its wall time, and its
// CPU time from the kernel's accounting of the child (the programs it waited
// for included).
Child runChild(const std::vector<std::string>& args, const std::map<std::string, std::string>& extraEnv = {})
{
    Child child;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!extraEnv.count(name))
            envText.push_back(entry);
    }
    for (const auto& [name, value] : extraEnv)
        envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return child;
    }
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        child.output.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    child.measure.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    child.measure.cpu = cpuSeconds(usage);
    child.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return child;
}

double field(const std::string& text, const char* name)
{
    const size_t at = text.find(std::string(name) + " ");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + std::strlen(name) + 1);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Series {
    std::vector<double> wall, cpu, peak;
    void add(const Measure& m)
    {
        wall.push_back(m.wall);
        cpu.push_back(m.cpu);
        peak.push_back(m.peakMb);
    }
    Measure medians() const { return {median(wall), median(cpu), median(peak)}; }
};

// The command line given the library's settings: chorus as FluidSynth plays
// it by default, the reverb off at 0 and otherwise with the room the library
// sets for that amount (level = amount, room size 0.2 + 0.6 x amount, damping
// 0.2, width 0.5).
std::vector<std::string> commandLine(const std::string& out, const std::string& font, const std::string& song,
                                     double reverb)
{
    std::vector<std::string> args = {"fluidsynth", "-ni", "-q", "-r", "44100", "-g", std::to_string(kSynthGain),
                                     "-o", "synth.chorus.active=1"};
    if (reverb > 0) {
        const std::vector<std::string> room = {std::string("synth.reverb.active=1"), "synth.reverb.level=" + std::to_string(reverb),
            "synth.reverb.room-size=" + std::to_string(0.2 + 0.6 * reverb), std::string("synth.reverb.damp=0.2"),
              std::string("synth.reverb.width=0.5")};
        for (const std::string& o : room) {
            args.push_back("-o");
            args.push_back(o);
        }
    } else {
        args.push_back("-o");
        args.push_back("synth.reverb.active=0");
    }
    for (const std::string& a : {std::string("-F"), out, font, song})
        args.push_back(a);
    return args;
}

// The command run under GNU time, which tells its peak memory: the kernel's
// figure for a child of this process would count this process's own memory,
// which the child shares until it starts the command.
std::vector<std::string> timed(std::vector<std::string> args, const std::string& peakFile)
{
    args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile});
    return args;
}

double peakOf(const std::string& peakFile)
{
    QFile file(QString::fromStdString(peakFile));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toDouble() / 1024.0 : -1;
}

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
}

int versusCommand(const char* self, int runs, QStringList fonts)
{
    if (fonts.isEmpty()) {
        fonts << kSoundFont;
        if (QFileInfo::exists(kLargeFont))
            fonts << kLargeFont;
    }
    const QStringList songs = {kSong, kFixtures + QStringLiteral("/midi/Schubert_Standchen.mid"),
                               kFixtures + QStringLiteral("/kar/twinkle.kar")};
    const double reverb = std::clamp(qEnvironmentVariable("MELORUN_BENCH_REVERB", QStringLiteral("0")).toDouble(),
                                     0.0, 1.0);
    const std::string baseline = qEnvironmentVariable("MELORUN_BASELINE_LIBRARY").toStdString();
    QTemporaryDir work;
    const std::string cmdWav = work.filePath(QStringLiteral("command.wav")).toStdString();
    const std::string libWav = work.filePath(QStringLiteral("library.wav")).toStdString();
    const std::string baseWav = work.filePath(QStringLiteral("baseline.wav")).toStdString();
    const std::string peakFile = work.filePath(QStringLiteral("command.peak")).toStdString();

    QFile loadFile(QStringLiteral("/proc/loadavg"));
    const QByteArray loadBefore = loadFile.open(QIODevice::ReadOnly) ? loadFile.readAll().trimmed() : QByteArray();
    loadFile.close();
    std::printf("cores this process may use: %d; load before: %s\n", usableCores(), loadBefore.constData());
    std::printf("same work on both sides: the same SoundFont, 44100 Hz, synthesizer gain %.1f, chorus on, reverb %s, "
                "all eight group gains 100 %%\n",
                kSynthGain, reverb > 0 ? QByteArray::number(reverb, 'f', 2).constData() : "off");
    std::string example;
    for (const std::string& a : commandLine("OUT.wav", "SF2", "SONG", reverb))
        example += a + " ";
    std::printf("command: %s\n", example.c_str());
    std::printf("%d runs of each, interleaved; medians. Wall and CPU time of the render (the command's whole run); "
                "peak: resident memory (the library: what its render added to the process)\n\n",
                runs);

    struct Row {
        QString font, song;
        Series command, library, base;
        WavStats commandWav, libraryWav;
    };
    std::vector<Row> rows;
    for (const QString& font : fonts)
        for (const QString& song : songs)
            rows.push_back(Row{font, song, {}, {}, {}, {}, {}});

    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        for (Row& row : rows) {
            const std::string font = row.font.toStdString();
            const std::string song = row.song.toStdString();
            const std::string amount = std::to_string(reverb);
            Child cmd = runChild(timed(commandLine(cmdWav, font, song, reverb), peakFile));
            cmd.measure.peakMb = peakOf(peakFile);
            const Child lib = runChild({self, "--render", libWav, font, song, amount});
            Child base;
            if (!baseline.empty())
                base = runChild({self, "--render", baseWav, font, song, amount},
                                {{"MELORUN_SYNTH_LIBRARY", baseline}});
            if (!cmd.ok || !lib.ok || (!baseline.empty() && !base.ok)) {
                std::fprintf(stderr, "a render failed: %s %s\n", font.c_str(), song.c_str());
                ok = false;
                continue;
            }
            row.command.add(cmd.measure);
            row.library.add({field(lib.output, "render_seconds"), field(lib.output, "cpu_seconds"),
                             field(lib.output, "peak_kb") / 1024.0});
            if (!baseline.empty())
                row.base.add({field(base.output, "render_seconds"), field(base.output, "cpu_seconds"),
                              field(base.output, "peak_kb") / 1024.0});
            if (run == runs - 1) {
                row.commandWav = analyse(QString::fromStdString(cmdWav));
                row.libraryWav = analyse(QString::fromStdString(libWav));
            }
        }
    }

    const QByteArray loadAfter = loadFile.open(QIODevice::ReadOnly) ? loadFile.readAll().trimmed() : QByteArray();
    std::printf("%-12s %-24s %8s %8s %6s  %8s %8s %6s  %8s %8s %6s\n", "SoundFont", "song", "cmd wall", "lib wall",
                "ratio", "cmd cpu", "lib cpu", "ratio", "cmd peak", "lib peak", "ratio");
    for (const Row& row : rows) {
        const Measure c = row.command.medians();
        const Measure l = row.library.medians();
        std::printf("%-12s %-24s %7.2fs %7.2fs %6.2f  %7.2fs %7.2fs %6.2f  %6.0fMB %6.0fMB %6.2f\n",
                    QFileInfo(row.font).completeBaseName().left(12).toUtf8().constData(),
                    QFileInfo(row.song).completeBaseName().left(24).toUtf8().constData(), c.wall, l.wall,
                    l.wall / c.wall, c.cpu, l.cpu, l.cpu / c.cpu, c.peakMb, l.peakMb, l.peakMb / c.peakMb);
        if (!baseline.empty()) {
            const Measure b = row.base.medians();
            std::printf("%-12s %-24s %8s %7.2fs %6.2f  %8s %7.2fs %6.2f  %8s %6.0fMB %6.2f\n", "  baseline", "", "",
                        b.wall, b.wall / c.wall, "", b.cpu, b.cpu / c.cpu, "", b.peakMb, b.peakMb / c.peakMb);
        }
    }
    std::printf("\noutputs of the last run (length and audible length in s, loudness in dBFS RMS):\n");
    for (const Row& row : rows)
        std::printf("  %-12s %-24s command %6.2f %6.2f %6.2f   library %6.2f %6.2f %6.2f\n",
                    QFileInfo(row.font).completeBaseName().left(12).toUtf8().constData(),
                    QFileInfo(row.song).completeBaseName().left(24).toUtf8().constData(), row.commandWav.seconds,
                    row.commandWav.audibleSeconds, row.commandWav.rmsDb, row.libraryWav.seconds,
                    row.libraryWav.audibleSeconds, row.libraryWav.rmsDb);
    std::printf("load after: %s\n", loadAfter.constData());
    std::printf("goals: wall ratio at most 0.33 for the hallelujah chorus and 0.40 for the shortest render "
                "(4 cores); peak ratio at most 3 with TimGM6mb and 2 with FluidR3_GM\n");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--versus-command") == 0 && !QFileInfo::exists("/usr/bin/time")) {
        std::fprintf(stderr, "/usr/bin/time is not installed (package time)\n");
        return 1;
    }
    // MELORUN_SYNTH_LIBRARY compares another build of the library with this one.
    const QString library = qEnvironmentVariable("MELORUN_SYNTH_LIBRARY");
    melorun::setSynthLibraryPath(library.isEmpty() ? QStringLiteral(MELORUN_BIN_DIR "/data/libvaskel.so") : library);
    if (argc >= 3 && argc <= 6 && std::strcmp(argv[1], "--render") == 0) {
        const QString soundFont = argc >= 4 ? QString::fromLocal8Bit(argv[3]) : kSoundFont;
        const QString song = argc >= 5 ? QString::fromLocal8Bit(argv[4]) : kSong;
        const double reverb = argc >= 6 ? std::atof(argv[5]) : 0.0;
        return renderOnce(QString::fromLocal8Bit(argv[2]), soundFont, song, reverb);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--versus-command") == 0) {
        const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 5;
        QStringList fonts;
        for (int i = 3; i < argc; ++i)
            fonts << QString::fromLocal8Bit(argv[i]);
        return versusCommand(argv[0], runs, fonts);
    }
    if (argc == 4 && std::strcmp(argv[1], "--compare") == 0) {
        int status = 0;
        for (int i = 2; i < 4; ++i) {
            const WavStats s = analyse(QString::fromLocal8Bit(argv[i]));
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
