#pragma once

#include <QString>

namespace melorun {

// The folder of the binary that holds this code: the application module
// (data/libapp.so) in the kiosk, the program itself in tools and tests.
QString moduleFolder();

// The folder of the application's assets ("fonts", "images", "voice"): the
// folder "app_assets/assets" beside the module that holds this code, else in
// the folder "data" beside the program. Empty when neither exists.
QString appAssetsFolder();

// Puts another folder in place of the one found (tests use the source tree's
// assets); an empty path goes back to the search.
void setAppAssetsFolder(const QString& path);

// The file of an application asset named as the application names it,
// "assets/voice/digit_0.wav" for example.
QString appAssetPath(const QString& name);

} // namespace melorun
