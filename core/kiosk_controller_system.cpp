// System integration: players' settings, full screen, start with the system, idle shutdown, power.
#include "core/kiosk_controller.h"

#include "base/clock.h"
#include "base/detached.h"
#include "base/errors.h"
#include "base/log.h"
#include "platform/services.h"
#include "platform/system_integration.h"
#include "platform/window_control.h"

#include <QCoreApplication>
#include <algorithm>

namespace melorun {

namespace {
// A registered service takes precedence over the system one. The lookup is repeated on each call,
// so a service registered later is still picked up; the fallback is built on first need and kept
// until the program ends.
Autostart& autostartService()
{
    if (auto* s = PlatformServices::instance().get<Autostart>())
        return *s;
    static SystemAutostart fallback;
    return fallback;
}

// Chosen in the same way as the autostart service.
PowerControl& powerService()
{
    if (auto* s = PlatformServices::instance().get<PowerControl>())
        return *s;
    static SystemPowerControl fallback;
    return fallback;
}
} // namespace

// Volume and mute steps from a phone come through here too, so each part has to bear being
// repeated. The detached tasks are not waited for and may finish after this returns.
void KioskController::applyPlayerSettings()
{
    const bool fullscreen = getBool(QStringLiteral("fullscreen"));
    startIdleTimer();
    detached(applyFullscreen(fullscreen), QStringLiteral("fullscreen"));
    detached(applyStartOnBoot(), QStringLiteral("start on boot"));
    applyMediaSettings();
}

QCoro::Task<void> KioskController::applyStartOnBoot()
{
    const bool on = getBool(QStringLiteral("startOnBoot"));
    try {
        co_await autostartService().apply(on, QCoreApplication::applicationFilePath());
    } catch (...) {
        logFailure(QStringLiteral("start on boot"), errorText(std::current_exception()));
    }
}

// A failed query is answered as "not registered", so callers see no error.
QCoro::Task<bool> isStartOnBootRegistered()
{
    try {
        co_return co_await autostartService().isRegistered();
    } catch (...) {
        co_return false;
    }
}

// Failures are logged and go no further, so the caller cannot tell whether the action was
// accepted.
QCoro::Task<void> runPowerAction(QString action, int delaySeconds, QString comment)
{
    try {
        co_await powerService().powerAction(action, delaySeconds, comment);
    } catch (...) {
        logFailure(QStringLiteral("power action"), errorText(std::current_exception()));
    }
}

QCoro::Task<void> runOperatorPowerAction(QString action)
{
    try {
        // The request comes before closing the window: if it throws, the window stays open and the
        // kiosk remains usable.
        co_await powerService().powerAction(action, kPowerActionDelaySeconds, QStringLiteral("Melorun"));
        if (WindowControl* window = PlatformServices::instance().get<WindowControl>())
            co_await window->close();
    } catch (...) {
        logFailure(QStringLiteral("power action"), errorText(std::current_exception()));
    }
}

void KioskController::startIdleTimer()
{
    // applyPlayerSettings() calls this repeatedly; without the check each call would add another
    // timer. The one timer ticks every 30 seconds.
    if (m_idleTimer)
        return;
    m_idleTimer = currentClock().createTimer(this);
    connect(m_idleTimer, &ClockTimer::timeout, this, [this] { detached(idleShutdownTick(), QStringLiteral("idle check")); });
    m_idleTimer->start(30000);
}

// While songs are queued or the setting is off, each tick moves the last activity to now, so idle
// time counts from the last such tick. A shutdown already asked for is then cancelled.
QCoro::Task<void> KioskController::idleShutdownTick()
{
    QPointer<KioskController> self(this);
    const QDateTime now = currentClock().now();
    if (!m_queue.isEmpty() || !getBool(QStringLiteral("idleShutdown"))) {
        m_lastActivity = now;
        if (m_shutdownPending) {
            // Cleared before the wait, so a tick arriving meanwhile does not cancel a second time.
            m_shutdownPending = false;
            try {
                co_await powerService().cancelShutdown();
            } catch (...) {
                // A failing cancel is ignored.
            }
        }
        co_return;
    }
    const qint64 minutes = std::clamp<qint64>(getInt(QStringLiteral("idleShutdownMinutes"), 360), 1, 5000);
    // Whole minutes, rounded down: 359 minutes and 59 seconds count as 359 and do not yet reach a
    // limit of 360.
    const qint64 idleMinutes = m_lastActivity.msecsTo(now) / 60000;
    if (!m_shutdownPending && idleMinutes >= minutes) {
        // Set before the wait, so later ticks do not ask again. The 60 seconds of delay span about
        // two ticks, in which a newly queued song can still cancel.
        m_shutdownPending = true;
        co_await runPowerAction(QStringLiteral("shutdown"), 60,
                                QStringLiteral("Melorun: no songs played for %1 minutes. Shutting down.").arg(minutes));
    }
}

QCoro::Task<void> KioskController::applyFullscreen(bool value)
{
    QPointer<KioskController> self(this);
    try {
        // The first use waits 1.5 seconds. The flag is set only after the wait, so a call made in
        // the meantime waits as well.
        if (!m_fullscreenDelayDone) {
            co_await sleepFor(1500);
            if (!self)
                co_return;
            m_fullscreenDelayDone = true;
        }
        WindowControl* window = PlatformServices::instance().get<WindowControl>();
        if (value) {
            if (!window)
                throw StateError(QStringLiteral("No window to bring to full screen."));
            co_await window->setAlwaysOnTop(true);
            co_await window->setFullscreen(true);
            co_await window->show();
            co_await window->focus();
        } else if (m_fullscreenApplied && window) {
            // Reached only if full screen was applied here before, so a window in its normal state
            // is left alone.
            co_await window->setFullscreen(false);
            co_await window->setAlwaysOnTop(false);
        }
        if (self)
            m_fullscreenApplied = value;
    } catch (...) {
        logFailure(QStringLiteral("fullscreen"), errorText(std::current_exception()));
    }
}

// Leaves always-on-top and m_fullscreenApplied as they are, and lets errors reach the caller.
QCoro::Task<void> KioskController::setWindowFullscreen(bool fullscreen)
{
    if (WindowControl* window = PlatformServices::instance().get<WindowControl>())
        co_await window->setFullscreen(fullscreen);
}

} // namespace melorun
