// The console's Songs section over a library of 50,000 songs: the real
// section in the real console (offscreen, 1280 x 720), its admin channel
// answered by a recording channel.
//
// - library_tab: a tap on "Library" until the list is shown and painted
//   (the section asks for the song list again on every tap). Limit 1 s.
// - keystroke: one key in "Search Songs" until the list is painted with the
//   new result ("love me", backspaces, clear, "0042", clear). Limit: median 100 ms.
// - select_all: "Select All" / "Clear Selection" over the whole library until
//   painted. Limit 100 ms.
// Each reports its median and 95th percentile in ms. The memory the list adds
// (resident size after the first Library tap minus before opening the
// section, the answered list itself already held) is printed at the end.
// Limit 150 MB.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/sections/admin_song_list.h"
#include "admin/sections/songs_section.h"
#include "support/screen_fixture.h"

using namespace melorun;

namespace {

// Shared by the generated songs, the folder's reported count and the checks in BM_LibraryTab and
// BM_SelectAll, so a change here keeps them in step.
constexpr int kLibrarySize = 50000;

// The fixed seed makes the same library on each run, so figures can be compared. Each song draws
// in a set order (word count, words, size, artist); a draw added or moved changes the songs after
// it.
QVariantList libraryMaps()
{
    const QStringList words{"Love",  "Heart",  "Night", "Dream",   "Summer", "Rain",  "Fire",   "Blue",    "Moon",
                            "Dance", "Song",   "River", "Road",    "Angel",  "Sweet", "Golden", "Wild",    "Lonely",
                            "Baby",  "Forever", "Home", "Light",   "Star",   "Ocean", "Me",     "You",     "My",
                            "The",   "Of",     "In",    "Tonight", "Again",  "Crazy", "Little", "Time",    "World"};
    const QStringList artists{"Ann Stone", "Ben Rivers", "Cara Vale", "Dale Harbor", "Eve Fisher", "Finn Moreno"};
    QRandomGenerator rng(20261218);
    QVariantList out;
    out.reserve(kLibrarySize);
    for (int i = 0; i < kLibrarySize; ++i) {
        QStringList title;
        // bounded(4) gives 0 to 3, so a title has two to five words.
        const int n = 2 + int(rng.bounded(4));
        for (int w = 0; w < n; ++w)
            title << words.at(int(rng.bounded(words.size())));
        // Numbers run from 100000 to 149999 without duplicates; "0042", typed in BM_Keystroke,
        // occurs in fifteen of them, such as 100042 and 100420. Songs whose index divides by 5 are
        // mp4, 10,000 of the 50,000; the others are kar.
        out.append(QVariantMap{{"id", qint64(i + 1)},
                               {"title", title.join(' ')},
                               {"songBookNumber", QString::number(100000 + i)},
                               {"size", qint64(rng.bounded(40000000))},
                               {"artist", artists.at(int(rng.bounded(artists.size())))},
                               {"mediaType", i % 5 ? QStringLiteral("kar") : QStringLiteral("mp4")}});
    }
    return out;
}

// The second field of statm is the resident size in pages: 25,600 pages of 4,096 bytes give 100
// MB. Returns 0 if the file can't be read.
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

double msSince(std::chrono::steady_clock::time_point begin)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

struct Summary {
    double medianMs = 0;
    double p95Ms = 0;
};
// Keyed by benchmark name; a repeated run replaces the earlier figures.
std::map<std::string, Summary> summaries;
// Set by the Console constructor; stays 0 if no benchmark asked for the console.
double memoryAddedMb = 0;

// Takes the samples by value because it sorts them. Without samples both figures stay 0.
void record(benchmark::State& state, const char* name, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    Summary s;
    if (!samples.empty()) {
        // For an even count this is the upper of the two middle values. Ten samples give index 5
        // for the median and 9, the largest, for the 95th percentile; sixty give 30 and 57.
        s.medianMs = samples.at(samples.size() / 2);
        s.p95Ms = samples.at(std::min(samples.size() - 1, samples.size() * 95 / 100));
    }
    summaries[name] = s;
    state.counters["median_ms"] = s.medianMs;
    state.counters["p95_ms"] = s.p95Ms;
}

// The console on the Songs section, made once for all benchmarks.
struct Console {
    std::unique_ptr<AdminShell> shell;
    SongsSection* songs = nullptr;

