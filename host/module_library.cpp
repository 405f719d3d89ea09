/*
 * Loads a shared library and looks up its exported symbols, with dlopen and dlsym or with the
 * Win32 helpers. load has to succeed before symbol can find anything. Failures leave their text in
 * m_error, and a later success does not clear it.
 */
#include "host/module_library.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include "host/windows/win32_host.h"
#else
#include <dlfcn.h>
#endif

namespace melorun {

bool ModuleLibrary::load(const QString& absolutePath)
{
    // A second call keeps the library already loaded and succeeds, whatever path it is given.
    if (m_handle)
        return true;
    if (!QDir::isAbsolutePath(absolutePath)) {
        m_error = QStringLiteral("module path is not absolute: ") + absolutePath;
        return false;
    }
    if (!QFileInfo(absolutePath).isFile()) {
        m_error = QStringLiteral("module not found: ") + absolutePath;
        return false;
    }
#ifdef Q_OS_WIN
    std::string error;
    m_handle = loadModuleLibrary(QDir::toNativeSeparators(absolutePath).toStdWString(), &error);
    if (!m_handle)
        m_error = QString::fromStdString(error);
#else
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the module's symbols out of the lookup for libraries loaded later.
    m_handle = dlopen(QFile::encodeName(absolutePath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        m_error = QString::fromLocal8Bit(dlerror());
#endif
    return m_handle != nullptr;
}

void* ModuleLibrary::symbol(const char* name)
{
    if (!m_handle) {
        m_error = QStringLiteral("module not loaded");
        return nullptr;
    }
#ifdef Q_OS_WIN
    void* address = moduleLibrarySymbol(m_handle, name);
#else
    dlerror();
    void* address = dlsym(m_handle, name);
#endif
    if (!address)
        m_error = QStringLiteral("entry point missing from the module: ") + QString::fromLatin1(name);
    return address;
}

} // namespace melorun
