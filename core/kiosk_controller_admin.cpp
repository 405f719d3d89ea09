// Admin commands: the operator console's command set, registered in the
// order the console's commands are listed; anything else is "NOT_AVAILABLE".
#include "core/kiosk_controller.h"

namespace melorun {

// Fills m_adminCommands, the table that maps a command name from the operator screen to the member
// coroutine that carries it out. Each entry is a small lambda that is not a coroutine itself: it
// starts the cmd method and hands back its task. Those methods take the argument map by value, so
// the coroutine keeps its own copy and can suspend after the caller's map is gone. The
// phone-remote commands are added through registerRemoteCommands into the same table. Names must
// be unique across both, because a QHash insert under an existing name silently replaces the
// earlier handler.
void KioskController::registerAdminCommands()
{
    // Console, settings and income.
    addAdminCommand(QStringLiteral("ready"), [this](const QVariantMap& a) { return cmdReady(a); });
    addAdminCommand(QStringLiteral("closeAdmin"), [this](const QVariantMap& a) { return cmdCloseAdmin(a); });
    addAdminCommand(QStringLiteral("getKarStyle"), [this](const QVariantMap& a) { return cmdGetKarStyle(a); });
    // Operator changes of stored settings have commitSettings for their write, which puts the new
    // map in force only once it is on disk; storeSettings is for the kiosk's own changes and keeps
    // the map in memory even when the write fails.
    addAdminCommand(QStringLiteral("saveSettings"), [this](const QVariantMap& a) { return cmdSaveSettings(a); });
    addAdminCommand(QStringLiteral("resetIncome"), [this](const QVariantMap& a) { return cmdResetIncome(a); });
    addAdminCommand(QStringLiteral("dismissDataProblems"), [this](const QVariantMap& a) { return cmdDismissDataProblems(a); });
    // Song library and its folders.
    addAdminCommand(QStringLiteral("refreshLocalSongs"), [this](const QVariantMap& a) { return cmdRefreshLocalSongs(a); });
    addAdminCommand(QStringLiteral("listLocalSongs"), [this](const QVariantMap& a) { return cmdListLocalSongs(a); });
    addAdminCommand(QStringLiteral("deleteLocalSongs"), [this](const QVariantMap& a) { return cmdDeleteLocalSongs(a); });
    addAdminCommand(QStringLiteral("fixSongFileNames"), [this](const QVariantMap& a) { return cmdFixSongFileNames(a); });
    // Shares its handler with addLibraryFolder. The handler receives only the arguments, not the
    // command name, so it cannot tell the two apart, and a change to it alters both commands.
    addAdminCommand(QStringLiteral("importLocalSongs"), [this](const QVariantMap& a) { return cmdAddLibraryFolder(a); });
    addAdminCommand(QStringLiteral("addLibraryFolder"), [this](const QVariantMap& a) { return cmdAddLibraryFolder(a); });
    addAdminCommand(QStringLiteral("getLibraryFolders"), [this](const QVariantMap& a) { return cmdGetLibraryFolders(a); });
    // An empty "libraryFolders" setting does not mean no library: libraryFolders() then falls back
    // to the default "songs" folder, so removing the last entry brings that folder into use.
    addAdminCommand(QStringLiteral("removeLibraryFolder"), [this](const QVariantMap& a) { return cmdRemoveLibraryFolder(a); });
    // Server songs and downloads.
    addAdminCommand(QStringLiteral("loadServerSongs"), [this](const QVariantMap& a) { return cmdLoadServerSongs(a); });
    // Has to be accepted while downloadSongs is still unfinished, which works because a download
    // is a coroutine that gives control back to the event loop whenever it waits.
    addAdminCommand(QStringLiteral("cancelDownload"), [this](const QVariantMap& a) { return cmdCancelDownload(a); });
    addAdminCommand(QStringLiteral("downloadSongs"), [this](const QVariantMap& a) { return cmdDownloadSongs(a); });
    // Song book documents.
    addAdminCommand(QStringLiteral("listSongbook"), [this](const QVariantMap& a) { return cmdListSongbook(a); });
    addAdminCommand(QStringLiteral("getSongbookHistory"), [this](const QVariantMap& a) { return cmdGetSongbookHistory(a); });
    // Storing a history is also what ends the unreadable state, in which reading it fails with
    // "HISTORY_UNREADABLE".
    addAdminCommand(QStringLiteral("setSongbookHistory"), [this](const QVariantMap& a) { return cmdSetSongbookHistory(a); });
    addAdminCommand(QStringLiteral("openPdfPreview"), [this](const QVariantMap& a) { return cmdOpenPdfPreview(a); });
    // The controller has a single m_pdfPreviewBytes, not one per request, so only one document can
    // be under preview at a time.
    addAdminCommand(QStringLiteral("renderPdfPage"), [this](const QVariantMap& a) { return cmdRenderPdfPage(a); });
    addAdminCommand(QStringLiteral("pickPdf"), [this](const QVariantMap& a) { return cmdPickPdf(a); });
    addAdminCommand(QStringLiteral("savePdf"), [this](const QVariantMap& a) { return cmdSavePdf(a); });
    addAdminCommand(QStringLiteral("printPdf"), [this](const QVariantMap& a) { return cmdPrintPdf(a); });
    // Background videos.
    addAdminCommand(QStringLiteral("listBackgrounds"), [this](const QVariantMap& a) { return cmdListBackgrounds(a); });
    addAdminCommand(QStringLiteral("importBackgrounds"), [this](const QVariantMap& a) { return cmdImportBackgrounds(a); });
    addAdminCommand(QStringLiteral("deleteBackground"), [this](const QVariantMap& a) { return cmdDeleteBackground(a); });
    addAdminCommand(QStringLiteral("listServerBackgrounds"), [this](const QVariantMap& a) { return cmdListServerBackgrounds(a); });
    addAdminCommand(QStringLiteral("downloadBackground"), [this](const QVariantMap& a) { return cmdDownloadBackground(a); });
    // Accepted and ignored.
    addAdminCommand(QStringLiteral("pickVideo"), [](const QVariantMap&) { return answerNothing(); });
    // Unlike pickVideo above, this name reaches a member handler along with its arguments.
    addAdminCommand(QStringLiteral("removeVideo"), [this](const QVariantMap& a) { return cmdRemoveVideo(a); });
    // Power and volume.
    addAdminCommand(QStringLiteral("powerAction"), [this](const QVariantMap& a) { return cmdPowerAction(a); });
    addAdminCommand(QStringLiteral("getVolume"), [this](const QVariantMap& a) { return cmdGetVolume(a); });
    addAdminCommand(QStringLiteral("setVolume"), [this](const QVariantMap& a) { return cmdSetVolume(a); });
    // SoundFonts.
    addAdminCommand(QStringLiteral("listSoundFonts"), [this](const QVariantMap& a) { return cmdListSoundFonts(a); });
    addAdminCommand(QStringLiteral("importSoundFonts"), [this](const QVariantMap& a) { return cmdImportSoundFonts(a); });
    addAdminCommand(QStringLiteral("deleteSoundFont"), [this](const QVariantMap& a) { return cmdDeleteSoundFont(a); });
    addAdminCommand(QStringLiteral("listServerSoundFonts"), [this](const QVariantMap& a) { return cmdListServerSoundFonts(a); });
    addAdminCommand(QStringLiteral("downloadSoundFont"), [this](const QVariantMap& a) { return cmdDownloadSoundFont(a); });
    // Phone remote pairing.
    registerRemoteCommands();
    // Permission checks.
    addAdminCommand(QStringLiteral("checkPermissions"), [this](const QVariantMap& a) { return cmdCheckPermissions(a); });
    addAdminCommand(QStringLiteral("requestPermission"), [this](const QVariantMap& a) { return cmdRequestPermission(a); });
    // Registered although it does nothing, so that the console gets an empty answer instead of
    // "NOT_AVAILABLE". The lambda captures nothing because answerNothing is static.
    addAdminCommand(QStringLiteral("requestBluetoothPermission"), [](const QVariantMap&) { return answerNothing(); });
    // Coin-box port.
    addAdminCommand(QStringLiteral("scanEspDevices"), [this](const QVariantMap& a) { return cmdScanEspDevices(a); });
    addAdminCommand(QStringLiteral("bindEspDevice"), [this](const QVariantMap& a) { return cmdBindEspDevice(a); });
    addAdminCommand(QStringLiteral("unbindEspDevice"), [this](const QVariantMap& a) { return cmdUnbindEspDevice(a); });
    // Update.
    addAdminCommand(QStringLiteral("checkForUpdate"), [this](const QVariantMap& a) { return cmdCheckForUpdate(a); });
    addAdminCommand(QStringLiteral("downloadAndInstallUpdate"), [this](const QVariantMap& a) { return cmdDownloadAndInstallUpdate(a); });
}

} // namespace melorun
