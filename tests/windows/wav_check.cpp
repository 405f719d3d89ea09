// Drives the WAV writer through what a render does to its output file:
// written and moved over an existing target, dropped before the move, and
// (on Windows) the process ending before the move. Built for Linux and for
// Windows from the same source; scripts/check-windows compares the two
// outputs byte for byte. Prints "ok" and exits 0, or says what went wrong.
#include "synth/wav_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#endif

using melorun::vaskel::WavFile;

namespace {

int g_failures = 0;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::printf("FAIL: %s\n", what);
        ++g_failures;
    }
}

std::vector<float> tone(double hz, int frames)
{
    std::vector<float> out(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const float v = float(0.5 * std::sin(2 * 3.14159265358979 * hz * i / 44100.0));
        out[2 * size_t(i)] = v;
        out[2 * size_t(i) + 1] = -v;
    }
    return out;
}

bool writeWav(const std::string& path, const std::vector<float>& frames, bool commit)
{
    WavFile wav;
    if (!wav.open(path, 44100))
        return false;
    // In pieces, as a render hands its windows over.
    const int64_t total = int64_t(frames.size() / 2);
    for (int64_t at = 0; at < total; at += 1000)
        if (!wav.write(frames.data() + 2 * at, std::min<int64_t>(1000, total - at)))
            return false;
    return commit ? wav.commit() : true;
}

std::string readAll(const std::string& path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

void writeText(const std::string& path, const char* text)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

std::vector<std::string> listFolder(const std::string& folder)
{
    std::vector<std::string> names;
#ifdef _WIN32
    WIN32_FIND_DATAA found;
    HANDLE h = ::FindFirstFileA((folder + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (std::strcmp(found.cFileName, ".") && std::strcmp(found.cFileName, ".."))
                names.push_back(found.cFileName);
        } while (::FindNextFileA(h, &found));
        ::FindClose(h);
    }
#else
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        ::closedir(d);
    }
#endif
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::printf("usage: wav_check FOLDER [--die]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string target = folder + "/song.wav";

    if (argc > 2 && std::string(argv[2]) == "--die") {
        // Ends the process in the middle of a render: nothing may stay behind.
        WavFile wav;
        const std::vector<float> frames = tone(330, 44100);
        if (!wav.open(folder + "/killed.wav", 44100) || !wav.write(frames.data(), 44100))
            return 3;
#ifdef _WIN32
        ::TerminateProcess(::GetCurrentProcess(), 9);
#endif
        return 4;
    }

    // A finished render replaces an older file of the same name.
    writeText(target, "an older render");
    check(writeWav(target, tone(440, 22050), true), "the render is written");
    const std::string song = readAll(target);
    check(song.size() == 44 + 22050 * 4, "the file holds the header and every frame");
    check(song.compare(0, 4, "RIFF") == 0 && song.compare(8, 8, "WAVEfmt ") == 0, "the file is a WAV");

    // A render dropped before the move leaves the target as it was.
    check(writeWav(target, tone(880, 5000), false), "the dropped render is written");
    check(readAll(target) == song, "a dropped render leaves the target untouched");

#ifdef _WIN32
    // A process ended before the move leaves no temporary file.
    char self[MAX_PATH];
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" \"" + folder + "\" --die";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    check(::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process),
          "the render process starts");
    ::WaitForSingleObject(process.hProcess, 30000);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    check(code == 9, "the render process ended in the middle");
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
#endif

    const std::vector<std::string> names = listFolder(folder);
    check(names.size() == 1 && names[0] == "song.wav", "only the finished file is in the folder");
    for (const std::string& name : names)
        std::printf("  %s\n", name.c_str());
    if (g_failures)
        return 1;
    std::printf("ok\n");
    return 0;
}
