#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

namespace melorun {

inline const QString kHomeChannelName = QStringLiteral("com.zorvane.songtide/home_methods");
inline const QString kAdminChannelName = QStringLiteral("com.zorvane.songtide/admin_methods");

// In-process two-way command channel between the controller and one screen:
// the screen invokes commands, the controller pushes messages. Values pass as
// they are, without encoding or copying.
class WindowChannel : public QObject {
    Q_OBJECT
public:
    using ControllerHandler = std::function<QCoro::Task<QVariant>(const QString& name, const QVariant& args)>;
    using WindowHandler = std::function<QCoro::Task<void>(const QString& name, const QVariant& payload)>;

    explicit WindowChannel(QString name, ControllerHandler controllerHandler = {}, QObject* parent = nullptr);

    QString name() const { return m_name; }

    // Calls the controller's dispatcher and returns its result; its errors
    // reach the caller unchanged. A channel without a dispatcher (an ordinary
    // platform channel) fails with "MISSING_PLUGIN".
    QCoro::Task<QVariant> invoke(const QString& command, const QVariant& args = QVariant());

    // Calls the registered push handler and waits for it; without one the
    // message is dropped and this completes at once. A failing handler's
    // error reaches the sender.
    QCoro::Task<void> send(const QString& message, const QVariant& payload);

    // The screen client's push handler; registered once, kept for the process.
    void setWindowHandler(WindowHandler handler) { m_windowHandler = std::move(handler); }
    bool hasWindowHandler() const { return bool(m_windowHandler); }
    bool hasControllerHandler() const { return bool(m_controllerHandler); }

private:
    QString m_name;
    ControllerHandler m_controllerHandler;
    WindowHandler m_windowHandler;
};

// Gives each screen client its channel by name. Process-wide and replaceable;
// starts as defaultChannelFactory.
using ChannelFactory = std::function<WindowChannel*(const QString& name)>;
ChannelFactory& channelFactory();
// A plain channel of that name with no controller behind it (one per name).
WindowChannel* defaultChannelFactory(const QString& name);
// The rule main installs: the admin channel for a name containing "admin",
// the home channel for any other name.
ChannelFactory controllerChannelFactory(WindowChannel* home, WindowChannel* admin);

} // namespace melorun
