// Media volume, mute and mixer settings applied to the players; the keypad voice's player.
#include "core/kiosk_controller.h"

#include "base/errors.h"
#include "base/log.h"
#include "songs/mpv_player.h"

namespace melorun {

namespace {
QCoro::Task<void> ignoringFailure(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}
} // namespace

void KioskController::applyMediaSettings()
{
    try {
        PlaybackEngine& engine = playbackEngine();
        engine.setVolume(getInt(QStringLiteral("mediaVolume"), 100), m_muted);
        engine.applyMixer(getInt(QStringLiteral("mixBass")), getBool(QStringLiteral("mixEnabled")),
                          getInt(QStringLiteral("mixGain")), getInt(QStringLiteral("mixMid")),
                          getInt(QStringLiteral("mixTreble")));
    } catch (...) {
        logFailure(QStringLiteral("Media players"), errorText(std::current_exception()));
    }
}

std::function<void(const QString&)> KioskController::clipPlayer()
{
    QPointer<KioskController> self(this);
    return [self](const QString& path) {
        if (!self)
            return;
        // A small audio-only player of its own, so a digit never disturbs the
        // song players; silent when the controller has no media output.
        if (!self->m_clipPlayer) {
            MpvPlayerOptions options;
            options.audioOutput = self->m_options.mediaOutput;
            options.video = MpvPlayerOptions::Video::Off;
            self->m_clipPlayer = std::make_unique<MpvPlayer>(options);
        }
        // Like a system sound: a clip that cannot be played stays silent.
        ignoringFailure(self->m_clipPlayer->open(path));
    };
}

} // namespace melorun
