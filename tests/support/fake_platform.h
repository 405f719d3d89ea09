#pragma once

// Recording stand-ins for the platform interfaces, for unit tests of logic.

#include <QStringList>
#include <memory>

#include "platform/services.h"
#include "platform/system_integration.h"
#include "platform/window_control.h"

namespace melorun::test {

// Every call is appended to `calls`; set `fail` to make calls throw.
struct CallLog {
    QStringList calls;
    bool fail = false;
    void record(const QString& call);
};

class FakeAutostart : public Autostart {
public:
    explicit FakeAutostart(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
    QCoro::Task<void> apply(bool on, QString programPath) override;
    QCoro::Task<bool> isRegistered() override;
    bool registered = false;

private:
    std::shared_ptr<CallLog> m_log;
};

class FakePowerControl : public PowerControl {
public:
    explicit FakePowerControl(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
    QCoro::Task<void> powerAction(QString action, int delaySeconds, QString comment) override;
    QCoro::Task<void> cancelShutdown() override;

private:
    std::shared_ptr<CallLog> m_log;
};

class FakeWindowControl : public WindowControl {
public:
    explicit FakeWindowControl(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
    QCoro::Task<void> setAlwaysOnTop(bool on) override;
    QCoro::Task<void> setFullscreen(bool on) override;
    QCoro::Task<void> show() override;
    QCoro::Task<void> focus() override;
    QCoro::Task<void> close() override;

private:
    std::shared_ptr<CallLog> m_log;
};

// Puts recording fakes of autostart, power and window into the platform
// registry for the life of the object; all share one call log.
struct FakePlatform {
    FakePlatform();
    ~FakePlatform();
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<FakeAutostart> autostart;
    std::shared_ptr<FakePowerControl> power;
    std::shared_ptr<FakeWindowControl> window;
};

} // namespace melorun::test
