/*
 * Keeps small checked files usable across damage: content that fails its check is renamed rather
 * than overwritten, and a checked backup can stand in for it. Loading and writing both judge the
 * disk through readChecked with the caller's check; a load falls back to the backup, while a write
 * settles the backup before it touches the file itself. An object holds only what its constructor
 * was given, so each call looks at the disk afresh. The free functions at the end clear leftovers
 * of interrupted writes and downloads, which they recognise by name.
 */
#include "base/data_file.h"

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <algorithm>

namespace melorun {

namespace {

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

QJsonDocument parseDocument(const QByteArray& content)
{
    // JSON text never holds a raw control character (the parser lets a NUL
    // inside a string pass); one there means the file was damaged.
    for (qsizetype i = 0; i < content.size(); ++i) {
        // Unsigned on purpose: where char is signed, the bytes of UTF-8 letters outside ASCII are
        // negative and would count as below 0x20.
        const uchar c = uchar(content[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            throw StateError(QStringLiteral("not valid JSON (control character at byte %1)").arg(i));
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError)
        throw StateError(QStringLiteral("not valid JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset));
    return doc;
}

// The content of a file that exists, checked; nullopt with the reason when it cannot be used.
std::optional<QByteArray> readChecked(const QString& path, const DataFileCheck& check, QString& reason)
{
    // A wrong file type, a failed read and a failed check all end as text in reason, so callers
    // need only test the optional. On success reason is left as it was.
    try {
        if (!QFileInfo(path).isFile())
            throw StateError(QStringLiteral("not a regular file"));
        QByteArray content = readWholeFile(path);
        check(content);
        return content;
    } catch (...) {
        reason = errorText(std::current_exception());
        return std::nullopt;
    }
}

} // namespace

DataFile::DataFile(QString path, DataFileCheck check, QString loadContext)
    : m_path(std::move(path)), m_check(std::move(check)), m_loadContext(std::move(loadContext))
{
}

DataFileLoad DataFile::load() const
{
    // A missing file ends the load here, before the backup is looked at: the backup serves damaged
    // files only.
    if (!QFileInfo::exists(m_path))
        return {};
    QString reason;
    if (std::optional<QByteArray> content = readChecked(m_path, m_check, reason))
        return {std::move(content), std::nullopt};

    const QString name = fileName(m_path);
    QString log = QStringLiteral("%1 could not be read (%2)").arg(name, reason);
    QString keptAs;
    bool movedAside = false;
    // Only a regular file is renamed. For anything else at this path, such as a folder, movedAside
    // stays false, which also blocks the write-back below.
    if (QFileInfo(m_path).isFile()) {
        try {
            keptAs = fileName(moveDamagedFileAside(m_path));
            movedAside = true;
            log += QStringLiteral("; the damaged file is kept as ") + keptAs;
        } catch (...) {
            log += QStringLiteral("; it could not be moved aside (%1) and is left in place")
                       .arg(errorText(std::current_exception()));
        }
    }

    // From here problem is set on both paths. Content with a problem means the backup was used; a
    // problem alone means the caller must start from defaults.
    DataFileLoad result;
    const QString backup = backupPath();
    const QString backupName = fileName(backup);
    QString backupReason;
    std::optional<QByteArray> fromBackup;
    if (QFileInfo::exists(backup)) {
        fromBackup = readChecked(backup, m_check, backupReason);
        if (!fromBackup) {
            log += QStringLiteral("; %1 could not be read either (%2)").arg(backupName, backupReason);
            // The backup is damaged too: set it aside as well, so no later write replaces it.
            if (QFileInfo(backup).isFile()) {
                try {
                    log += QStringLiteral(" and is kept as ") + fileName(moveDamagedFileAside(backup));
                } catch (...) {
                }
            }
        }
    } else {
        log += QStringLiteral("; there is no backup ") + backupName;
    }

    if (fromBackup) {
        log += QStringLiteral("; restored from ") + backupName;
        // Put the good content back in place, so that the next reader finds it
        // there; never over a damaged file that could not be moved aside.
        if (movedAside) {
            // A failed write-back only adds to the log line; the content read from the backup is
            // returned all the same.
            try {
                writeFileAtomically(m_path, *fromBackup);
            } catch (...) {
                log += QStringLiteral(" (written back: ") + errorText(std::current_exception()) + QStringLiteral(")");
            }
        }
        result.content = fromBackup;
        result.problem = DataProblem{name, QStringLiteral("restored from the backup")};
    } else {
        log += QStringLiteral("; started from defaults");
        result.problem = DataProblem{
            name, movedAside ? QStringLiteral("started from defaults; the damaged file is kept as ") + keptAs
                             : QStringLiteral("started from defaults; the damaged file could not be moved aside")};
    }
    logFailure(m_loadContext, log);
    return result;
}

// The new content is checked before anything on disk changes. After that, good holds the current
// file's bytes only if they pass the same check; it stays empty for a missing or damaged file, and
// the steps below depend on that difference.
void DataFile::write(const QByteArray& content, Backup backup) const
{
    try {
        m_check(content);
    } catch (...) {
        throw StateError(QStringLiteral("%1 would not read back (%2)")
                             .arg(fileName(m_path), errorText(std::current_exception())));
    }
    const QFileInfo current(m_path);
    std::optional<QByteArray> good;
    if (current.exists() && current.isFile()) {
        QString reason;
        good = readChecked(m_path, m_check, reason);
        if (!good) {
            // Damaged since it was read: set aside, never written over.
            QString keptAs;
            // A failed move ends the write, because going on would replace the damaged bytes.
            // After a successful move the write continues as if there had been no file.
            try {
                keptAs = moveDamagedFileAside(m_path);
            } catch (const StateError& e) {
                throw StateError(QStringLiteral("%1 is damaged (%2) and could not be moved aside: %3")
                                     .arg(fileName(m_path), reason, e.message));
            }
            logFailure(m_loadContext, QStringLiteral("%1 could not be read (%2); the damaged file is kept as %3")
                                          .arg(fileName(m_path), reason, fileName(keptAs)));
        }
    }
    if (backup == Backup::takeNew) {
        // The backup first: should the file itself then fail, the backup
        // grants less than the file, never more. A refused write leaves the
        // backup as it was, so that no restore brings the refused change.
        std::optional<QByteArray> previousBackup;
        // Read before the backup is replaced, since the rollback below needs the old bytes.
        if (QFileInfo(backupPath()).isFile()) {
            try {
                previousBackup = readWholeFile(backupPath());
            } catch (...) {
            }
        }
        writeFileAtomically(backupPath(), content);
        // Tested only after the backup is written. With A in the file and an older B in the
        // backup, writing A must still replace B, although the file itself needs no change.
        if (good && *good == content)
            return;
        try {
            writeFileAtomically(m_path, content);
        } catch (...) {
            // The rollback has its own handler so that a failure in it is logged and the throw
            // below still reports why the file could not be written.
            try {
                if (previousBackup)
                    writeFileAtomically(backupPath(), *previousBackup);
                else
                    QFile::remove(backupPath());
            } catch (...) {
                logFailure(m_loadContext, QStringLiteral("%1 could not be put back: %2")
                                              .arg(fileName(backupPath()), errorText(std::current_exception())));
            }
            throw;
        }
        return;
    } else if (good) {
        // Must come before the backup write. With B in the file and A in the backup, writing B
        // again would otherwise make both B and lose A.
        if (*good == content)
            return;
        // Backup first, then the file: with A in the file, writing B puts A in the backup and then
        // B in the file. If this step throws, the file still holds A.
        writeFileAtomically(backupPath(), *good);
    }
    if (good && *good == content)
        return;
    // When good is empty there is nothing to keep, so an existing backup stays as it is and only
    // the file is written.
    writeFileAtomically(m_path, content);
}

void requireJsonObject(const QByteArray& content)
{
    if (!parseDocument(content).isObject())
        throw StateError(QStringLiteral("not a JSON object"));
}

void requireJsonObjectOrArray(const QByteArray& content)
{
    const QJsonDocument doc = parseDocument(content);
    if (!doc.isObject() && !doc.isArray())
        throw StateError(QStringLiteral("not a JSON object or list"));
}

QString moveDamagedFileAside(const QString& path)
{
    const QString base = path + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    // The stamp counts whole seconds, so a second move of the same file within one second gets
    // "-2" and a third "-3". Links are tested separately because exists() is false for a link
    // whose target is gone.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = base + QStringLiteral("-%1").arg(n);
    QFile file(path);
    // QFile::rename refuses a target that already exists, so an earlier damaged copy is not
    // replaced.
    if (!file.rename(target))
        throw StateError(QStringLiteral("Cannot move file, path = '%1' (%2)").arg(path, file.errorString()));
    return target;
}

QStringList removeStaleTemporaryFiles(const QString& folder, const QStringList& fileNames)
{
    QStringList removed;
    const QDir dir(folder);
    for (const QString& name : fileNames) {
        // The backup goes through the same atomic writer, so "a.json" can leave both "a.json.tmp"
        // and "a.json.bak.tmp".
        for (const QString& temporary : {temporaryFileFor(name), temporaryFileFor(name + QStringLiteral(".bak"))}) {
            const QFileInfo entry(dir.filePath(temporary));
            // A folder or a link of that name is not the writer's.
            if (!entry.isFile() || entry.isSymLink())
                continue;
            if (QFile::remove(entry.absoluteFilePath()))
                removed.append(temporary);
            else
                logFailure(QStringLiteral("temporary file cleanup"), entry.absoluteFilePath());
        }
    }
    return removed;
}

namespace {
// The generator, the name test and the cleanup share these three values. After a change to them,
// partial files left under the old pattern are no longer recognised.
const QString kDownloadPartPrefix = QStringLiteral(".melorun-download-");
const QString kDownloadPartSuffix = QStringLiteral(".part");
constexpr int kDownloadPartRandom = 8;
} // namespace

QString newDownloadPartName()
{
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString name = kDownloadPartPrefix;
    // sizeof counts the closing NUL, so the bound is 37 - 1 = 36 and the index runs from 0 to 35,
    // never reaching the NUL.
    for (int i = 0; i < kDownloadPartRandom; ++i)
        name += QLatin1Char(digits[QRandomGenerator::global()->bounded(int(sizeof digits) - 1)]);
    return name + kDownloadPartSuffix;
}

bool isDownloadPartName(const QString& name)
{
    // The exact length, 18 + 8 + 5 = 31, ensures that prefix and suffix cannot overlap and that
    // exactly eight characters remain between them.
    if (name.size() != kDownloadPartPrefix.size() + kDownloadPartRandom + kDownloadPartSuffix.size()
        || !name.startsWith(kDownloadPartPrefix) || !name.endsWith(kDownloadPartSuffix))
        return false;
    const QStringView random = QStringView(name).mid(kDownloadPartPrefix.size(), kDownloadPartRandom);
    return std::all_of(random.begin(), random.end(),
                       [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); });
}

QStringList removeStalePartialFiles(const QString& folder)
{
    QStringList removed;
    const QDir dir(folder);
    const QString pattern = kDownloadPartPrefix + QStringLiteral("*") + kDownloadPartSuffix;
    // Hidden is needed because the names begin with a dot. The wildcard only narrows the list;
    // isDownloadPartName decides.
    for (const QFileInfo& entry : dir.entryInfoList({pattern}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry.isSymLink() || !isDownloadPartName(entry.fileName()))
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            removed.append(entry.fileName());
        else
            logFailure(QStringLiteral("partial download cleanup"), entry.absoluteFilePath());
    }
    return removed;
}

} // namespace melorun
