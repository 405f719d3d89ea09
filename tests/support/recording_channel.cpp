/*
 * Gathers the pushes of several channels into one list in order of arrival, each under the label
 * given at attach(), so tests can check the order across channels.
 */
#include "support/recording_channel.h"

namespace melorun::test {

namespace {
QCoro::Task<void> store(PushRecorder* recorder, QString label, QString name, QVariant payload)
{
    // The parameters are taken by value, so the coroutine owns its copies.
    recorder->pushes.append({label, name, payload});
    co_return;
}
} // namespace

void PushRecorder::attach(WindowChannel* channel, const QString& label)
{
    // The handler keeps a pointer to this recorder, which must outlive any push on the channel.
    channel->setWindowHandler([this, label](const QString& name, const QVariant& payload) {
        return store(this, label, name, payload);
    });
}

QStringList PushRecorder::names() const
{
    QStringList out;
    for (const Push& p : pushes)
        out.append(p.channel + ":" + p.name);
    return out;
}

QVariant PushRecorder::last(const QString& channel, const QString& name) const
{
    // Searches from the newest push back.
    for (auto it = pushes.crbegin(); it != pushes.crend(); ++it)
        if (it->channel == channel && it->name == name)
            return it->payload;
    return QVariant();
}

int PushRecorder::count(const QString& channel, const QString& name) const
{
    int n = 0;
    for (const Push& p : pushes)
        n += (p.channel == channel && p.name == name);
    return n;
}

} // namespace melorun::test
