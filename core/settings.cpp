/*
 * Holds the settings as ordered keys with values, starting from the built-in defaults, over which
 * loadFrom lays the members of a file. The defaults also serve as the schema: requireSettingsFile,
 * the check given to the DataFile, compares each known member with the kind of its default before
 * anything reaches set. Null values and unknown keys pass that check, so the getters test the kind
 * again and fall back on the caller's def.
 */
#include "core/settings.h"

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>

#ifndef MELORUN_DEFAULT_PASSCODE
// A build that defines this must give a quoted string literal, as QStringLiteral needs one, and 4
// to 8 digits, or requireSettingsFile would reject a file stored with it.
#define MELORUN_DEFAULT_PASSCODE "1234"
#endif
#ifndef MELORUN_DEFAULT_API_BASE_URL
#define MELORUN_DEFAULT_API_BASE_URL ""
#endif

namespace melorun {

QString builtInPasscode() { return QStringLiteral(MELORUN_DEFAULT_PASSCODE); }
QString builtInApiBaseUrl() { return QStringLiteral(MELORUN_DEFAULT_API_BASE_URL); }

// The type of each value counts as much as the value, since hasKindOf demands the same kind from a
// stored member. The order here is the order in which the members are written.
OrderedMembers defaultSettings()
{
    // Widened to 64 bits so that a colour with full alpha stays positive: 0xFFFF7A1A is kept as
    // 4294933018, not as a negative 32-bit number.
    auto argb = [](quint32 v) { return QVariant(qint64(v)); };
    return {
        {"productionMode", QStringLiteral("kar")},
        {"coinOperated", false},
        {"rateCoinPulse", qint64(5)},
        {"rateSongsPerCoin", qint64(2)},
        {"incomePulseTotal", qint64(0)},
        {"useRandomScore", false},
        {"randomScoreMin", qint64(90)},
        {"randomScoreMax", qint64(100)},
        {"scoreSeconds", qint64(10)},
        {"appLocked", false},
        {"startOnBoot", false},
        {"fullscreen", false},
        {"idleShutdown", false},
        {"showInsertCoin", false},
        {"songbookOnly", false},
        {"idleShutdownMinutes", qint64(360)},
        {"maintenanceMode", false},
        {"adminPassword", builtInPasscode()},
        {"apiBaseUrl", builtInApiBaseUrl()},
        {"updateUrl", QString()},
        {"soundFont", QString()},
        {"keypadVoice", true},
        {"remoteEnabled", false},
        {"karLyricColor", argb(0xFFFFFFFF)},
        {"karHighlightColor", argb(0xFFFF7A1A)},
        {"karTitleColor", argb(0xFFFFFFFF)},
        {"karSingerColor", argb(0xFFFFB347)},
        {"karCardSeconds", qint64(4)},
        {"karLeadSeconds", qint64(5)},
        {"karCountdown", true},
        {"karCountdownPos", qint64(0)},
        {"karTempoEnabled", false},
        {"karSongbookCard", false},
        {"karScoreColor", argb(0xFFFFFFFF)},
        {"karLayout", qint64(1)},
        {"karLineLength", qint64(1)},
        {"karHoldMs", qint64(1200)},
        {"karReadAhead", true},
        {"karTextSize", qint64(1)},
        {"karOutline", qint64(1)},
        {"karFont", QStringLiteral("riffic")},
        {"mixEnabled", false},
        {"mixGain", qint64(0)},
        {"mixBass", qint64(0)},
        {"mixMid", qint64(0)},
        {"mixTreble", qint64(0)},
        {"mixInstruments", QString()},
        {"mixReverb", qint64(0)},
        {"mediaVolume", qint64(100)},
        {"espAddress", QString()},
        {"espName", QString()},
        {"libraryFolders", QVariantList()},
    };
}

bool isValidPasscode(const QVariant& value)
{
    // The whole text has to match. "0042" passes, while the bare number 42 does not, as a number
    // would lose its leading zeros.
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4,8}")));
    return isString(value) && digits.match(value.toString()).hasMatch();
}

