#pragma once

// The kiosk's own data files (settings, song numbers, phone pairings, print
// history) must survive a torn write, a full disk or a file damaged from
// outside without losing what the operator stored. One rule serves them all:
// every write first keeps the previous good file as "<name>.bak"; a file that
// cannot be read, or whose members are not of their kinds, is moved aside as
// "<name>.damaged-<yyyyMMdd-HHmmss>" (never written over, never deleted by the
// program) and its backup is read instead. A change that takes access away
// writes its new state to the backup as well.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace melorun {

// A data file that could not be read (what was done about it), or a change
// of the kiosk's own that it could not take (what was not saved, and why).
struct DataProblem {
    QString file;   // the file's name, e.g. "settings.json"
    QString action; // "restored from the backup", "started from defaults; the damaged file is kept as …",
                    // or "Income could not be saved: <reason>"
    // What kind of problem it is, so that one met again is listed once per
    // file: "read" for a damaged file, else what could not be saved.
    QString kind = QStringLiteral("read");

    bool operator==(const DataProblem&) const = default;
};

// Whether a file's content can be used; a failure throws StateError with the reason.
using DataFileCheck = std::function<void(const QByteArray& content)>;

// What loading a data file found.
struct DataFileLoad {
    // The content to use: the file's, or its backup's when the file was damaged.
    // None when the file does not exist, or neither it nor its backup reads.
    std::optional<QByteArray> content;
    std::optional<DataProblem> problem;
};

// One data file: its path, the check its content must pass, and the log
// context its load failures are reported under ("settings load" gives
// "settings load failed: …").
class DataFile {
public:
    DataFile(QString path, DataFileCheck check, QString loadContext);

    QString path() const { return m_path; }
    QString backupPath() const { return m_path + QStringLiteral(".bak"); }

    // Reads the file. A missing file is no problem (no content, no problem).
    // A file that cannot be read or fails the check is moved aside; its
    // backup, when it reads, is then written back in its place and used. One
    // log line names the damaged file, where it is kept and what was loaded.
    DataFileLoad load() const;

    // How a write treats the backup.
    enum class Backup {
        // The current file, when it passes the check, becomes the backup.
        keepPrevious,
        // The new content becomes the backup too: for a change that takes
        // access away (phones revoked, a new pairing code or passcode), so
        // that no restore from the backup can bring the old access back.
        takeNew,
    };

    // Replaces the file atomically (mode 0600), keeping the backup (also
    // atomically, 0600) as `backup` says. Content that would not pass the
    // check is refused, as it would be taken for damage at the next read. A
    // current file that fails the check is moved aside, never written over
    // and never made the backup. Content equal to the current file writes
    // nothing (with keepPrevious). Throws StateError with the reason; the
    // file itself is then unchanged.
    void write(const QByteArray& content, Backup backup = Backup::keepPrevious) const;

private:
    QString m_path;
    DataFileCheck m_check;
    QString m_loadContext;
};

// Checks for the kinds of JSON the data files hold; text with a raw control
// character fails them too.
void requireJsonObject(const QByteArray& content);
void requireJsonObjectOrArray(const QByteArray& content);

// Moves a damaged file to "<path>.damaged-<yyyyMMdd-HHmmss>" (with "-2", "-3"…
// when that name is taken) and gives the new path; throws StateError when it
// cannot be moved.
QString moveDamagedFileAside(const QString& path);

// Removes the temporary files that the atomic writer leaves behind when the
// process is killed mid-write: exactly "<name>.tmp" and "<name>.bak.tmp" for
// each of the given file names in the folder. Any other file there, however
// it is named, is the operator's and stays. Gives the names removed.
QStringList removeStaleTemporaryFiles(const QString& folder, const QStringList& fileNames);

// A new name for the file a download writes into before it takes its own
// name: ".melorun-download-" with eight random letters and digits, then
// ".part". Short, so that any file name the system allows can be downloaded
// beside it, and the program's own, so that a leftover can be told from the
// operator's files.
QString newDownloadPartName();

// Whether a file name is one newDownloadPartName gives.
bool isDownloadPartName(const QString& name);

// Removes the partial files that a download killed mid-way leaves in a folder
// it writes to: names that isDownloadPartName accepts, and nothing else (a
// browser's "song.kar.part" is the operator's). Gives the names removed.
QStringList removeStalePartialFiles(const QString& folder);

} // namespace melorun
