// Admin commands: background videos and SoundFonts, local and from the server.
#include "core/kiosk_controller.h"

#include "base/errors.h"
#include "base/log.h"
#include "base/values.h"
#include "core/admin_files.h"
#include "platform/dialogs.h"
#include "songs/downloads.h"
#include "songs/kar_render.h"
#include "songs/playback_engine.h"
#include "songs/sound_fonts.h"

#include <QFile>
#include <QFileInfo>

namespace melorun {

namespace {
// Serves the console's commands for two asset folders, one of background videos and one of
// SoundFonts: listing, importing picked files, deleting, and fetching from the server. The lists
// and the imports share the same path tests, so a file that was imported also shows up in its
// list. Importing copies file by file in the background, and the controller may be gone by the
// time a copy ends, so the video import tests a QPointer before it broadcasts. Changes to the
// videos reset the chosen background, while deleting a SoundFont also has to keep the setting that
// names the chosen font in step with the folder.
const FileTypeGroup kVideoTypes{QStringLiteral("MP4 video"), {QStringLiteral("mp4")}};
const FileTypeGroup kSoundFontTypes{QStringLiteral("SoundFont"), {QStringLiteral("sf2")}};
// Why an imported SoundFont was skipped.
const QString kNotASoundFont = QStringLiteral("not a valid .sf2 file");
// Given both when the name is found taken before the copy and when the final rename fails.
const QString kNameTaken = QStringLiteral("a file of that name is already there");

} // namespace

// Reads the folder anew on each call, with the filter of the list command, so the answer agrees
// with the rows the console gets.
bool KioskController::hasBackgroundVideo() const
{
    return !assetRows(backgroundsFolder(), isBackgroundVideoPath).isEmpty();
}

QCoro::Task<QVariant> KioskController::cmdListBackgrounds(QVariantMap)
{
    co_return assetRows(backgroundsFolder(), isBackgroundVideoPath);
}

// Copies the picked videos one after another and returns how many were copied. Files that fail the
// tests are passed over without a report: three picked files, one of them already in the folder,
// give 2. An exception from a copy ends the loop but is held back until the players have been told
// of the files that did arrive.
QCoro::Task<QVariant> KioskController::cmdImportBackgrounds(QVariantMap)
{
    // A coroutine can outlive the controller while a dialog or a copy is pending; the QPointer
    // turns null when that happens.
    QPointer<KioskController> self(this);
    const QStringList chosen = co_await requireFileDialogs().openFiles(kVideoTypes);
    const QString folder = backgroundsFolder();
    qint64 copied = 0;
    // C++ allows no co_await inside a catch handler, so the exception is kept here and dealt with
    // after the handler.
    std::exception_ptr failure;
    try {
        for (const QString& path : chosen) {
            const QString name = safeAssetFileName(path);
            const QString target = folder + QLatin1Char('/') + name;
            // Only videos are copied: another file would lie in the folder
            // unseen, neither listed nor removable from the console.
            if (!isUsableFileName(name) || !isBackgroundVideoPath(name) || QFileInfo::exists(target))
                continue;
            co_await copyFileInBackground(path, target);
            ++copied;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return QVariant();
    // What was copied before a failure is offered to the players all the same.
    if (copied > 0 || !failure) {
        // Reached for an empty choice too; only a failure before the first finished copy leaves
        // out the reset and the broadcast.
        forgetChosenBackground();
        co_await broadcastState();
    }
    // Rethrown last, so the caller gets the error in place of the count, even when some files were
    // copied.
    if (failure)
        std::rethrow_exception(failure);
    co_return copied;
}

QCoro::Task<QVariant> KioskController::cmdDeleteBackground(QVariantMap args)
{
    // Only the last part of the given name is used, so a name with folders in front of it still
    // refers to an entry directly in the backgrounds folder.
    const QString name = lastPathPart(argString(args, QStringLiteral("name")));
    const bool existed = deleteFileInFolder(backgroundsFolder(), name);
    // Done whether or not a file was found. An exception from the deletion leaves the command
    // before this point, so neither the reset nor the broadcast takes place then.
    forgetChosenBackground();
    co_await broadcastState();
    co_return existed;
}

QCoro::Task<QVariant> KioskController::cmdListServerBackgrounds(QVariantMap)
{
    co_return co_await listServerAssets(QStringLiteral("karaoke/backgrounds"), QStringLiteral("backgrounds"),
                                        QStringLiteral("SERVER_BACKGROUNDS_FAILED"));
}

QCoro::Task<QVariant> KioskController::cmdDownloadBackground(QVariantMap args)
{
    co_return co_await downloadServerAsset(args, backgroundsFolder(), QStringLiteral(".mp4"),
                                           QStringLiteral("BACKGROUND_DOWNLOAD_FAILED"), false, true);
}

QCoro::Task<QVariant> KioskController::cmdListSoundFonts(QVariantMap)
{
    co_return assetRows(soundFontsFolder(), isSoundFontPath);
}

// A file has to pass the name and type tests, find its name free, and load in the synthesizer as a
// copy. Failing one of these puts it into skipped with a reason and the loop goes on, while an
// exception from the copy or the trial load ends the whole import. Five picked files with one
// taken name and one font that does not load give added 3 and rejected 2.
QCoro::Task<QVariant> KioskController::cmdImportSoundFonts(QVariantMap)
{
    const QStringList chosen = co_await requireFileDialogs().openFiles(kSoundFontTypes);
    const QString folder = soundFontsFolder();
    qint64 added = 0;
    QVariantList skipped;
    const auto skip = [&skipped](const QString& name, const QString& reason) {
        skipped.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("reason"), reason}});
    };
    for (const QString& path : chosen) {
        const QString name = safeAssetFileName(path);
        const QString target = folder + QLatin1Char('/') + name;
        // The picked file itself is examined here, so one that is no SoundFont is turned down
        // before anything is copied.
        if (!isUsableFileName(name) || !isSoundFontPath(name) || !isSoundFontFile(path)) {
            skip(name, kNotASoundFont);
            continue;
        }
        if (QFileInfo::exists(target)) {
            skip(name, kNameTaken);
            continue;
        }
        // The copy is checked under a name no listing shows; only a font the
        // synthesizer loads takes the SoundFont's name.
        const QString partial = target + QStringLiteral(".part");
        // Clears a partial copy that an interrupted import may have left under this name.
        QFile::remove(partial);
        QString problem;
        try {
            co_await copyFileInBackground(path, partial);
            problem = co_await soundFontLoadProblemInBackground(partial);
        } catch (...) {
            // An import that ends with an exception leaves no partial copy behind; fonts renamed
            // earlier in the loop stay.
            QFile::remove(partial);
            throw;
        }
        if (!problem.isEmpty()) {
            QFile::remove(partial);
            skip(name, kNotASoundFont);
            continue;
        }
        // QFile::rename does not overwrite. If another file took the name while the copy was being
        // checked, it returns false and that file is kept.
        if (!QFile::rename(partial, target)) {
            QFile::remove(partial);
            skip(name, kNameTaken);
            continue;
        }
        ++added;
    }
    // Each picked file is either added or skipped, so added and rejected together give the number
    // of files picked.
    co_return QVariantMap{{QStringLiteral("added"), added},
                          {QStringLiteral("rejected"), qint64(skipped.size())},
                          {QStringLiteral("skipped"), skipped}};
}

