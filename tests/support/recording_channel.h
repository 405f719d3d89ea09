#pragma once

// Records every push a channel delivers, in order.

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include "core/window_channel.h"

namespace melorun::test {

class PushRecorder {
public:
    // Registers as the channel's push handler.
    void attach(WindowChannel* channel, const QString& label);

    struct Push {
        QString channel;
        QString name;
        QVariant payload;
    };
    QList<Push> pushes;

    QStringList names() const;
    // The payload of the last push of that name on that channel (invalid when none).
    QVariant last(const QString& channel, const QString& name) const;
    int count(const QString& channel, const QString& name) const;
    void clear() { pushes.clear(); }
};

} // namespace melorun::test