namespace {
// Whether a stored value has the kind of its key's default.
bool hasKindOf(const QJsonValue& value, const QVariant& def)
{
    if (isBool(def))
        return value.isBool();
    // JSON has a single number type, so 2.5 passes for a whole-number setting too; getInt does the
    // conversion when it is read.
    if (isNumber(def))
        return value.isDouble();
    if (isString(def))
        return value.isString();
    if (isList(def)) {
        if (!value.isArray())
            return false;
        const QJsonArray list = value.toArray();
        // An empty list passes; one element that is not a text fails the whole list.
        return std::all_of(list.begin(), list.end(), [](const QJsonValue& v) { return v.isString(); });
    }
    return true;
}

QString kindName(const QVariant& def)
{
    if (isBool(def))
        return QStringLiteral("true or false");
    if (isNumber(def))
        return QStringLiteral("a number");
    if (isString(def))
        return QStringLiteral("a text");
    return QStringLiteral("a list of texts");
}
} // namespace

void requireSettingsFile(const QByteArray& content)
{
    // Comes first because object() below would turn other content into an empty object, which
    // passes every later check.
    requireJsonObject(content);
    const QJsonObject object = QJsonDocument::fromJson(content).object();
    static const QString passcodeKey = QStringLiteral("adminPassword");
    // Goes by the known keys, so a missing member is accepted and an unknown one is not looked at.
    for (const auto& [key, def] : defaultSettings()) {
        const auto it = object.constFind(key);
        if (it == object.constEnd())
            continue;
        // A passcode the gate could never take would open it with the built-in one.
        if (key == passcodeKey) {
            // Stricter than the other members: a null passcode is refused as well.
            if (!isValidPasscode(fromJson(*it)))
                throw StateError(QStringLiteral("\"%1\" is not a passcode of 4 to 8 digits").arg(key));
            continue;
        }
        // Null is let through and stored as it is; the typed getters then return the caller's def.
        if (!it->isNull() && !hasKindOf(*it, def))
            throw StateError(QStringLiteral("\"%1\" is not %2").arg(key, kindName(def)));
    }
}

SettingsStore::SettingsStore()
{
    for (const auto& [key, value] : defaultSettings())
        set(key, value);
}

void SettingsStore::set(const QString& key, const QVariant& value)
{
    // A key keeps its first position when its value is replaced. The kind of the value is not
    // checked here.
    if (!m_values.contains(key))
        m_order.append(key);
    m_values.insert(key, value);
}

OrderedMembers SettingsStore::members() const
{
    OrderedMembers out;
    out.reserve(m_order.size());
    for (const QString& key : m_order)
        out.append({key, m_values.value(key)});
    return out;
}

// def is returned for a missing key and for a value of another kind; the default from
// defaultSettings() is not consulted.
QString SettingsStore::getString(const QString& key, const QString& def) const
{
    const QVariant v = m_values.value(key);
    return isString(v) ? v.toString() : def;
}

bool SettingsStore::getBool(const QString& key, bool def) const
{
    const QVariant v = m_values.value(key);
    return isBool(v) ? v.toBool() : def;
}

qint64 SettingsStore::getInt(const QString& key, qint64 def) const
{
    const QVariant v = m_values.value(key);
    if (!isNumber(v))
        return def;
    // A number that has no integer result also gives def.
    return numberToInt(v).value_or(def);
}

namespace {
DataFile settingsDataFile(const QString& path)
{
    return DataFile(path, requireSettingsFile, QStringLiteral("settings load"));
}
} // namespace

std::optional<DataProblem> SettingsStore::loadFrom(const QString& path)
{
    const DataFileLoad loaded = settingsDataFile(path).load();
    if (loaded.content) {
        const QVariantMap map = parseJson(*loaded.content).toMap();
        // Laid over the present values: keys the file lacks keep theirs, and unknown ones are
        // appended in the map's sorted order. When no content could be read, nothing changes and
        // only the problem is returned.
        for (auto it = map.begin(); it != map.end(); ++it)
            set(it.key(), it.value());
    }
    return loaded.problem;
}

void SettingsStore::storeTo(const QString& path, DataFile::Backup backup) const
{
    // Writes all members, including unknown keys taken from a loaded file, so these survive a load
    // followed by a store.
    settingsDataFile(path).write(compactJsonObject(members()), backup);
}

} // namespace melorun
