#pragma once

// Phone remote control: the server switch, what a phone needs to pair, the
// paired phones, a new pairing code and disconnecting every remote.

#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <QWidget>

#include "admin/admin_section_page.h"

class QVBoxLayout;

namespace melorun {

class AdminStatTile;
class AdminSwitchRow;

// A QR code of a text (automatic version, error correction L): black square
// modules on white with a 10 px margin, scaled into the widget's square.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(const QString& text, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    // Modules per side; 0 when the text could not be encoded.
    int moduleCount() const { return m_size; }
    // Whether the module at (x, y) is dark.
    bool isDark(int x, int y) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    int m_size = 0;
    QByteArray m_modules; // one byte per module, row by row, 1 = dark
};

// What "remoteInfo" answered, with the defaults for missing keys.
struct RemoteInfo {
    QString code = QStringLiteral("------");
    qint64 port = 8765;
    QStringList addresses;
    QStringList paired;
    qint64 connected = 0;

    static RemoteInfo fromMap(const QVariantMap& map);
    bool operator==(const RemoteInfo&) const = default;
    // "songtide://pair?h=<addresses joined by ,>&p=<port>&c=<code>".
    QString pairingLink() const;
};

class RemoteSection : public AdminSectionScreen {
    Q_OBJECT
public:
    RemoteSection(const AdminState& state, AdminClient& client, QWidget* parent = nullptr);

    // Reads "remoteInfo"; failures keep the info shown.
    QCoro::Task<void> load();
    // A state push follows every pairing and every phone that comes or goes:
    // the info is read again, so the lists show the phones of now.
    void stateUpdated(const AdminState& state) override;
    // The switch: shown at once, saved, and the info read again 600 ms later.
    QCoro::Task<void> setEnabled(bool enabled);
    // After confirmation: a new code, then the info again.
    QCoro::Task<void> newCode();
    QCoro::Task<void> disconnectAll();

    bool isRemoteEnabled() const { return m_enabled; }
    const RemoteInfo& info() const { return m_info; }
    // The QR code shown, or nullptr.
    QrCodeView* qrCode() const;

private:
    void redraw();
    QWidget* buildDetails();

    bool m_enabled;
    RemoteInfo m_info;
    AdminStatTile* m_tile;
    AdminSwitchRow* m_switch;
    QVBoxLayout* m_column;
    QWidget* m_details = nullptr;
    RemoteInfo m_detailsInfo;  // what m_details shows
};

} // namespace melorun
