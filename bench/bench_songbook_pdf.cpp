// Cost of building a song book: a 5,000-song library on A4 at 7.5 pt in two
// columns (49 pages), long titles and artists so that most rows are cut with
// "...", with the product icon; and a 1,000-song Japanese library (10 pages)
// whose titles and artists draw on some 3,000 different kanji and the
// kana, printed from an embedded font subset. Reports the time per build and
// per page and the document's size.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QRandomGenerator>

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

// Japanese titles of 5 to 12 and artists of 3 to 6 characters, drawn from
// 3,072 kanji and the kana.
QList<SongbookLine> japaneseLibrary(int count)
{
    QList<char32_t> pool;
    for (char32_t cp = 0x4E00; cp < 0x5A00; ++cp)
        pool.append(cp);
    for (char32_t cp = 0x3041; cp <= 0x3093; ++cp)
        pool.append(cp);
    for (char32_t cp = 0x30A1; cp <= 0x30F3; ++cp)
        pool.append(cp);
    QRandomGenerator random(29);
    const auto word = [&](int min, int max) {
        QString text;
        const int n = int(random.bounded(min, max + 1));
        for (int i = 0; i < n; ++i) {
            const char32_t cp = pool[qsizetype(random.bounded(int(pool.size())))];
            text += QString::fromUcs4(&cp, 1);
        }
        return text;
    };
    QList<SongbookLine> lines;
    for (int i = 0; i < count; ++i)
        lines.append({word(5, 12), QString::number(300000 + i), word(3, 6)});
    return lines;
}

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

} // namespace

BENCHMARK(BM_SongbookBuild)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SongbookBuildJapanese)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
