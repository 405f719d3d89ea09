#pragma once

#include <QSet>
#include <QStringList>
#include <coroutine>
#include <vector>
#include <memory>

#include "songs/media_player.h"

namespace melorun::test {

// A media player that only records what it is asked. Every call appends one
// line "<name> <operation> [arguments]" to a log, which two players may share
// to show the order across them:
//   "video loop on", "video volume 80", "video prop aid=no",
//   "video open /a.mp4", "audio open /b.wav @1500000", "audio stop",
//   "audio seek 0", "video rate 1.1".
// Operations complete at once unless held; an operation whose name is in
// `failing` ("open", "stop", "seek", "volume", "rate", "loop", "prop") throws
// a StateError after recording itself.
class FakeMediaPlayer : public MediaPlayer {
    Q_OBJECT

public:
    explicit FakeMediaPlayer(QString name, std::shared_ptr<QStringList> log = std::make_shared<QStringList>(),
                             QObject* parent = nullptr);

    QCoro::Task<void> open(QString path, std::optional<qint64> startUs = std::nullopt) override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> seek(qint64 positionUs) override;
    QCoro::Task<void> setVolume(double volume) override;
    QCoro::Task<void> setRate(double rate) override;
    QCoro::Task<void> setLooping(bool loop) override;
    QCoro::Task<void> setPlayerProperty(QString name, QString value) override;
    MediaPlayerState state() const override { return reportedState; }

    // This player's lines without the name, in order.
    QStringList calls() const;
    const std::shared_ptr<QStringList>& log() const { return m_log; }
    // Lets every operation held so far go on (each to its end or its next hold).
    void release();
    qsizetype heldCount() const { return m_held.size(); }
    // Reports that a file played to its end.
    void finish(const QString& path) { emit completed(path); }

    bool hold = false;
    QSet<QString> failing;
    MediaPlayerState reportedState;

private:
    struct Gate;
    QCoro::Task<void> step(QString operation, QString line);

    QString m_name;
    std::shared_ptr<QStringList> m_log;
    std::vector<std::coroutine_handle<>> m_held;
};

} // namespace melorun::test
