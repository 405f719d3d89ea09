// Cost of building a song book: a 5,000-song library on A4 at 7.5 pt in two
// columns (49 pages), long titles and artists so that most rows are cut with
// "...", with the product icon; and a 1,000-song Japanese library (10 pages)
// whose titles and artists draw on some 3,000 different kanji and the
// kana, printed from an embedded font subset; and a 20,000-song library in
// fourteen scripts (193 pages), every non-Latin title shaped and drawn glyph
// by glyph from the script's font. Reports the time per build and per page and
// the document's size.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QRandomGenerator>

#include "base/assets.h"
#include "songbook/songbook_pdf.h"
#include "support/songbook_lines.h"

using namespace melorun;

namespace {

QList<SongbookLine> library(int count)
{
    QList<SongbookLine> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines.append({QStringLiteral("A rather long song title number %1 that needs cutting").arg(i),
                      QString::number(10000 + i), QStringLiteral("Some Artist With A Long Name %1").arg(i)});
    return lines;
}

QList<SongbookLine> japaneseLibrary(int count) { return test::japaneseSongbookLines(count); }

void run(benchmark::State& state, const QList<SongbookLine>& lines)
{
    setAppAssetsFolder(QStringLiteral(MELORUN_SOURCE_DIR "/assets"));
    QFile icon(appAssetPath(QStringLiteral("assets/images/melorun_icon.png")));
    SongbookOptions options;
    if (icon.open(QIODevice::ReadOnly))
        options.iconBytes = icon.readAll();
    const qint64 pages = options.pageCount(lines.size());
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray pdf = buildSongbookPdf(options, lines);
        bytes = pdf.size();
        benchmark::DoNotOptimize(pdf.constData());
    }
    state.counters["pages"] = double(pages);
    state.counters["kB"] = double(bytes) / 1024.0;
    state.counters["time_per_page"] = benchmark::Counter(double(pages) * double(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SongbookBuild(benchmark::State& state)
{
    run(state, library(int(state.range(0))));
}

void BM_SongbookBuildJapanese(benchmark::State& state)
{
    run(state, japaneseLibrary(int(state.range(0))));
}

void BM_SongbookBuildMixedScripts(benchmark::State& state)
{
    run(state, test::mixedScriptSongbookLines(int(state.range(0))));
}

} // namespace

BENCHMARK(BM_SongbookBuild)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SongbookBuildJapanese)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SongbookBuildMixedScripts)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
