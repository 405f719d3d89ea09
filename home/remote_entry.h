#pragma once

// Song-book numbers typed without touching the screen: the phone remote's
// digit, back, clear and add keys (forwarded by the controller as
// "remoteCommand" pushes) and a keyboard attached to the kiosk act on the one
// typed number of the home screen. The keyboard's + and - keys change the
// tempo. The keyboard is heard only while the customer screen is interactive
// (no admin console or passcode gate over it) and no text field has the focus.

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace melorun {

class HomeClient;
struct HardwareKey;

// What a phone or keyboard command changes on the home screen.
class RemoteEntryTarget {
public:
    virtual ~RemoteEntryTarget() = default;

    virtual QString typedNumber() const = 0;
    virtual void setTypedNumber(const QString& number) = 0;
    // Shows the on-screen controls and restarts their hide timer.
    virtual void showControls() = 0;
    // Marks an entry active (the number display stays, the controls too) and
    // clears the typed number 12 s after the last call.
    virtual void restartEntryTimer() = 0;
    // Ends the entry at once: timer cancelled, number emptied, entry inactive.
    virtual void endEntry() = 0;
};

class RemoteEntry : public QObject {
    Q_OBJECT

public:
    // Listens to the client's remote commands and to the keyboard until destroyed.
    RemoteEntry(HomeClient& client, RemoteEntryTarget& target, QObject* parent = nullptr);
    ~RemoteEntry() override;

    // One command map: {"t": "digit", "d": 0..9}, {"t": "back"}, {"t": "clear"}
    // or {"t": "add"}. Logged as "remote command: {t: digit, d: 5}".
    void handleRemoteCommand(const QVariantMap& command);
    // One keyboard event; true when it was handled (it goes no further).
    bool handleKey(const HardwareKey& key);

    // A command map as the log line shows it: "t" first, then the other keys.
    static QString commandText(const QVariantMap& command);

private:
    HomeClient& m_client;
    RemoteEntryTarget& m_target;
    int m_keyHandler = 0;
};

} // namespace melorun
