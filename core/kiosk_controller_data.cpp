// Stored data: the data files checked at start, what killed writes and
// downloads left behind, the problems found (reported to the operator until
// dismissed) and the print history's reading.
#include "core/kiosk_controller.h"

#include "base/data_folders.h"
#include "base/detached.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/remote_pairing.h"
#include "songs/kar_render.h"
#include "songs/playback_engine.h"
#include "songs/song_library.h"

#include <QFileInfo>
#include <algorithm>

namespace melorun {

QStringList KioskController::dataFileNames()
{
    return {QStringLiteral("settings.json"), QStringLiteral("local_numbers.json"), QStringLiteral("remote.json"),
            QStringLiteral("songbook_history.json")};
}

void KioskController::checkDataFiles()
{
    // The pairing store is otherwise read on first use; a file that exists is
    // read now so that its damage is reported with the others. A missing one
    // is left for first use, which makes the pairing code.
    try {
        if (QFileInfo::exists(RemotePairingStore::remoteFile()))
            noteDataProblem(remotePairings().loadProblem());
    } catch (...) {
        logFailure(QStringLiteral("remote pairing load"), errorText(std::current_exception()));
    }
    try {
        readSongbookHistory();
    } catch (...) {
        // Unreadable: recorded, and answered to the Song Book screen when it asks.
    }
}

void KioskController::removeStalePartialDownloads()
{
    // No download runs yet: a partial file of one is what a killed run left.
    try {
        QStringList folders{appDocumentsFolder(QStringLiteral("songs")), downloadFolder(), backgroundsFolder(),
                            soundFontsFolder()};
        folders.removeDuplicates();
        for (const QString& folder : folders) {
            for (const QString& name : removeStalePartialFiles(folder))
                logLine(QStringLiteral("removed the partial download ") + folder + QLatin1Char('/') + name);
        }
    } catch (...) {
        logFailure(QStringLiteral("partial download cleanup"), errorText(std::current_exception()));
    }
}

void KioskController::noteDataProblem(const std::optional<DataProblem>& problem)
{
    if (!problem)
        return;
    // The same problem met again (each coin while the disk is full, each
    // read of a damaged file) is listed once, with its latest text.
    const auto same = std::find_if(m_dataProblems.begin(), m_dataProblems.end(), [&](const DataProblem& p) {
        return p.file == problem->file && p.kind == problem->kind;
    });
    if (same != m_dataProblems.end()) {
        if (same->action == problem->action)
            return;
        same->action = problem->action;
    } else {
        m_dataProblems.append(*problem);
    }
    // Met after start (the print history read on demand, a write the disk
    // did not take): the console learns at once.
    if (m_started)
        detached(broadcastState(), QStringLiteral("broadcast"));
}

void KioskController::noteSaveProblem(const QString& file, const QString& what, const QString& reason)
{
    noteDataProblem(DataProblem{file, what + QStringLiteral(" could not be saved: ") + reason, what});
}

QByteArray KioskController::readSongbookHistory()
{
    static const QString unreadable = QStringLiteral("The print history could not be read.");
    if (m_historyUnreadable)
        throw CommandError(QStringLiteral("HISTORY_UNREADABLE"), unreadable);
    const DataFileLoad loaded =
        DataFile(songbookHistoryFile(), requireJsonObjectOrArray, QStringLiteral("print history load")).load();
    noteDataProblem(loaded.problem);
    if (loaded.content)
        return *loaded.content;
    if (loaded.problem) {
        // Nothing of it may be taken for an empty history until one is stored again.
        m_historyUnreadable = true;
        throw CommandError(QStringLiteral("HISTORY_UNREADABLE"), unreadable);
    }
    return QByteArrayLiteral("[]");
}

QCoro::Task<QVariant> KioskController::cmdDismissDataProblems(QVariantMap)
{
    m_dataProblems.clear();
    QPointer<KioskController> self(this);
    co_await broadcastState();
    if (!self)
        co_return QVariant();
    co_return adminStateMap();
}

} // namespace melorun
