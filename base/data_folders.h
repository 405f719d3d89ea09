#pragma once

#include <QString>

namespace melorun {

// The application-data folder: settings.json, remote.json, local_numbers.json,
// songbook_history.json and the "voice" folder. APPDATA\Melorun where APPDATA
// is set; elsewhere $XDG_DATA_HOME/Melorun (default ~/.local/share/Melorun).
// Created with its parents on every call; throws StateError "Creation failed…".
QString appDataFolder();

// A named sub-folder of the documents folder: USERPROFILE\Documents\Melorun\<sub>
// where USERPROFILE is set; elsewhere the XDG documents folder + /Melorun/<sub>.
// Created with its parents on every call.
QString appDocumentsFolder(const QString& sub);

// The Windows rules as pure functions (the values of APPDATA / USERPROFILE,
// empty when unset).
QString windowsAppDataFolder(const QString& appData, const QString& tempFolder);
QString windowsDocumentsFolder(const QString& userProfile, const QString& appDataFolder, const QString& sub);

// A private per-user cache folder for what the system keeps between runs but
// may lose: "<user cache>/<name>", mode 0700.
QString privateCacheFolder(const QString& name);

} // namespace melorun
