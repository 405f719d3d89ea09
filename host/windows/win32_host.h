#pragma once

// The Windows-only parts of the host program: console, COM apartment,
// command line, title-bar theme, non-client DPI scaling and loading the
// application module. Windows types stay out of this header (window and
// module handles pass as void*), so toolkit code can include it.

#include <string>
#include <vector>

namespace melorun {

// Output goes to the console of the process that started the program. A
// program started without one gets a new console only under a debugger.
void attachConsole();

// Opens a new console and puts standard output and standard error on it.
void openDebugConsole();

// COM initialised for the calling thread as a single-threaded apartment,
// for the lifetime of this object.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool m_initialized = false;
};

// The process's command-line arguments, split by the system's rules, without
// the program itself; each converted by toUtf8. Empty when the command line
// cannot be split.
std::vector<std::string> commandLineArgumentsUtf8();

// A dark title bar when the user's apps use the dark theme, a light one
// otherwise; left as it is when the theme setting cannot be read.
void applyTitleBarTheme(void* window);

// Call with each native message (a MSG) of the host window: follows theme
// changes.
void handleHostWindowMessage(void* window, const void* message);

// While an object lives, top-level windows created on this thread get
// non-client DPI scaling, where the system offers it.
class NonClientDpiScaling {
public:
    NonClientDpiScaling();
    ~NonClientDpiScaling();
    NonClientDpiScaling(const NonClientDpiScaling&) = delete;
    NonClientDpiScaling& operator=(const NonClientDpiScaling&) = delete;

private:
    void* m_hook = nullptr;
};

// Asks the system for non-client DPI scaling of `window` (looked up at run
// time; skipped where the system lacks it).
void enableNonClientDpiScaling(void* window);

// The module at the absolute `path`; nullptr, with *error, when it does not load.
void* loadModuleLibrary(const std::wstring& path, std::string* error);
// An exported symbol of a loaded module, or nullptr.
void* moduleLibrarySymbol(void* module, const char* name);

} // namespace melorun
