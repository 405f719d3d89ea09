/*
 * Carries a screen's commands to a controller callback and the controller's messages to a screen
 * callback, as coroutines within one process. Channels come from a replaceable process-wide
 * factory, which starts out making plain channels on demand and can be swapped for one that routes
 * names to two given channels.
 */
#include "core/window_channel.h"

#include "base/errors.h"

#include <QHash>
#include <map>
#include <memory>

namespace melorun {

WindowChannel::WindowChannel(QString name, ControllerHandler controllerHandler, QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_controllerHandler(std::move(controllerHandler))
{
}

QCoro::Task<QVariant> WindowChannel::invoke(const QString& command, const QVariant& args)
{
    if (!m_controllerHandler)
        throw CommandError(QStringLiteral("MISSING_PLUGIN"),
                           QStringLiteral("No implementation found for method %1 on channel %2").arg(command, m_name));
    // Copy the handler: the call may outlive a later change of this object.
    const ControllerHandler handler = m_controllerHandler;
    co_return co_await handler(command, args);
}

QCoro::Task<void> WindowChannel::send(const QString& message, const QVariant& payload)
{
    if (!m_windowHandler)
        co_return;
    // The copy lives in the coroutine frame, so replacing the handler while this push is suspended
    // cannot destroy the callable being awaited.
    const WindowHandler handler = m_windowHandler;
    co_await handler(message, payload);
}

ChannelFactory& channelFactory()
{
    static ChannelFactory factory = defaultChannelFactory;
    return factory;
}

WindowChannel* defaultChannelFactory(const QString& name)
{
    // Made once per name and kept for the process; freed at its exit.
    static std::map<QString, std::unique_ptr<WindowChannel>> channels;
    // A new name inserts an empty pointer here, which the check below fills.
    std::unique_ptr<WindowChannel>& channel = channels[name];
    if (!channel)
        channel = std::make_unique<WindowChannel>(name);
    return channel.get();
}

ChannelFactory controllerChannelFactory(WindowChannel* home, WindowChannel* admin)
{
    // Both pointers are captured raw, so the two channels must outlive the factory.
    return [home, admin](const QString& name) { return name.contains(QStringLiteral("admin")) ? admin : home; };
}

} // namespace melorun
