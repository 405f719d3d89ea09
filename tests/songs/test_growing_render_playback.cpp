// A render played while it is written, through libmpv with the real
// synthesizer and SoundFont: the samples the player puts out are those of the
// finished file, with no gap and nothing played twice, from the start and
// from a position in the middle (as after a key change).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <mpv/client.h>

#include <thread>

#include "songs/growing_render.h"
#include "songs/kar_parser.h"
#include "songs/kar_render.h"

using namespace melorun;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Plays `url` with libmpv into a raw PCM file, as fast as the player can go
// (so it keeps catching up with the render), and returns the samples it put
// out, or an empty array when the file did not play to its end.
QByteArray playOut(const QString& url, const QString& pcmPath, std::optional<double> startSeconds)
{
    mpv_handle* mpv = mpv_create();
    if (!mpv)
        return {};
    for (const auto& [name, value] : {std::pair{"config", "no"}, {"terminal", "no"}, {"vid", "no"},
                                      {"vo", "null"}, {"audio-display", "no"}, {"ao", "pcm"},
                                      {"ao-pcm-waveheader", "no"}, {"idle", "yes"}})
        mpv_set_option_string(mpv, name, value);
    mpv_set_option_string(mpv, "ao-pcm-file", pcmPath.toUtf8().constData());
    bool ended = false;
    if (mpv_initialize(mpv) >= 0) {
        registerGrowingRenderProtocol(mpv);
        const QByteArray target = url.toUtf8();
        const QByteArray start = startSeconds ? "start=" + QByteArray::number(*startSeconds, 'f', 3) : QByteArray();
        const char* command[] = {"loadfile", target.constData(), "replace", start.constData(), nullptr};
        if (!startSeconds)
            command[3] = nullptr;
        if (mpv_command(mpv, command) >= 0) {
            for (;;) {
                const mpv_event* event = mpv_wait_event(mpv, 60);
                if (event->event_id == MPV_EVENT_NONE)
                    break; // timed out
                if (event->event_id == MPV_EVENT_END_FILE) {
                    ended = static_cast<mpv_event_end_file*>(event->data)->reason == MPV_END_FILE_REASON_EOF;
                    break;
                }
            }
        }
    }
    mpv_terminate_destroy(mpv); // closes the PCM file
    return ended ? readAll(pcmPath) : QByteArray();
}

class GrowingRenderPlayback : public ::testing::Test {
protected:
    void SetUp() override { setSynthLibraryPath(QStringLiteral(MELORUN_BIN_DIR "/data/libvaskel.so")); }
    void TearDown() override { setSynthLibraryPath(QString()); }

    // Starts rendering the Handel chorus and plays it while it is written.
    QByteArray playWhileRendering(std::optional<double> startSeconds)
    {
        const KarParseResult parse = parseKarFile(QStringLiteral(MELORUN_FIXTURES_DIR "/midi/haendel_hallelujah.mid"));
        growing = GrowingRender::create();
        qint32 code = -1;
        std::thread render([&] {
            code = renderKarWithSynth({1, 1, 1, 1, 1, 1, 1, 1}, finishedPath(), parse.times, parse.events,
                                      QStringLiteral(MELORUN_TEST_SOUNDFONT), 0, 0.3, growing);
        });
        // The player opens once the first audio is written, long before the end.
        EXPECT_TRUE(QTest::qWaitFor([&] { return growing->available() > 44 || growing->ended(); }, 60000));
        EXPECT_FALSE(growing->ended());
        const QByteArray played = playOut(growing->streamUrl(), dir.filePath("played.pcm"), startSeconds);
        render.join();
        EXPECT_EQ(code, 0);
        return played;
    }

    QString finishedPath() const { return dir.filePath("finished.wav"); }

    QTemporaryDir dir;
    std::shared_ptr<GrowingRender> growing;
};

TEST_F(GrowingRenderPlayback, FromTheStartThePlayerPutsOutExactlyTheFinishedAudio)
{
    const QByteArray played = playWhileRendering(std::nullopt);
    const QByteArray finished = readAll(finishedPath());
    ASSERT_GT(finished.size(), 44 + 100 * kKarWavBytesPerSecond); // the whole song, over 100 s
    ASSERT_FALSE(played.isEmpty());
    EXPECT_EQ(played.size(), finished.size() - 44);
    EXPECT_TRUE(played == finished.mid(44)) << "the played samples differ from the finished file";
}

TEST_F(GrowingRenderPlayback, FromAPositionThePlayerPutsOutTheFinishedAudioFromThere)
{
    const double start = 60.0; // past what is written when the player opens
    const QByteArray played = playWhileRendering(start);
    const QByteArray finished = readAll(finishedPath());
    ASSERT_GT(played.size(), 4096);
    // Where the played audio begins in the finished file: within 10 ms of the
    // position asked for, and from there on every sample, to the end.
    const qint64 expected = karWavOffset(qint64(start * 1e6));
    const QByteArray head = played.left(4096);
    const qint64 found = finished.indexOf(head, expected - 441 * 4);
    ASSERT_GE(found, 0) << "the played audio is not in the finished file";
    EXPECT_LE(std::abs(found - expected), 441 * 4);
    EXPECT_TRUE(played == finished.mid(found)) << "a gap or a repeat after the position";
}

} // namespace
