#pragma once

#include "host/engine_project.h"
#include "host/module_library.h"

#include <QString>

class QWidget;

namespace melorun {

// The application module running in the host's window.
class Engine {
public:
    // Loads the project's module from the program's folder, registers the
    // native plug-ins with `window` and runs the module's entry point. False,
    // with error(), when the module or one of its entry points is missing or
    // the entry point reports a failed start.
    bool start(const EngineProject& project, QWidget* window);
    QString error() const { return m_error; }

private:
    ModuleLibrary m_module;
    QString m_error;
};

} // namespace melorun