    // The replies are set before the shell exists, so that requests made while the section opens
    // already find their answer.
    Console()
    {
        test::adminChannel().reply("listLocalSongs", libraryMaps());
        test::adminChannel().reply("getLibraryFolders",
                                   QVariantList{QVariantMap{{"path", "/home/kiosk/Documents/Melorun/songs"},
                                                            {"exists", true},
                                                            {"count", qint64(kLibrarySize)}}});
        shell = std::make_unique<AdminShell>(AdminClient::instance());
        test::showAt(shell.get(), QSize(1280, 720));
        settle();
        // Read after the shell is shown and its first events have run, so the console's own start
        // is not counted as memory of the list.
        const double before = residentMb();
        shell->selectSection(AdminSection::songs);
        // Must be the Songs section as soon as selectSection() returns: waitLoaded() uses the
        // pointer at once.
        songs = qobject_cast<SongsSection*>(shell->currentPage());
        waitLoaded();
        tapLibrary();
        memoryAddedMb = residentMb() - before;
    }
    // Several passes, because handling one event can post others.
    void settle() const
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // The first pass lets a request that the tap has queued begin before localLoading() is asked.
    // There is no time limit: it returns only when loading ends.
    void waitLoaded() const
    {
        QCoreApplication::processEvents();
        while (songs->localLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Sends the pending layout requests first, so the picture has the new geometry. repaint()
    // draws before it returns, where update() would leave the painting outside the measured time.
    void paint() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        shell->repaint();
    }
    void tapLibrary() const
    {
        test::tap(test::findByName(shell.get(), "libraryTab"));
        waitLoaded();
        paint();
    }
};

std::unique_ptr<Console> theConsole;

// Made on first use, when the QApplication exists. The benchmarks call it before their loops, so
// the setup is in no sample.
Console& console()
{
    if (!theConsole)
        theConsole = std::make_unique<Console>();
    return *theConsole;
}

void BM_LibraryTab(benchmark::State& state)
{
    Console& c = console();
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        // Leaves the Library tab outside the timing, so that each measured tap switches back to
        // it.
        test::tap(test::findByName(c.shell.get(), "serverTab"));
        c.paint();
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        c.tapLibrary();
        samples.push_back(msSince(begin));
        if (!c.songs->localList() || c.songs->localList()->model()->rowCount() != kLibrarySize)
            state.SkipWithError("the list did not show the library");
    }
    record(state, "library_tab", std::move(samples));
}
BENCHMARK(BM_LibraryTab)->Unit(benchmark::kMillisecond)->Iterations(10);

// Needs the Library tab in front, as both the Console constructor and BM_LibraryTab leave it.
void BM_Keystroke(benchmark::State& state)
{
    Console& c = console();
    auto* field = test::findByName<AdminTextField>(c.shell.get(), "searchSongs");
    QLineEdit* edit = field->lineEdit();
    edit->setFocus();
    // Typed, backspaced and cleared as an operator would.
    std::vector<int> keys;
    for (QChar ch : QStringLiteral("love me"))
        keys.push_back(ch.unicode());
    for (int i = 0; i < 5; ++i)
        keys.push_back(Qt::Key_Backspace);
    // Marks a clear; neither a character code nor Qt::Key_Backspace has the value -1.
    keys.push_back(-1);
    for (QChar ch : QStringLiteral("0042"))
        keys.push_back(ch.unicode());
    keys.push_back(-1);
    size_t k = 0;
    std::vector<double> samples;
    for (auto _ : state) {
        const int key = keys[k++ % keys.size()];
        const auto begin = std::chrono::steady_clock::now();
        if (key == -1) {
            // Selecting everything first makes the clear a single text change, not one per
            // character.
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
        } else if (key == Qt::Key_Backspace) {
            QTest::keyClick(edit, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(edit, QString(QChar(key)));
        }
        c.paint();
        samples.push_back(msSince(begin));
    }
    // The sequence has 18 keys, so 60 iterations are three rounds and six keys more, which leaves
    // "love m" in the field. Emptied here so that BM_SelectAll starts without a search.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    c.paint();
    record(state, "keystroke", std::move(samples));
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond)->Iterations(60);

// Taps alternate between selecting and clearing, so the median covers both.
void BM_SelectAll(benchmark::State& state)
{
    Console& c = console();
    QWidget* button = test::findByName(c.shell.get(), "toggleSelection");
    std::vector<double> samples;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        test::tap(button);
        c.paint();
        samples.push_back(msSince(begin));
    }
    // Twenty taps from an empty selection end with nothing ticked. Both 0 and the full library
    // pass; a partial count is an error.
    if (c.songs->localModel()->ticks().size() != 0 && c.songs->localModel()->ticks().size() != kLibrarySize)
        state.SkipWithError("Select All did not tick the whole library");
    record(state, "select_all", std::move(samples));
}
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the QApplication, which picks its platform plugin when constructed. It
    // replaces any value from the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::prepareUi();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theConsole.reset(); // before the application goes
    // Prints in name order, and only the benchmarks that ran.
    for (const auto& [name, s] : summaries)
        std::printf("%s: median %.3f ms, p95 %.3f ms\n", name.c_str(), s.medianMs, s.p95Ms);
    std::printf("memory added by the list: %.1f MB\n", memoryAddedMb);
    std::fflush(stdout);
    return 0;
}
