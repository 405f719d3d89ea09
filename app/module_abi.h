#pragma once

// The C interface between the host program and the application module
// (data/libapp.so beside the program). The host loads the module by its
// absolute path, hands it the native plug-ins one kind at a time, in its own
// order, and then runs the entry point.

#if defined(_WIN32)
#define MELORUN_MODULE_EXPORT __declspec(dllexport)
#else
#define MELORUN_MODULE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// What the host hands the module for one native plug-in.
struct MelorunPluginRegistrar {
    // One of the kinds below.
    const char* kind;
    // The host's top-level window (a QWidget), for the plug-ins that work on it.
    void* window;
};

// Registers the plug-in of registrar->kind into the module's platform
// services. 0 when registered, anything else when the kind is unknown.
typedef int (*MelorunRegisterPluginFunction)(const MelorunPluginRegistrar* registrar);

// The module's entry point, run once on the UI thread after the plug-ins are
// registered: builds the application and hands its root view to the window.
// The arguments are the program's command-line arguments in UTF-8 (without
// the program itself). 0 when the application started, anything else when the
// start failed.
typedef int (*MelorunEntryFunction)(int argc, const char* const* argv);

// Symbol names the host looks up.
#define MELORUN_REGISTER_PLUGIN_SYMBOL "melorun_register_plugin"
#define MELORUN_ENTRY_SYMBOL "melorun_main"

} // extern "C"

namespace melorun::pluginkind {
inline constexpr char fileDialogs[] = "file-dialogs";
inline constexpr char serialPort[] = "serial-port";
inline constexpr char mediaLibraries[] = "media-libraries";
inline constexpr char mediaVideoOutput[] = "media-video-output";
inline constexpr char pdfPrinting[] = "pdf-printing";
inline constexpr char screenInfo[] = "screen-info";
inline constexpr char windowManagement[] = "window-management";
} // namespace melorun::pluginkind
