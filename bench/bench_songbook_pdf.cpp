// Cost of building a song book: a 5,000-song library on A4 at 7.5 pt in two
// columns (49 pages), long titles and artists so that most rows are cut with
// "...", with the product icon. Reports the time per build and per page.

#include <benchmark/benchmark.h>

#include <QFile>

#include "base/assets.h"
#include "songbook/songbook_pdf.h"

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

void BM_SongbookBuild(benchmark::State& state)
{
    setAppAssetsFolder(QStringLiteral(MELORUN_SOURCE_DIR "/assets"));
    QFile icon(appAssetPath(QStringLiteral("assets/images/melorun_icon.png")));
    SongbookOptions options;
    if (icon.open(QIODevice::ReadOnly))
        options.iconBytes = icon.readAll();
    const QList<SongbookLine> lines = library(int(state.range(0)));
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

} // namespace

BENCHMARK(BM_SongbookBuild)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
