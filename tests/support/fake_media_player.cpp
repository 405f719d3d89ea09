/*
 * Turns each player operation into one text line that goes through a single coroutine, which logs
 * it, optionally parks it, and then lets it succeed or throw. The operations differ only in the
 * line they build and in the key looked up in the failure set. Parked operations wait as coroutine
 * handles until a test releases them, so the player must outlive them.
 */
#include "support/fake_media_player.h"

#include "base/errors.h"

namespace melorun::test {

FakeMediaPlayer::FakeMediaPlayer(QString name, std::shared_ptr<QStringList> log, QObject* parent)
    : MediaPlayer(parent), m_name(std::move(name)), m_log(std::move(log))
{
}

// Awaiting this always suspends and leaves the handle with the player; only release() resumes it.
struct FakeMediaPlayer::Gate {
    FakeMediaPlayer* player;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { player->m_held.push_back(handle); }
    void await_resume() const noexcept {}
};

void FakeMediaPlayer::release()
{
    // The list is emptied before anything resumes: a resumed caller may start another operation
    // that is held at once, and that push would otherwise change the vector being looped over.
    // Such new holds wait for the next release().
    const auto held = std::exchange(m_held, {});
    for (const auto handle : held)
        handle.resume();
}

QCoro::Task<void> FakeMediaPlayer::step(QString operation, QString line)
{
    // Logged before the hold and the failure, so held and refused calls show up in the log at the
    // moment they were made.
    m_log->append(m_name + QLatin1Char(' ') + line);
    if (hold)
        co_await Gate{this};
    // Checked after the hold, so a test can still decide the outcome of an operation while it is
    // parked.
    if (failing.contains(operation))
        throw StateError(m_name + QStringLiteral(" player refused ") + line);
}

QCoro::Task<void> FakeMediaPlayer::open(QString path, std::optional<qint64> startUs)
{
    QString line = QStringLiteral("open ") + path;
    // Tests for presence, not for zero: a start of 0 gives "open /a.mp4 @0", no start gives "open
    // /a.mp4".
    if (startUs)
        line += QStringLiteral(" @") + QString::number(*startUs);
    return step(QStringLiteral("open"), line);
}

QCoro::Task<void> FakeMediaPlayer::stop()
{
    return step(QStringLiteral("stop"), QStringLiteral("stop"));
}

QCoro::Task<void> FakeMediaPlayer::seek(qint64 positionUs)
{
    return step(QStringLiteral("seek"), QStringLiteral("seek ") + QString::number(positionUs));
}

QCoro::Task<void> FakeMediaPlayer::setVolume(double volume)
{
    return step(QStringLiteral("volume"), QStringLiteral("volume ") + QString::number(volume));
}

QCoro::Task<void> FakeMediaPlayer::setRate(double rate)
{
    return step(QStringLiteral("rate"), QStringLiteral("rate ") + QString::number(rate));
}

QCoro::Task<void> FakeMediaPlayer::setLooping(bool loop)
{
    return step(QStringLiteral("loop"), loop ? QStringLiteral("loop on") : QStringLiteral("loop off"));
}

QCoro::Task<void> FakeMediaPlayer::setPlayerProperty(QString name, QString value)
{
    return step(QStringLiteral("prop"), QStringLiteral("prop ") + name + QLatin1Char('=') + value);
}

QStringList FakeMediaPlayer::calls() const
{
    QStringList mine;
    // The space belongs to the prefix, so a player named "video" does not pick up lines of one
    // named "video2".
    const QString prefix = m_name + QLatin1Char(' ');
    for (const QString& line : *m_log) {
        if (line.startsWith(prefix))
            mine.append(line.mid(prefix.size()));
    }
    return mine;
}

} // namespace melorun::test
