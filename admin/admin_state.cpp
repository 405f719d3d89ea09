/*
 * Turns the loosely typed maps that arrive from the kiosk into plain structs the console can use.
 * A fromMap reader first makes sure it was handed a map, then reads key by key. Where it passes a
 * field's current value as the default, the initial values in the struct are what a missing key
 * leaves behind. Nested lists go through readMaps when the elements stay maps and through
 * readRecords when they become structs. A value of the wrong kind throws out of the whole read, so
 * a caller gets a complete record or none.
 */
#include "admin/admin_state.h"

#include "base/errors.h"
#include "base/values.h"
#include "core/settings.h"

namespace melorun {

namespace {

// The null test supplies the default, since argStringList is given none here. A list that is
// present replaces def whole; the two are not merged.
QStringList readTexts(const QVariantMap& map, const QString& key, const QStringList& def)
{
    if (isNull(map.value(key)))
        return def;
    return argStringList(map, key);
}

// A text-keyed map per element; anything else in the list fails.
QList<QVariantMap> readMaps(const QVariantMap& map, const QString& key)
{
    QList<QVariantMap> out;
    // The element's name in the error is built from the key, so a bad entry under "dataProblems"
    // reports "Invalid dataProblems element: expected a map."
    for (const QVariant& element : argList(map, key))
        out.append(requireMap(element, key + QStringLiteral(" element")));
    return out;
}

// Tests for null before reading, so that a record without an id fails instead of passing with a
// made-up one. An id of another kind is left to argInt.
qint64 requiredId(const QVariantMap& map, const QString& what)
{
    if (isNull(map.value(QStringLiteral("id"))))
        throw StateError(what + QStringLiteral(" without an id"));
    return argInt(map, QStringLiteral("id"));
}

} // namespace

QVariantMap requireMap(const QVariant& value, const QString& what)
{
    // Must come before toMap, which gives an empty map for a value it cannot convert: a wrong
    // value would then read as a record full of defaults.
    if (!isMap(value))
        throw StateError(QStringLiteral("Invalid %1: expected a map.").arg(what));
    return value.toMap();
}

QVariantList requireList(const QVariant& value, const QString& what)
{
    // Same reason as in requireMap: toList on a value of another kind would give an empty list and
    // hide the error from readRecords.
    if (!isList(value))
        throw StateError(QStringLiteral("Invalid %1: expected a list.").arg(what));
    return value.toList();
}

EspDeviceEntry EspDeviceEntry::fromMap(const QVariant& value)
{
    const QVariantMap m = requireMap(value, QStringLiteral("coin device"));
    // Starts from the struct's initial values, so a device sent without a name keeps the initial
    // one and is not left blank.
    EspDeviceEntry e;
    e.address = argString(m, QStringLiteral("address"), e.address);
    e.name = argString(m, QStringLiteral("name"), e.name);
    e.signal = argInt(m, QStringLiteral("signal"), e.signal);
    return e;
}

// fromMap starts from this constructor too, so a snapshot that carries no "adminPassword" keeps
// the built-in passcode.
AdminState::AdminState() : adminPassword(builtInPasscode()) {}

AdminState AdminState::fromMap(const QVariant& value)
{
    // Null counts as "nothing sent yet" and gives the default state. Any other value that is not a
    // map throws.
    if (isNull(value))
        return AdminState();
    // requireMap returns a QVariantMap, so this picks the map overload below and does not call
    // itself.
    return fromMap(requireMap(value, QStringLiteral("admin state")));
}

AdminState AdminState::fromMap(const QVariantMap& m)
{
    AdminState s;
    // These three helpers use the field both as the default and as the target. Without
    // "rateCoinPulse" in the map, the field is read with its own 5 as default and stays 5. They
    // check the kind of a value, not its range.
    auto text = [&m](const char* key, QString& field) { field = argString(m, QLatin1String(key), field); };
    auto flag = [&m](const char* key, bool& field) { field = argBool(m, QLatin1String(key), field); };
    auto whole = [&m](const char* key, qint64& field) { field = argInt(m, QLatin1String(key), field); };
    text("productionMode", s.productionMode);
    s.enabledProductionModes = readTexts(m, QStringLiteral("enabledProductionModes"), s.enabledProductionModes);
    whole("incomePulseTotal", s.incomePulseTotal);
    flag("coinOperated", s.coinOperated);
    whole("rateCoinPulse", s.rateCoinPulse);
    whole("rateSongsPerCoin", s.rateSongsPerCoin);
    whole("availableSongCredits", s.availableSongCredits);
    whole("pulseRemainder", s.pulseRemainder);
    flag("appLocked", s.appLocked);
    flag("maintenanceMode", s.maintenanceMode);
    text("kioskStatus", s.kioskStatus);
    text("kioskStatusHint", s.kioskStatusHint);
    flag("useRandomScore", s.useRandomScore);
    whole("randomScoreMin", s.randomScoreMin);
    whole("randomScoreMax", s.randomScoreMax);
    whole("scoreSeconds", s.scoreSeconds);
    text("soundFont", s.soundFont);
    text("builtInSoundFont", s.builtInSoundFont);
    flag("mixEnabled", s.mixEnabled);
    whole("mixGain", s.mixGain);
    whole("mixBass", s.mixBass);
    whole("mixMid", s.mixMid);
    whole("mixTreble", s.mixTreble);
    text("mixInstruments", s.mixInstruments);
    whole("mixReverb", s.mixReverb);
    flag("keypadVoice", s.keypadVoice);
    flag("remoteEnabled", s.remoteEnabled);
    text("adminPassword", s.adminPassword);
    text("apiBaseUrl", s.apiBaseUrl);
    text("updateUrl", s.updateUrl);
    whole("localSongCount", s.localSongCount);
    text("appVersionName", s.appVersionName);
    whole("appVersionCode", s.appVersionCode);
    text("platform", s.platform);
    flag("startOnBoot", s.startOnBoot);
    flag("fullscreen", s.fullscreen);
    flag("idleShutdown", s.idleShutdown);
    flag("showInsertCoin", s.showInsertCoin);
    flag("songbookOnly", s.songbookOnly);
    whole("idleShutdownMinutes", s.idleShutdownMinutes);
    flag("espBound", s.espBound);
    text("espDeviceName", s.espDeviceName);
    text("espDeviceAddress", s.espDeviceAddress);
    text("espConnectionState", s.espConnectionState);
    flag("espScanning", s.espScanning);
    text("espBindingError", s.espBindingError);
    // readRecords has no default for a missing key, so the null test keeps the empty list in that
    // case. One bad device in the list fails the whole snapshot.
    if (!isNull(m.value(QStringLiteral("espDevices"))))
        s.espDevices = readRecords<EspDeviceEntry>(m.value(QStringLiteral("espDevices")), QStringLiteral("espDevices"));
    // DataProblem is filled by position, file first and then action, so this order must follow its
    // declaration.
    for (const QVariantMap& problem : readMaps(m, QStringLiteral("dataProblems")))
        s.dataProblems.append(DataProblem{argString(problem, QStringLiteral("file")), argString(problem, QStringLiteral("action"))});
    // Checked for their kind only; the console does not use them.
    argString(m, QStringLiteral("customSelectVideoName"));
    argString(m, QStringLiteral("customScoreVideoName"));
    argBool(m, QStringLiteral("isDeviceOwner"));
    return s;
}

DownloadProgress DownloadProgress::fromMap(const QVariant& value)
{
    // There is no null shortcut here as there is for AdminState: the value goes straight to
    // requireMap.
    const QVariantMap m = requireMap(value, QStringLiteral("download progress"));
    DownloadProgress p;
    // A run sent without a title keeps the heading the struct starts with.
    p.title = argString(m, QStringLiteral("title"), p.title);
    p.current = argInt(m, QStringLiteral("current"));
    p.total = argInt(m, QStringLiteral("total"));
    p.downloaded = argInt(m, QStringLiteral("downloaded"));
    p.skipped = argInt(m, QStringLiteral("skipped"));
    p.failed = argInt(m, QStringLiteral("failed"));
    p.currentTitle = argString(m, QStringLiteral("currentTitle"));
    return p;
}

LocalSongRow LocalSongRow::fromMap(const QVariant& value)
{
    const QVariantMap m = requireMap(value, QStringLiteral("local song"));
    LocalSongRow r;
    // The id is the one field a row cannot do without; the others fall back to defaults when
    // absent.
    r.id = requiredId(m, QStringLiteral("local song"));
    r.title = argString(m, QStringLiteral("title"));
    r.songBookNumber = argString(m, QStringLiteral("songBookNumber"));
    r.size = argInt(m, QStringLiteral("size"));
    r.artist = argString(m, QStringLiteral("artist"));
    r.mediaType = argString(m, QStringLiteral("mediaType"));
    r.fileName = argString(m, QStringLiteral("fileName"));
    return r;
}

ServerSongRow ServerSongRow::fromMap(const QVariant& value)
{
    const QVariantMap m = requireMap(value, QStringLiteral("server song"));
    ServerSongRow r;
    r.id = requiredId(m, QStringLiteral("server song"));
    r.title = argString(m, QStringLiteral("title"));
    r.artist = argString(m, QStringLiteral("artist"));
    // A song counts as ready unless the server says otherwise. The true repeats the struct's
    // initial value, so change both together.
    r.isReady = argBool(m, QStringLiteral("isReady"), true);
    argString(m, QStringLiteral("songBookNumber")); // kind check only
    return r;
}

BackgroundFile BackgroundFile::fromMap(const QVariant& value)
{
    const QVariantMap m = requireMap(value, QStringLiteral("background file"));
    // Filled by position: name, size, link must stay in the order the struct declares them.
    return BackgroundFile{argString(m, QStringLiteral("name")), argInt(m, QStringLiteral("size")),
                          argBool(m, QStringLiteral("link"))};
}

PermissionReport PermissionReport::fromMap(const QVariant& value)
{
    const QVariantMap m = requireMap(value, QStringLiteral("permission report"));
    PermissionReport r;
    r.video = argBool(m, QStringLiteral("video"));
    r.usageAccess = argBool(m, QStringLiteral("usageAccess"));
    r.installUnknownApps = argBool(m, QStringLiteral("installUnknownApps"));
    r.deviceAdmin = argBool(m, QStringLiteral("deviceAdmin"));
    r.deviceOwner = argBool(m, QStringLiteral("deviceOwner"));
    r.homeRole = argBool(m, QStringLiteral("homeRole"));
    // The checks stay raw maps. Only their being maps is tested here, so whoever reads a check
    // must allow for missing keys in it.
    r.checks = readMaps(m, QStringLiteral("checks"));
    return r;
}

// True for a fresh report and also for one that was read with everything false and no checks. One
// granted permission or one check is enough to make it false.
bool PermissionReport::isEmpty() const
{
    return !video && !usageAccess && !installUnknownApps && !deviceAdmin && !deviceOwner && !homeRole
           && checks.isEmpty();
}

} // namespace melorun
