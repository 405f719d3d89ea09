// Work still waiting on a player when it goes away ends there, with an error,
// instead of staying suspended for the rest of the process: real libmpv
// players without sound output, and the engine over them.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QTest>

#include "base/errors.h"
#include "songs/mpv_player.h"
#include "songs/playback_engine.h"

namespace melorun {
namespace {

const QString kMedia = QStringLiteral(MELORUN_FIXTURES_DIR "/media/");

struct Outcome {
    bool ended = false;
    QString error;
};

QCoro::Task<void> watch(QCoro::Task<void> task, Outcome* outcome)
{
    try {
        co_await std::move(task);
    } catch (...) {
        outcome->error = errorText(std::current_exception());
    }
    outcome->ended = true;
}

TEST(PlayerTeardown, OperationsWaitingOnAPlayerFailWhenItGoes)
{
    // Sent to libmpv, not yet answered: no event loop ran in between.
    using Start = std::function<QCoro::Task<void>(MpvPlayer&)>;
    const std::pair<const char*, Start> cases[] = {
        {"open", [](MpvPlayer& p) { return p.open(kMedia + "song_tagged.mp3"); }},
        {"stop", [](MpvPlayer& p) { return p.stop(); }},
        {"property", [](MpvPlayer& p) { return p.setVolume(50); }},
    };
    for (const auto& [name, start] : cases) {
        SCOPED_TRACE(name);
        MpvPlayerOptions options;
        options.audioOutput = false;
        options.video = MpvPlayerOptions::Video::Off;
        auto player = std::make_unique<MpvPlayer>(options);
        Outcome outcome;
        watch(start(*player), &outcome);
        ASSERT_FALSE(outcome.ended);
        player.reset();
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.error, "The media player was closed.");
    }
}

TEST(PlayerTeardown, EngineWorkSpanningBothPlayersEndsWhenTheEngineGoes)
{
    // The rate goes to the video player, then the audio player; the mixer
    // the same. Neither may be left waiting, nor reach a deleted player.
    auto engine = PlaybackEngine::create(false, [] {});
    Outcome rate;
    Outcome background;
    watch(engine->setRate(1.1), &rate);
    watch(engine->showVideos(kMedia + "background_loop.mp4", std::nullopt), &background);
    engine->applyMixer(3, true, 0, 0, 0);
    ASSERT_FALSE(rate.ended);
    engine.reset();
    EXPECT_TRUE(rate.ended);
    EXPECT_EQ(rate.error, "The media player was closed.");
    EXPECT_TRUE(background.ended);
    QTest::qWait(50);   // nothing resumes later into the deleted engine
}

} // namespace
} // namespace melorun
