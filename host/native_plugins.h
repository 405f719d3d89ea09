#pragma once

#include "app/module_abi.h"

#include <QStringList>

class QWidget;

namespace melorun {

// The native plug-in kinds, in the order they are registered: file dialogs,
// serial port, media player libraries, media player video output, PDF
// printing, screen information, window management.
const QStringList& nativePluginKinds();

// Hands every kind to the module's registration function, in that order,
// with the host's window. Returns the kinds the module did not take.
QStringList registerNativePlugins(MelorunRegisterPluginFunction registerPlugin, QWidget* window);

} // namespace melorun
