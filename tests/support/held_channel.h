#pragma once

// An admin channel for screen tests whose answers can be held back until the
// test releases them, to see what a screen does with late answers.

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <utility>

#include "base/errors.h"
#include "core/window_channel.h"

namespace melorun::test {

// Records commands and answers with preset replies or failures; a held
// command waits until release().
class HeldChannel : public WindowChannel {
    Q_OBJECT
public:
    HeldChannel()
        : WindowChannel(QStringLiteral("admin-assets"),
                        [this](const QString& name, const QVariant& args) { return answer(name, args); })
    {
    }
    QList<std::pair<QString, QVariant>> commands;
    QHash<QString, QVariant> replies;
    QHash<QString, CommandError> failures;
    QSet<QString> held;

    int count(const QString& name) const;
    QVariant lastArgs(const QString& name) const
    {
        for (auto it = commands.crbegin(); it != commands.crend(); ++it)
            if (it->first == name)
                return it->second;
        return QVariant();
    }
    void release()
    {
        held.clear();
        emit released();
    }

signals:
    void released();

private:
    QCoro::Task<QVariant> answer(QString name, QVariant args)
    {
        commands.append({name, args});
        if (held.contains(name))
            co_await qCoro(this, &HeldChannel::released);
        if (auto it = failures.constFind(name); it != failures.constEnd())
            throw CommandError(it->code, it->message);
        co_return replies.value(name);
    }
};

} // namespace melorun::test
