/*
 * Brings up the application module in the host's window in a fixed order: load, look up both
 * exported functions, register the plug-ins, call the entry point. A failed load, lookup or entry
 * call stores its message and ends the start, while a refused plug-in is just logged.
 */
#include "host/engine.h"

#include "host/host_log.h"
#include "host/native_plugins.h"

namespace melorun {

bool Engine::start(const EngineProject& project, QWidget* window)
{
    if (!m_module.load(programRelativePath(project.modulePath))) {
        m_error = m_module.error();
        return false;
    }
    const QByteArray entryName =
        project.entryPoint.isEmpty() ? QByteArray(MELORUN_ENTRY_SYMBOL) : project.entryPoint.toLatin1();
    auto entry = reinterpret_cast<MelorunEntryFunction>(m_module.symbol(entryName.constData()));
    auto registerPlugin =
        reinterpret_cast<MelorunRegisterPluginFunction>(m_module.symbol(MELORUN_REGISTER_PLUGIN_SYMBOL));
    if (!entry || !registerPlugin) {
        m_error = m_module.error();
        return false;
    }

    for (const QString& kind : registerNativePlugins(registerPlugin, window))
        hostLogLine(QStringLiteral("plug-in registration failed: ") + kind);

    // These pointers borrow the strings in project, which must stay unchanged during the call.
    std::vector<const char*> argv;
    for (const std::string& argument : project.entryPointArguments)
        argv.push_back(argument.c_str());
    // The closing null is not counted: two arguments give a count of 2 and three pointers.
    argv.push_back(nullptr);
    if (entry(int(project.entryPointArguments.size()), argv.data()) != 0) {
        m_error = QStringLiteral("the application did not start");
        return false;
    }
    return true;
}

} // namespace melorun
