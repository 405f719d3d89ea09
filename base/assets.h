#pragma once

#include <QString>

namespace melorun {

// The folder of the binary that holds this code: the application module
// (data/libapp.so) in the kiosk, the program itself in tools and tests.
QString moduleFolder();

// The application's asset folder (data/app_assets beside the program), where
// "assets/…" paths are looked up. Tests may point it elsewhere.
QString appAssetsFolder();
void setAppAssetsFolder(const QString& folder);

// The full path of an application asset such as "assets/voice/digit_0.wav".
QString appAssetPath(const QString& relative);

} // namespace melorun
