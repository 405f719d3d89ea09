// What showing video costs the UI thread, per frame, in a 1280x720 video
// output (offscreen): taking the frame the render thread finished, the
// player's event handling and the widget's paint, that is all the event
// dispatch of the UI thread between two painted frames. The figure is the UI
// thread's CPU time (the wall time, which also counts the moments the thread
// waits for a processor on a busy machine, is reported beside it). Fixture
// videos (640x360, so the renderer also scales) loop with no sound.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <ctime>
#include <vector>

#include "songs/mpv_player.h"
#include "songs/video_output.h"

namespace {

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Sample {
    double cpu = 0;
    double wall = 0;
};

// Times every event the UI thread dispatches; a sample closes with each paint
// of the watched widget and holds all dispatch time since the previous one.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // Other threads dispatch their events through here too (the render
        // thread's frames among them): only the UI thread counts.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const bool outer = m_depth++ == 0;
        const double cpu = outer ? threadCpuSeconds() : 0;
        const double wall = outer ? wallSeconds() : 0;
        const bool result = QApplication::notify(receiver, event);
        if (receiver == watched && event->type() == QEvent::Paint)
            m_painted = true;
        --m_depth;
        if (outer) {
            m_busy.cpu += threadCpuSeconds() - cpu;
            m_busy.wall += wallSeconds() - wall;
            if (m_painted) {
                samples.push_back(m_busy);
                m_busy = {};
                m_painted = false;
            }
        }
        return result;
    }

    QObject* watched = nullptr;
    std::vector<Sample> samples;

private:
    int m_depth = 0;
    bool m_painted = false;
    Sample m_busy;
};

TimingApplication* g_app = nullptr;

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * p))];
}

void BM_VideoOutputFrame(benchmark::State& state, const char* file)
{
    melorun::MpvPlayerOptions options;
    options.audioOutput = false;
    options.video = melorun::MpvPlayerOptions::Video::Render;
    melorun::MpvPlayer player(options);
    melorun::VideoOutput output(&player);
    output.resize(1280, 720);
    output.show();
    g_app->watched = &output;
    QCoro::waitFor(player.setLooping(true));
    QCoro::waitFor(player.open(QStringLiteral(MELORUN_FIXTURES_DIR "/media/") + QLatin1String(file)));

    QTimer wake;   // lets the wait below look at its time limit
    wake.start(100);
    const auto nextSample = [&]() -> std::optional<Sample> {
        g_app->samples.clear();
        QElapsedTimer limit;
        limit.start();
        while (g_app->samples.empty() && limit.elapsed() < 5000)
            g_app->processEvents(QEventLoop::WaitForMoreEvents);
        if (g_app->samples.empty())
            return std::nullopt;
        return g_app->samples.front();
    };
    for (int i = 0; i < 10; ++i)   // past the first frames and their set-up
        nextSample();

    std::vector<double> cpu;
    std::vector<double> wall;
    for (auto _ : state) {
        const auto sample = nextSample();
        if (!sample) {
            state.SkipWithError("no frame was painted");
            break;
        }
        state.SetIterationTime(sample->cpu);
        cpu.push_back(sample->cpu);
        wall.push_back(sample->wall);
    }
    g_app->watched = nullptr;
    if (cpu.empty())
        return;
    state.counters["median_ms"] = percentile(cpu, 0.5) * 1e3;
    state.counters["p90_ms"] = percentile(cpu, 0.9) * 1e3;
    state.counters["wall_median_ms"] = percentile(wall, 0.5) * 1e3;
}

BENCHMARK_CAPTURE(BM_VideoOutputFrame, background_loop_640x360, "background_loop.mp4")
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VideoOutputFrame, song_video_640x360, "song_video.mp4")
    ->UseManualTime()
    ->Iterations(120)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    g_app = &app;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
