#pragma once

#include <QString>

namespace melorun {

// The application module, loaded by its absolute path. It stays loaded for
// the rest of the process: objects it made (widgets, statics) outlive the
// start, so it is never unloaded.
class ModuleLibrary {
public:
    ModuleLibrary() = default;
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    // False, with error(), when `absolutePath` is not absolute or does not load.
    bool load(const QString& absolutePath);
    bool isLoaded() const { return m_handle != nullptr; }
    // The address of an exported symbol, nullptr (with error()) when missing.
    void* symbol(const char* name);
    QString error() const { return m_error; }

private:
    void* m_handle = nullptr;
    QString m_error;
};

} // namespace melorun
