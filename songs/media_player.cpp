#include "songs/media_player.h"

#include <algorithm>
#include <cmath>

namespace melorun {

qint64 PlayerClockReading::positionAt(qint64 nowUs) const
{
    return positionUs + std::llround(double(nowUs - atUs) * rate);
}

TakeOver takeOverPlace(const PlayerClockReading& song, qint64 openedAtUs, qint64 nowUs, qint64 minLeadUs,
                       qint64 leadUs)
{
    TakeOver step;
    if (song.rate <= 0) {
        // The song stands still: the file plays at once from its place.
        step.seekOn = openedAtUs < song.positionUs;
        step.seekToUs = song.positionUs;
        return step;
    }
    const qint64 songNowUs = song.positionAt(nowUs);
    const qint64 aheadUs = openedAtUs - songNowUs;
    if (aheadUs < minLeadUs) {
        step.seekOn = true;
        step.seekToUs = song.positionAt(nowUs + leadUs);
        return step;
    }
    // The file's place is `aheadUs` of the song's timeline away; the song
    // covers that in less wall time when it plays faster.
    step.waitUs = std::llround(double(aheadUs) / song.rate);
    return step;
}

QCoro::Task<void> MediaPlayer::continueWith(QString path)
{
    co_await open(std::move(path), state().positionUs);
}

} // namespace melorun
