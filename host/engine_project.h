#pragma once

#include <QString>
#include <string>
#include <vector>

namespace melorun {

// What the application is started with. Paths are relative to the program's
// own folder, never to the working directory.
struct EngineProject {
    // The application's asset folder.
    QString assetsPath;
    // The application module.
    QString modulePath;
    // The module's entry point; empty for its default one.
    QString entryPoint;
    // Handed to the entry point in UTF-8 (the application does not use them).
    std::vector<std::string> entryPointArguments;

    void setEntryPointArguments(std::vector<std::string> arguments) { entryPointArguments = std::move(arguments); }
};

// The project of the data folder `dataFolder` beside the program: the asset
// folder "app_assets" and the module "libapp.so" ("app.dll" on Windows) in it.
EngineProject makeEngineProject(const QString& dataFolder);

// `relative` resolved against the folder holding the running program.
QString programRelativePath(const QString& relative);

// The program's arguments without the program itself, each converted to
// UTF-8 by toUtf8; one that is not valid text becomes "".
std::vector<std::string> commandLineArgumentsUtf8(int argc, const char* const* argv);

} // namespace melorun
