#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace melorun {

// 64 lower-case hex digits of HMAC-SHA256 over the UTF-8 bytes of message, keyed with key.
QString hmacSha256Hex(const QString& key, const QString& message);
// 2n lower-case hex digits from n bytes of the secure random source.
QString randomHex(int bytes);
// Compares two texts in time that does not depend on where they differ.
bool constantTimeEquals(const QString& a, const QString& b);

// Pairing data of the phone remotes, kept in remote.json: the six-digit pairing
// code, one token per paired device and the devices' names.
class RemotePairingStore {
public:
    // The store of remote.json in the app data folder.
    RemotePairingStore();
    explicit RemotePairingStore(QString file);

    static QString remoteFile();

    void load();
    void save() const;
    QString newCode();
    QString issueToken(const QString& id, const QString& name);
    std::optional<QString> tokenFor(const QString& id) const;
    void revokeAll();
    QStringList deviceNames() const;

    QString code() const { return m_code; }
    QString file() const { return m_file; }

private:
    void forgetDevices();

    QString m_file;
    QString m_code;
    QStringList m_order; // device ids in insertion order
    QHash<QString, QString> m_tokens;
    QHash<QString, QString> m_names;
};

} // namespace melorun
