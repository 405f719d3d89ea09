/*
 * Gathers the host's Win32 work: console, COM, command line, title bar theme, frame scaling and
 * module loading. Window and module handles pass in and out as void pointers. The title bar is
 * themed once the window exists and again when handleHostWindowMessage sees a theme or colour
 * change. The scaling hook is kept per thread, shared by the scope object that installs it and the
 * hook procedure that passes calls on. It must be defined before windows.h, which picks its
 * declarations by this value.
 */
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <dwmapi.h>
#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <optional>

#include "host/title_bar_theme.h"
#include "host/utf8_text.h"
#include "host/windows/win32_host.h"

// wideToUtf8 casts unit by unit; a wider wchar_t would lose bits there.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide text is UTF-16 here");

namespace melorun {

namespace {

// Puts `stream` on the console; when that fails, its descriptor follows
// standard output's.
void reopenOnConsole(FILE* stream, int descriptor)
{
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0)
        _dup2(_fileno(stdout), descriptor);
}

bool isConnected(FILE* stream)
{
    const int descriptor = _fileno(stream);
    // The runtime reports -1 for an invalid descriptor and -2 for a standard stream with no output
    // attached, as in a windowed program.
    return descriptor >= 0 && _get_osfhandle(descriptor) != -1 && _get_osfhandle(descriptor) != -2;
}

std::string wideToUtf8(const wchar_t* text)
{
    if (!text)
        return {};
    std::u16string units;
    for (std::size_t i = 0; i < kMaxConvertedUnits && text[i]; ++i)
        units.push_back(char16_t(text[i]));
    return toUtf8(std::u16string_view(units));
}

template <typename Function>
Function procedure(HMODULE module, const char* name)
{
    // Goes through a plain function pointer type, which compilers accept as a generic one without
    // a cast warning. A missing procedure stays null.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// One per thread, because the hook is installed for a single thread.
thread_local HHOOK t_dpiScalingHook = nullptr;

LRESULT CALLBACK beforeWindowProcedure(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HC_ACTION) {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
        // This hook runs before the window's own procedure, and WM_NCCREATE is the point at which
        // frame scaling has to be switched on. Windows with a parent or owner are passed over.
        if (call->message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(call->lParam);
            if (create && !create->hwndParent)
                enableNonClientDpiScaling(call->hwnd);
        }
    }
    return CallNextHookEx(t_dpiScalingHook, code, wparam, lparam);
}

} // namespace

void attachConsole()
{
    // Fails when the parent has no console, for example after a start from the desktop.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        // A windowed program's standard streams are not connected to the
        // console it attaches to; streams redirected by the parent stay.
        if (!isConnected(stdout))
            reopenOnConsole(stdout, 1);
        if (!isConnected(stderr))
            reopenOnConsole(stderr, 2);
        std::ios::sync_with_stdio(true);
        return;
    }
    if (IsDebuggerPresent())
        openDebugConsole();
}

void openDebugConsole()
{
    if (!AllocConsole())
        return;
    reopenOnConsole(stdout, 1);
    reopenOnConsole(stderr, 2);
    // The C++ streams follow the reopened C streams.
    std::ios::sync_with_stdio(true);
}

// SUCCEEDED also accepts S_FALSE, given when COM was already initialized on this thread; that
// result needs its own CoUninitialize too. After a failure, the destructor must not call it.
ComApartment::ComApartment() { m_initialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }

ComApartment::~ComApartment()
{
    if (m_initialized)
        CoUninitialize();
}

std::vector<std::string> commandLineArgumentsUtf8()
{
    int count = 0;
    // The array and its strings are one block, so the single LocalFree below releases them after
    // the copies are made.
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return {};
    std::vector<std::string> result;
    // Starts at 1 to leave out the program itself. An argument that cannot be converted stays in
    // the list as an empty string, so the others keep their positions.
    for (int i = 1; i < count; ++i)
        result.push_back(wideToUtf8(arguments[i]));
    LocalFree(arguments);
    return result;
}

void applyTitleBarTheme(void* window)
{
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    // The type flag makes a value that is not a DWORD fail like a missing one; themeValue then
    // stays empty and the title bar is left alone.
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightTheme, &size);
    std::optional<std::uint32_t> themeValue;
    if (status == ERROR_SUCCESS)
        themeValue = lightTheme;
    const std::optional<std::uint32_t> dark = darkTitleBarValue(themeValue);
    if (!dark)
        return;
    // The attribute is read as a BOOL through a pointer, so the number is converted first.
    const BOOL enabled = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(static_cast<HWND>(window), kImmersiveDarkModeAttribute, &enabled, sizeof(enabled));
}

void handleHostWindowMessage(void* window, const void* message)
{
    const auto* msg = static_cast<const MSG*>(message);
    if (!msg)
        return;
    // Switching the app theme is announced as a settings change of the
    // "ImmersiveColorSet"; accent colour changes come as their own message.
    const bool themeChanged = msg->message == WM_SETTINGCHANGE && msg->lParam
        && lstrcmpW(reinterpret_cast<const wchar_t*>(msg->lParam), L"ImmersiveColorSet") == 0;
    if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED || themeChanged)
        applyTitleBarTheme(window);
}

NonClientDpiScaling::NonClientDpiScaling()
{
    // An object made while another on this thread holds the hook installs nothing, so the messages
    // are not handled twice.
    if (!t_dpiScalingHook) {
        t_dpiScalingHook = SetWindowsHookExW(WH_CALLWNDPROC, beforeWindowProcedure, nullptr, GetCurrentThreadId());
        m_hook = t_dpiScalingHook;
    }
}

NonClientDpiScaling::~NonClientDpiScaling()
{
    // Only the object that installed the hook removes it; an inner one leaves it to the outer.
    if (m_hook) {
        UnhookWindowsHookEx(static_cast<HHOOK>(m_hook));
        t_dpiScalingHook = nullptr;
    }
}

void enableNonClientDpiScaling(void* window)
{
    // Looked up at run time, so a system without the function still starts the program, with the
    // frame unscaled. FreeLibrary balances the reference taken here.
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using EnableScaling = BOOL(WINAPI*)(HWND);
    if (const auto enable = procedure<EnableScaling>(user32, "EnableNonClientDpiScaling"))
        enable(static_cast<HWND>(window));
    FreeLibrary(user32);
}

void* loadModuleLibrary(const std::wstring& path, std::string* error)
{
    // With this flag, the module's own dependencies are searched for in its folder instead of the
    // program's. It calls for an absolute path, which ModuleLibrary::load checks beforehand.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module && error)
        *error = "the module did not load (system error " + std::to_string(GetLastError()) + ")";
    return module;
}

void* moduleLibrarySymbol(void* module, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

} // namespace melorun