// Clears the setting, deletes the file, and puts the setting back if the deletion throws. The
// state is broadcast only when the chosen font was concerned, and a deletion error is rethrown
// after that.
QCoro::Task<QVariant> KioskController::cmdDeleteSoundFont(QVariantMap args)
{
    const QString name = lastPathPart(argString(args, QStringLiteral("name")));
    const QString folder = soundFontsFolder();
    const QFileInfo file(folder + QLatin1Char('/') + name);
    // The chosen font's file goes only once the setting no longer names it:
    // a setting left naming a file that is gone would outlive a restart.
    const bool chosen = isUsableFileName(name) && file.isFile() && !file.isSymLink() &&
                        getString(QStringLiteral("soundFont")) == name;
    if (chosen) {
        // The change is made in a copy, so m_settings is untouched until the commit. If the commit
        // throws, the command ends here with the file still in place.
        SettingsStore changed = m_settings;
        changed.set(QStringLiteral("soundFont"), QString());
        commitSettings(changed);
    }
    bool existed = false;
    std::exception_ptr failure;
    try {
        existed = deleteFileInFolder(folder, name);
    } catch (...) {
        failure = std::current_exception();
        // The file is still there: it stays the chosen font.
        if (chosen) {
            SettingsStore back = m_settings;
            back.set(QStringLiteral("soundFont"), name);
            try {
                commitSettings(back);
            } catch (...) {
                // A failed restore is only logged, so that the deletion's own error remains the
                // one the caller gets.
                logFailure(QStringLiteral("deleteSoundFont"), errorText(std::current_exception()));
            }
        }
    }
    if (chosen) {
        QPointer<KioskController> self(this);
        co_await broadcastState();
        if (!self)
            co_return QVariant();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return existed;
}

QCoro::Task<QVariant> KioskController::cmdListServerSoundFonts(QVariantMap)
{
    co_return co_await listServerAssets(QStringLiteral("karaoke/soundfonts"), QStringLiteral("soundfonts"),
                                        QStringLiteral("SERVER_FONTS_FAILED"));
}

QCoro::Task<QVariant> KioskController::cmdDownloadSoundFont(QVariantMap args)
{
    co_return co_await downloadServerAsset(args, soundFontsFolder(), QStringLiteral(".sf2"),
                                           QStringLiteral("FONT_DOWNLOAD_FAILED"), true, false);
}

} // namespace melorun
