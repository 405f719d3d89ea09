#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "base/data_file.h"

namespace melorun {

// 64 lower-case hex digits of HMAC-SHA256 over the UTF-8 bytes of message, keyed with key.
QString hmacSha256Hex(const QString& key, const QString& message);
// 2n lower-case hex digits from n bytes of the secure random source.
QString randomHex(int bytes);
// Compares two texts in time that does not depend on where they differ.
bool constantTimeEquals(const QString& a, const QString& b);

// The check of remote.json: a JSON object whose "code" is a text of six
// digits and whose "tokens" and "names" are objects of texts. Throws
// StateError naming the first member that is not.
void requireRemoteFile(const QByteArray& content);

// Pairing data of the phone remotes, kept in remote.json: the six-digit pairing
// code, one token per paired device and the devices' names.
class RemotePairingStore {
public:
    // The store of remote.json in the app data folder.
    RemotePairingStore();
    explicit RemotePairingStore(QString file);

    static QString remoteFile();

    // Reads remote.json, devices in the order they were paired. A damaged
    // file is set aside and its backup read instead (DataFile); the problem
    // found is kept in loadProblem(). A new code is made when none was read.
    void load();
    // Writes remote.json, the backup kept as `backup` says; throws
    // StateError with the reason.
    void save(DataFile::Backup backup = DataFile::Backup::keepPrevious) const;
    // The operator's changes, which take access away: the backup takes the
    // new state too. When they cannot be stored, nothing changes and
    // CommandError "SAVE_FAILED" "The pairing could not be saved: <reason>" is thrown.
    QString newCode();
    void revokeAll();
    // A phone's pairing, stored before it counts: when it cannot be stored,
    // the failure is logged "remote pairing save failed: …" and reported to
    // onSaveFailed, nothing changes and no token is given, so that no phone
    // holds a token the kiosk would forget at its next start.
    std::optional<QString> issueToken(const QString& id, const QString& name);
    // Hears why a write of the kiosk's own (a phone's pairing, the first
    // pairing code) could not be stored.
    std::function<void(const QString& reason)> onSaveFailed;
    std::optional<QString> tokenFor(const QString& id) const;
    // Names of the paired devices in pairing order ("Remote" for a device without one).
    QStringList deviceNames() const;

    QString code() const { return m_code; }
    QString file() const { return m_file; }
    const std::optional<DataProblem>& loadProblem() const { return m_loadProblem; }

private:
    // The pairing data of `before` (the file, the hook and the load problem stay).
    void restore(const RemotePairingStore& before);
    void forgetDevices();
    void makeCode();
    // save(), with a failure logged and reported instead of thrown.
    void saveOrLog() const;
    // save(), or everything back as it was and the failure thrown.
    void saveOrRestore(const RemotePairingStore& before, DataFile::Backup backup);

    QString m_file;
    QString m_code;
    QStringList m_order; // device ids in insertion order
    QHash<QString, QString> m_tokens;
    QHash<QString, QString> m_names;
    std::optional<DataProblem> m_loadProblem;
};

} // namespace melorun
