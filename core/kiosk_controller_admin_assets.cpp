// Admin commands: background videos and SoundFonts, local and from the server.
#include "core/kiosk_controller.h"

#include "base/errors.h"
#include "base/values.h"
#include "core/admin_files.h"
#include "platform/dialogs.h"
#include "songs/downloads.h"
#include "songs/kar_render.h"

#include <QFileInfo>

namespace melorun {

namespace {
const FileTypeGroup kVideoTypes{QStringLiteral("MP4 video"), {QStringLiteral("mp4")}};
const FileTypeGroup kSoundFontTypes{QStringLiteral("SoundFont"), {QStringLiteral("sf2")}};

} // namespace

bool KioskController::hasBackgroundVideo() const
{
    return !assetRows(backgroundsFolder(), isBackgroundVideoPath).isEmpty();
}

QCoro::Task<QVariant> KioskController::cmdListBackgrounds(QVariantMap)
{
    co_return assetRows(backgroundsFolder(), isBackgroundVideoPath);
}

QCoro::Task<QVariant> KioskController::cmdImportBackgrounds(QVariantMap)
{
    QPointer<KioskController> self(this);
    const QStringList chosen = co_await requireFileDialogs().openFiles(kVideoTypes);
    const QString folder = backgroundsFolder();
    qint64 copied = 0;
    std::exception_ptr failure;
    try {
        for (const QString& path : chosen) {
            const QString name = safeAssetFileName(path);
            const QString target = folder + QLatin1Char('/') + name;
            if (!isUsableFileName(name) || QFileInfo::exists(target))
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
        forgetChosenBackground();
        co_await broadcastState();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return copied;
}

QCoro::Task<QVariant> KioskController::cmdDeleteBackground(QVariantMap args)
{
    const QString name = lastPathPart(argString(args, QStringLiteral("name")));
    const bool existed = deleteFileInFolder(backgroundsFolder(), name);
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

QCoro::Task<QVariant> KioskController::cmdImportSoundFonts(QVariantMap)
{
    const QStringList chosen = co_await requireFileDialogs().openFiles(kSoundFontTypes);
    const QString folder = soundFontsFolder();
    qint64 added = 0;
    qint64 rejected = 0;
    for (const QString& path : chosen) {
        const QString name = safeAssetFileName(path);
        const QString target = folder + QLatin1Char('/') + name;
        if (!isUsableFileName(name) || !isSoundFontFile(path) || QFileInfo::exists(target)) {
            ++rejected;
            continue;
        }
        co_await copyFileInBackground(path, target);
        ++added;
    }
    co_return QVariantMap{{QStringLiteral("added"), added}, {QStringLiteral("rejected"), rejected}};
}

QCoro::Task<QVariant> KioskController::cmdDeleteSoundFont(QVariantMap args)
{
    const QString name = lastPathPart(argString(args, QStringLiteral("name")));
    const bool existed = deleteFileInFolder(soundFontsFolder(), name);
    if (existed && getString(QStringLiteral("soundFont")) == name) {
        m_settings.set(QStringLiteral("soundFont"), QString());
        saveSettingsOrFail();
        co_await broadcastState();
    }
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
