/*
 * Services that do nothing but write a line to one shared log, so a test can check the order of
 * calls across all of them. The log's failure switch makes the same recording call throw, and
 * because that happens inside a coroutine, the error reaches whoever awaits the task. Constructing
 * the platform object registers the three fakes by interface type, and destroying it removes them.
 */
#include "support/fake_platform.h"

#include "base/errors.h"

namespace melorun::test {

void CallLog::record(const QString& call)
{
    // Appended before the throw, so a refused call is still seen in the log.
    calls.append(call);
    if (fail)
        throw StateError(QStringLiteral("%1 refused").arg(call));
}

QCoro::Task<void> FakeAutostart::apply(bool on, QString programPath)
{
    // Must come before the flag changes: when the log refuses the call, the exception skips the
    // assignment and the registration stays as it was.
    m_log->record(on ? QStringLiteral("autostart on ") + programPath : QStringLiteral("autostart off"));
    registered = on;
    co_return;
}

QCoro::Task<bool> FakeAutostart::isRegistered()
{
    m_log->record(QStringLiteral("autostart query"));
    co_return registered;
}

QCoro::Task<void> FakePowerControl::powerAction(QString action, int delaySeconds, QString comment)
{
    // Action "off" with delay 5 and comment "bye" is logged as "power off 5 bye".
    m_log->record(QStringLiteral("power %1 %2 %3").arg(action).arg(delaySeconds).arg(comment));
    co_return;
}

QCoro::Task<void> FakePowerControl::cancelShutdown()
{
    m_log->record(QStringLiteral("power cancel"));
    co_return;
}

QCoro::Task<void> FakeWindowControl::setAlwaysOnTop(bool on)
{
    m_log->record(QStringLiteral("window on-top %1").arg(on ? "on" : "off"));
    co_return;
}

QCoro::Task<void> FakeWindowControl::setFullscreen(bool on)
{
    m_log->record(QStringLiteral("window fullscreen %1").arg(on ? "on" : "off"));
    co_return;
}

QCoro::Task<void> FakeWindowControl::show()
{
    m_log->record(QStringLiteral("window show"));
    co_return;
}

QCoro::Task<void> FakeWindowControl::focus()
{
    m_log->record(QStringLiteral("window focus"));
    co_return;
}

QCoro::Task<void> FakeWindowControl::close()
{
    m_log->record(QStringLiteral("window close"));
    co_return;
}

// The initializers read the log pointer, which works because the log is declared before the three
// fakes and so is created first.
FakePlatform::FakePlatform()
    : autostart(std::make_shared<FakeAutostart>(log)), power(std::make_shared<FakePowerControl>(log)),
      window(std::make_shared<FakeWindowControl>(log))
{
    auto& services = PlatformServices::instance();
    services.provide<Autostart>(QStringLiteral("autostart"), autostart);
    services.provide<PowerControl>(QStringLiteral("power"), power);
    services.provide<WindowControl>(QStringLiteral("window management"), window);
}

// Removal goes by interface type, so lookups after this no longer find the fakes, even if a test
// still holds pointers to them.
FakePlatform::~FakePlatform()
{
    auto& services = PlatformServices::instance();
    services.remove<Autostart>();
    services.remove<PowerControl>();
    services.remove<WindowControl>();
}

} // namespace melorun::test
