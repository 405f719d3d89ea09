#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

#include "base/data_file.h"
#include "base/json.h"

namespace melorun {

// Built-in deployment values (set at configure time).
QString builtInPasscode();
QString builtInApiBaseUrl();

// The settings map in its default order: every key with its default.
OrderedMembers defaultSettings();

// Whether a passcode can open the gate: a text of 4 to 8 decimal digits.
bool isValidPasscode(const QVariant& value);

// The check of settings.json: a JSON object whose keys of the default map
// hold their kinds (or null): flags, numbers, texts, a list of texts for
// "libraryFolders", and for "adminPassword" a valid passcode. Throws
// StateError naming the first key that does not.
void requireSettingsFile(const QByteArray& content);

// The live settings: the defaults, then settings.json laid over them. Keys
// the table does not know are kept and written back unchanged. Written whole
// to settings.json after every change.
class SettingsStore {
public:
    SettingsStore();

    // Value under the key (null when missing or stored as null).
    QVariant value(const QString& key) const { return m_values.value(key); }
    bool contains(const QString& key) const { return m_values.contains(key); }
    void set(const QString& key, const QVariant& value);
    QVariantMap toMap() const { return m_values; }
    OrderedMembers members() const;

    // The typed accessors. A missing key, a null and (in a hand-edited file)
    // a value of another type give the default; a real number is truncated
    // toward zero with saturation.
    QString getString(const QString& key, const QString& def = QString()) const;
    bool getBool(const QString& key, bool def = false) const;
    qint64 getInt(const QString& key, qint64 def = 0) const;

    // settings.json laid over the map. A damaged file is set aside and its
    // backup read instead (DataFile); the problem found, if any, is given
    // back and logged "settings load failed: …". When neither reads, the map
    // keeps what it had.
    std::optional<DataProblem> loadFrom(const QString& path);
    // The whole map written atomically, the backup kept as `backup` says;
    // throws StateError on failure.
    void storeTo(const QString& path, DataFile::Backup backup = DataFile::Backup::keepPrevious) const;

private:
    QVariantMap m_values;
    QStringList m_order;
};

} // namespace melorun
