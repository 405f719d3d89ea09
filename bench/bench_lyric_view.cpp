// Cost of one frame of the lyric display at 1920x1080: two full rows, the
// upper one being wiped, the whole area fading in, against a plain
// QPainter::drawText of the same two lines on the same target.
//
// Each benchmark times every frame on its own and reports the median and
// the 95th percentile in ms as counters; the summary at the end compares
// the two medians. Limits: median <= 4 ms, p95 <= 8 ms, median <= 3 x the
// plain drawText.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "songs/lyric_painter.h"

using namespace melorun;

namespace {

const QSize frameSize(1920, 1080);

// Lines of about 30 characters each, as the joined lines are.
const QStringList rowTexts{QStringLiteral("Twinkle, twinkle, little star, how"),
                           QStringLiteral("I wonder what you are up above")};

// No title card, no lead-in: the lyrics fade in over the first 300 ms while
// the first line is already being sung, word by word every 40 ms.
std::shared_ptr<const KarSong> benchSong()
{
    QVariantList lines;
    qint64 start = 0;
    for (const QString& text : rowTexts) {
        QVariantList pairs;
        const QStringList words = text.split(' ');
        for (qsizetype i = 0; i < words.size(); ++i) {
            pairs.append(QVariant(QVariantList{start, words.at(i) + (i + 1 < words.size() ? " " : "")}));
            start += 40;
        }
        lines.append(QVariantMap{{"syllables", pairs}});
    }
    return std::make_shared<const KarSong>(KarSong::fromMessage({{"error", QString()}, {"lines", lines}}));
}

KarStyle benchStyle()
{
    return KarStyle().copyWith({.cardSeconds = 0, .leadSeconds = 0, .lineLength = 0});
}

struct Summary {
    double medianMs = 0;
    double p95Ms = 0;
};
std::map<std::string, Summary> summaries;

// Times each frame and reports the median and 95th percentile.
template <typename Frame>
void timeFrames(benchmark::State& state, const char* name, Frame frame)
{
    std::vector<double> samples;
    samples.reserve(4096);
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        frame();
        const auto end = std::chrono::steady_clock::now();
        samples.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
    }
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

void BM_LyricViewFrame(benchmark::State& state)
{
    QImage target(frameSize, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    qint64 t = 20;
    LyricPainter painter(benchSong(), [&t] { return t; }, benchStyle(), karFontSize(QSizeF(frameSize), benchStyle()));
    timeFrames(state, "view", [&] {
        // Within the fade-in; the wipe runs through the upper line.
        t = 20 + (t + 16) % 260;
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        painter.paint(p, QSizeF(frameSize));
    });
}
BENCHMARK(BM_LyricViewFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PlainDrawTextFrame(benchmark::State& state)
{
    QImage target(frameSize, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    const KarStyle style = benchStyle();
    const double fs = karFontSize(QSizeF(frameSize), style);
    const QFont font = lyricFont(fontFamilyFor(style), fs);
    const QFontMetricsF metrics(font);
    // The same places as the rows.
    QList<QPointF> baselines;
    for (int row = 0; row < 2; ++row) {
        const QSizeF size(metrics.horizontalAdvance(rowTexts.at(row)), 1.1 * fs);
        const LyricRowPlacement placement = karRowPlacement(QSizeF(frameSize), fs, style.layout, row, size);
        baselines.append(placement.origin + QPointF(0, metrics.ascent()));
    }
    timeFrames(state, "drawText", [&] {
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(font);
        p.setPen(Qt::white);
        for (int row = 0; row < 2; ++row)
            p.drawText(baselines.at(row), rowTexts.at(row));
    });
}
BENCHMARK(BM_PlainDrawTextFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The first frame of a fresh painter: lines laid out and drawn into their
// images (what a frame costs when a new line enters a row, twice over).
void BM_LyricViewFirstFrame(benchmark::State& state)
{
    QImage target(frameSize, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    const auto song = benchSong();
    timeFrames(state, "firstFrame", [&] {
        LyricPainter painter(song, [] { return qint64(150); }, benchStyle(), karFontSize(QSizeF(frameSize), benchStyle()));
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        painter.paint(p, QSizeF(frameSize));
    });
}
BENCHMARK(BM_LyricViewFirstFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (summaries.count("view") && summaries.count("drawText")) {
        const Summary view = summaries.at("view");
        const Summary plain = summaries.at("drawText");
        const double ratio = plain.medianMs > 0 ? view.medianMs / plain.medianMs : 0;
        const bool ok = view.medianMs <= 4.0 && view.p95Ms <= 8.0 && ratio <= 3.0;
        std::printf("lyric view frame: median %.3f ms, p95 %.3f ms; plain drawText: median %.3f ms, p95 %.3f ms; "
                    "ratio %.2f (limits 4 ms, 8 ms, 3x): %s\n",
                    view.medianMs, view.p95Ms, plain.medianMs, plain.p95Ms, ratio, ok ? "within" : "OVER");
        return ok ? 0 : 1;
    }
    return 0;
}
