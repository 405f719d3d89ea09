#pragma once

// The one window of the kiosk: from the back, the full-window video, the
// customer application, the admin console while it is open and the passcode
// gate while the operator has asked for the console and not yet passed.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "home/passcode_lockout.h"

namespace melorun {

class HomeApp;
class HomeClient;
class PasscodeGate;
class SettingsStore;

// What the root view needs of the controller, without depending on it: the
// two observable flags, read and written through the controller's properties
// "adminOpen" and "adminRequested" (bool, with change signals), the setting
// reader and the built-in passcode.
class KioskRootHost {
public:
    using SettingReader = std::function<QString(const QString& key, const QString& def)>;
    using ConsoleFactory = std::function<QWidget*(QWidget* parent)>;

    KioskRootHost(QObject* controller, SettingReader readSetting, QString builtInPasscode);

    QObject* controller() const { return m_controller; }
    bool adminOpen() const;
    void setAdminOpen(bool open) const;
    bool adminRequested() const;
    void setAdminRequested(bool requested) const;
    // The setting "adminPassword", or the built-in passcode when it is absent.
    QString adminPasscodeSetting() const;

    // Builds the admin console each time it opens; without one a placeholder shows.
    ConsoleFactory adminConsole;
    // Where the gate's wrong-passcode count and wait are kept between
    // openings and restarts; without them they last as long as one gate.
    std::function<PasscodeLockoutRecord()> loadLockout;
    PasscodeLockout::Store storeLockout;
    // Keeps them under their settings keys; save writes the settings out.
    void keepLockoutIn(SettingsStore* settings, std::function<void()> save);

private:
    QPointer<QObject> m_controller;
    SettingReader m_readSetting;
    QString m_builtInPasscode;
};

class KioskRoot : public QWidget {
    Q_OBJECT

public:
    // videoLayer: the playback engine's video view (taken over; a black
    // layer when none). The customer screen talks to HomeClient::instance().
    explicit KioskRoot(KioskRootHost host, QWidget* videoLayer = nullptr, QWidget* parent = nullptr);
    ~KioskRoot() override;

    // Puts another video view under everything (the old one is deleted).
    void setVideoLayer(QWidget* videoLayer);

    QWidget* videoLayer() const { return m_video; }
    HomeApp* homeApp() const { return m_home; }
    QWidget* adminConsole() const { return m_admin; }
    PasscodeGate* passcodeGate() const;
    const KioskRootHost& host() const { return m_host; }

public slots:
    // Brings the layers in line with the two flags.
    void updateLayers();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fill(QWidget* layer);
    void stackLayers();
    void dropLayer(QPointer<QWidget> layer);

    KioskRootHost m_host;
    HomeClient* m_client = nullptr;
    QPointer<QWidget> m_video;
    HomeApp* m_home = nullptr;
    QPointer<QWidget> m_admin;
    QPointer<QWidget> m_gate;
};

} // namespace melorun
