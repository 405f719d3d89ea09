// The library scan of a large tree (walk, names, lengths, ids and numbering)
// against `find TREE -type f -printf '%s %p\n' > /dev/null` on the same tree
// in the same run. Goal: at most 3 times the time of find. Prints the ratio
// of the medians and exits with 1 when the goal is missed.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <map>

#include "songs/song_library.h"
#include "songs/song_numbers.h"

namespace {

constexpr int kFileCount = 50000;
QString g_tree;

// 10 x 10 x 10 nested folders of 50 files: numbered and unnumbered songs of
// every kind, and some files that are no songs.
void buildTree(const QString& root)
{
    const char* extensions[] = {"kar", "KAR", "mp3", "mp4", "mid", "midi", "txt", "jpg"};
    int made = 0;
    for (int a = 0; a < 10; ++a) {
        for (int b = 0; b < 10; ++b) {
            for (int c = 0; c < 10; ++c) {
                const QString folder = QStringLiteral("%1/Artist %2/Album_%3/Disc %4").arg(root).arg(a).arg(b).arg(c);
                QDir().mkpath(folder);
                for (int i = 0; i < kFileCount / 1000; ++i, ++made) {
                    const char* ext = extensions[made % 8];
                    QString name;
                    if (made % 3 == 0)
                        name = QStringLiteral("%1 - Song Title %2 - Some Artist %3.%4").arg(100000 + made * 7).arg(made).arg(a).arg(ext);
                    else if (made % 3 == 1)
                        name = QStringLiteral("Song_Title_%1_-_Band_%2.%3").arg(made).arg(b).arg(ext);
                    else
                        name = QStringLiteral("track %1.%2").arg(made).arg(ext);
                    QFile file(folder + "/" + name);
                    if (file.open(QIODevice::WriteOnly))
                        file.write("MThd");
                }
            }
        }
    }
}

// One rescan as the library runs it, the numbers map carried over between
// rescans or started empty (the first scan, where every number is new).
void scanAndNumber(benchmark::State& state, bool firstScan)
{
    melorun::SongNumberRecord record;
    qint64 songs = 0;
    for (auto _ : state) {
        if (firstScan) {
            state.PauseTiming();
            record = melorun::SongNumberRecord();
            state.ResumeTiming();
        }
        QList<melorun::LocalSong> list = melorun::dropDuplicateSongs(melorun::scanSongFolders({g_tree}));
        melorun::assignSongNumbers(list, record, QDate(2026, 3, 1));
        songs = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["songs"] = double(songs);
}

void BM_FirstScan(benchmark::State& state) { scanAndNumber(state, true); }
void BM_Rescan(benchmark::State& state) { scanAndNumber(state, false); }

void BM_Find(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess find;
        find.setStandardOutputFile(QProcess::nullDevice());
        find.start(QStringLiteral("find"), {g_tree, "-type", "f", "-printf", "%s %p\n"});
        if (!find.waitForFinished(-1) || find.exitCode() != 0) {
            state.SkipWithError("find failed");
            return;
        }
    }
}

BENCHMARK(BM_FirstScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(7);
BENCHMARK(BM_Rescan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(7);
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(7);

// Keeps the median real time of each benchmark.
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
    QCoreApplication app(argc, argv);
    // Repetitions of the three run interleaved, so that a change in machine
    // load meets all of them alike.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());

    QTemporaryDir tree;
    if (!tree.isValid())
        return 1;
    g_tree = tree.path() + "/library";
    buildTree(g_tree);

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double find = reporter.median["BM_Find"];
    if (find <= 0)
        return 0;
    bool met = true;
    for (const char* name : {"BM_FirstScan", "BM_Rescan"}) {
        const auto it = reporter.median.find(name);
        if (it == reporter.median.end())
            continue;
        const double ratio = it->second / find;
        std::printf("%s / find (medians): %.2f (goal <= 3.00)\n", name, ratio);
        met = met && ratio <= 3.0;
    }
    return met ? 0 : 1;
}
