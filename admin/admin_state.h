#pragma once

// What the operator console keeps of the maps the controller sends it: the
// pushed kiosk snapshot, the download progress and the records some command
// answers carry. Every reader takes the default for a missing or null key and
// fails the whole read (StateError) for a value of the wrong kind; numbers are
// truncated toward zero.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "base/data_file.h"

namespace melorun {

// One candidate coin device found by a scan.
struct EspDeviceEntry {
    QString address;
    QString name = QStringLiteral("Domirel Karaoke");
    qint64 signal = 0;

    static EspDeviceEntry fromMap(const QVariant& value);
    bool operator==(const EspDeviceEntry&) const = default;
};

// The console's snapshot of the kiosk, replaced whole by every push.
struct AdminState {
    QString productionMode = QStringLiteral("mp4");
    QStringList enabledProductionModes{QStringLiteral("mp4"), QStringLiteral("kar"), QStringLiteral("youtube")};
    qint64 incomePulseTotal = 0;
    bool coinOperated = true;
    qint64 rateCoinPulse = 5;
    qint64 rateSongsPerCoin = 2;
    qint64 availableSongCredits = 0;
    qint64 pulseRemainder = 0;
    bool appLocked = false;
    bool maintenanceMode = false;
    QString kioskStatus = QStringLiteral("Unlocked");
    QString kioskStatusHint;
    bool useRandomScore = false;
    qint64 randomScoreMin = 90;
    qint64 randomScoreMax = 100;
    qint64 scoreSeconds = 10;
    QString soundFont;
    QString builtInSoundFont; // file name of the SoundFont the kiosk ships with; empty when it is missing
    bool mixEnabled = false;
    qint64 mixGain = 0;
    qint64 mixBass = 0;
    qint64 mixMid = 0;
    qint64 mixTreble = 0;
    QString mixInstruments;
    qint64 mixReverb = 0;
    bool keypadVoice = true;
    bool remoteEnabled = false;
    QString adminPassword; // the built-in passcode unless read otherwise
    QString apiBaseUrl;
    QString updateUrl;
    qint64 localSongCount = 0;
    QString appVersionName;
    qint64 appVersionCode = 0;
    QString platform = QStringLiteral("android");
    bool startOnBoot = false;
    bool fullscreen = false;
    bool idleShutdown = false;
    bool showInsertCoin = false;
    bool songbookOnly = false;
    qint64 idleShutdownMinutes = 360;
    bool espBound = false;
    QString espDeviceName;
    QString espDeviceAddress;
    QString espConnectionState = QStringLiteral("Not bound");
    bool espScanning = false;
    QString espBindingError;
    QList<EspDeviceEntry> espDevices;
    // Damaged data files found since start, until the operator dismisses them.
    QList<DataProblem> dataProblems;

    AdminState();
    // A map (missing keys take the defaults); anything else but null fails.
    static AdminState fromMap(const QVariantMap& map);
    static AdminState fromMap(const QVariant& value);
    bool operator==(const AdminState&) const = default;

    // The platform that hides the lock and update sections.
    bool isWindows() const { return platform == QStringLiteral("windows"); }
};

// Progress of a download or scan run, as the console shows it.
struct DownloadProgress {
    QString title = QStringLiteral("Downloading Songs");
    qint64 current = 0;
    qint64 total = 0;
    qint64 downloaded = 0;
    qint64 skipped = 0;
    qint64 failed = 0;
    QString currentTitle;

    static DownloadProgress fromMap(const QVariant& value);
    bool operator==(const DownloadProgress&) const = default;
};

struct LocalSongRow {
    qint64 id = 0;
    QString title;
    QString songBookNumber;
    qint64 size = 0;
    QString artist;
    QString mediaType;
    QString fileName; // the song file's name, which the delete questions show

    // Fails when the element is not a map or has no id.
    static LocalSongRow fromMap(const QVariant& value);
    bool operator==(const LocalSongRow&) const = default;
};

struct ServerSongRow {
    qint64 id = 0;
    QString title;
    QString artist;
    bool isReady = true;

    static ServerSongRow fromMap(const QVariant& value);
    bool operator==(const ServerSongRow&) const = default;
};

struct BackgroundFile {
    QString name;
    qint64 size = 0;
    bool link = false; // a symbolic link, which the console does not remove

    static BackgroundFile fromMap(const QVariant& value);
    bool operator==(const BackgroundFile&) const = default;
};

struct PermissionReport {
    bool video = false;
    bool usageAccess = false;
    bool installUnknownApps = false;
    bool deviceAdmin = false;
    bool deviceOwner = false;
    bool homeRole = false;
    // "title", "granted", "detail", "actionLabel", "action" as the controller wrote them.
    QList<QVariantMap> checks;

    static PermissionReport fromMap(const QVariant& value);
    bool isEmpty() const;
    bool operator==(const PermissionReport&) const = default;
};

// The value as a map / list, or a StateError naming what was expected.
QVariantMap requireMap(const QVariant& value, const QString& what);
QVariantList requireList(const QVariant& value, const QString& what);
// Each element read by the reader; a value that is not a list fails.
template <typename T>
QList<T> readRecords(const QVariant& value, const QString& what)
{
    QList<T> out;
    for (const QVariant& element : requireList(value, what))
        out.append(T::fromMap(element));
    return out;
}

} // namespace melorun
