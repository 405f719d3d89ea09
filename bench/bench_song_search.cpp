// Cost of one keystroke of the song search over a library of 50,000 songs.
//
// The customer types "love me", backspaces to "lo", clears, types the
// number 3501 and clears again; every step is one keystroke. Two measures per keystroke:
// - matching: the search alone (prepared texts scanned, result list made);
// - keystroke: the on-screen key's action in the search body (matching, the
//   result list handed to the list view, its rows laid out) until the list
//   has been painted with the new result.
// Each benchmark times every keystroke on its own and reports the median and
// the 95th percentile in ms. Limit: keystroke median <= 10 ms. The rows the
// list lays out after the first paint (in the background, in small batches)
// are timed as a third figure, for information.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QRandomGenerator>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "home/home_client.h"
#include "home/song_list.h"
#include "home/song_search.h"
#include "home/song_search_body.h"
#include "support/screen_fixture.h"

using namespace melorun;

namespace {

constexpr int kLibrarySize = 50000;

QVariantList libraryMaps()
{
    const QStringList words{"Love",   "Heart",  "Night", "Dream",  "Summer", "Rain",   "Fire",    "Blue",
                            "Moon",   "Dance",  "Song",  "River",  "Road",   "Angel",  "Sweet",   "Golden",
                            "Wild",   "Lonely", "Baby",  "Forever", "Home",  "Light",  "Star",    "Ocean",
                            "Me",     "You",    "My",    "The",    "Of",     "In",     "Tonight", "Again",
                            "Crazy",  "Little", "Time",  "World",  "Heaven", "Shadow", "Morning", "Memory"};
    const QStringList names{"Ann", "Ben", "Cara", "Dale", "Eve", "Finn", "Gil", "Hana", "Ivo", "Jade", "Kit", "Lou"};
    const QStringList surnames{"Stone", "Rivers", "Vale", "Harbor", "Fisher", "Moreno", "Santos", "Reyes", "Cruz",
                               "Lane",  "Brooks", "Wells"};
    QRandomGenerator rng(20261217);
    QVariantList out;
    out.reserve(kLibrarySize);
    for (int i = 0; i < kLibrarySize; ++i) {
        QStringList title;
        const int n = 2 + int(rng.bounded(4));
        for (int w = 0; w < n; ++w)
            title << words.at(int(rng.bounded(words.size())));
        const QString artist = names.at(int(rng.bounded(names.size()))) + " "
                               + surnames.at(int(rng.bounded(surnames.size())));
        const QString number = QString::number(100000 + rng.bounded(900000));
        out << QVariantMap{{"id", qint64(i + 1)}, {"title", title.join(' ')}, {"artist", artist}, {"songBookNumber", number}};
    }
    return out;
}

// One keystroke: a text key, backspace or Clear.
struct Key {
    QString text;  // empty: backspace
    bool clear = false;
};

std::vector<Key> keystrokes()
{
    std::vector<Key> keys;
    // "love me", back to "lo", cleared; a number in part, cleared.
    for (QChar c : QStringLiteral("love me"))
        keys.push_back({QString(c)});
    for (int i = 0; i < 5; ++i)
        keys.push_back({QString()});
    keys.push_back({QString(), true});
    for (QChar c : QStringLiteral("3501"))
        keys.push_back({QString(c)});
    keys.push_back({QString(), true});
    return keys;
}

QString apply(const QString& query, const Key& key)
{
    if (key.clear)
        return QString();
    return key.text.isEmpty() ? query.chopped(std::min<qsizetype>(1, query.size())) : query + key.text;
}

struct Summary {
    double medianMs = 0;
    double p95Ms = 0;
};
std::map<std::string, Summary> summaries;

void record(benchmark::State& state, const char* name, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    Summary s;
    if (!samples.empty()) {
        s.medianMs = samples.at(samples.size() / 2);
        s.p95Ms = samples.at(std::min(samples.size() - 1, samples.size() * 95 / 100));
    }
    summaries[name] = s;
    state.counters["median_ms"] = s.medianMs;
    state.counters["p95_ms"] = s.p95Ms;
}

double msSince(std::chrono::steady_clock::time_point begin)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

void BM_SearchMatching(benchmark::State& state)
{
    QList<SongSummary> songs;
    for (const QVariant& m : libraryMaps())
        songs << SongSummary::fromMap(m);
    SongSearch search;
    search.filter(songs, QString());  // sorted once per song list, before typing starts
    const std::vector<Key> keys = keystrokes();
    QString query;
    size_t k = 0;
    std::vector<double> samples;
    for (auto _ : state) {
        query = apply(query, keys[k++ % keys.size()]);
        const auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(search.filter(songs, query).size());
        samples.push_back(msSince(begin));
    }
    record(state, "matching", std::move(samples));
}
BENCHMARK(BM_SearchMatching)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SearchKeystroke(benchmark::State& state)
{
    test::RecordingChannel channel(kHomeChannelName);
    HomeClient client(&channel);
    channel.push("songsUpdated", libraryMaps());
    SongSearchBody body(client);
    body.resize(344, 544);  // the search body of the side panel at 1280 x 720
    body.show();
    QCoreApplication::processEvents();
    SongList* list = body.list();

    const std::vector<Key> keys = keystrokes();
    size_t k = 0;
    std::vector<double> samples;
    std::vector<double> rest;
    for (auto _ : state) {
        const Key key = keys[k++ % keys.size()];
        const auto begin = std::chrono::steady_clock::now();
        if (key.clear)
            body.setQuery(QString());
        else if (key.text.isEmpty())
            body.backspaceQuery();
        else
            body.appendQuery(key.text);
        // The list's pending layout, then its picture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        list->viewport()->repaint();
        samples.push_back(msSince(begin));

        // The rows below the first screen, laid out in the background.
        state.PauseTiming();
        const auto restBegin = std::chrono::steady_clock::now();
        // Batch after batch until the last row has its place.
        const int last = int(list->songs().size()) - 1;
        while (last >= 0 && !list->rowRect(last).isValid() && msSince(restBegin) < 5000.0)
            QCoreApplication::processEvents();
        rest.push_back(msSince(restBegin));
        state.ResumeTiming();
    }
    record(state, "keystroke", std::move(samples));
    std::sort(rest.begin(), rest.end());
    if (!rest.empty())
        summaries["background"] = {rest.at(rest.size() / 2), rest.at(std::min(rest.size() - 1, rest.size() * 95 / 100))};
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::prepareUi();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const char* name : {"matching", "keystroke", "background"})
        if (summaries.count(name))
            std::printf("%s: median %.3f ms, p95 %.3f ms\n", name, summaries.at(name).medianMs, summaries.at(name).p95Ms);
    if (summaries.count("keystroke")) {
        const bool ok = summaries.at("keystroke").medianMs <= 10.0;
        std::printf("search keystroke over %d songs: median %.3f ms (limit 10 ms): %s\n", kLibrarySize,
                    summaries.at("keystroke").medianMs, ok ? "within" : "OVER");
        return ok ? 0 : 1;
    }
    return 0;
}
