/*
 * Carries a temporary file from creation to its move over the target, with deletion as the default
 * outcome. The file is born marked for deletion on close, so closing it early is enough to be rid
 * of it. To keep it, the caller runs keepOnClose on the open stream, closes the stream, and then
 * calls replaceTarget. Paths are converted from UTF-8 at each step, and an empty wide path stands
 * for one that cannot be used.
 */
#include "synth/windows/wav_file_windows.h"

#include <cstdint>
#include <fcntl.h>
#include <io.h>
#include <random>

#include <windows.h>

namespace melorun::vaskel::windows_files {

namespace {

// Asks for the length first, then converts into a buffer of that size. Malformed UTF-8 gives an
// empty string instead of a path with replaced characters, which could name another file.
std::wstring widePath(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring out(size_t(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), out.data(), size);
    return out;
}

bool setDeleteOnClose(HANDLE handle, bool remove)
{
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = remove ? TRUE : FALSE;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info) != 0;
}

} // namespace

FILE* openPrivateTemp(const std::string& finalPath, std::string* tempPath)
{
    if (finalPath.empty() || widePath(finalPath).empty())
        return nullptr;
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".part-%lu-%08x", static_cast<unsigned long>(::GetCurrentProcessId()),
                      unsigned(random()));
        const std::string temp = finalPath + suffix;
        const std::wstring wide = widePath(temp);
        // Nobody else may write it; the song's player may read it as it grows.
        HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            // CREATE_NEW refuses a name already taken, so a clash leads to another random suffix,
            // up to 16 tries; other errors end the search at once.
            if (::GetLastError() == ERROR_FILE_EXISTS)
                continue;
            return nullptr;
        }
        // A process that ends before the move leaves nothing behind.
        if (!setDeleteOnClose(handle, true)) {
            ::CloseHandle(handle);
            ::DeleteFileW(wide.c_str());
            return nullptr;
        }
        // From here the descriptor owns the handle, and after _fdopen the stream owns the
        // descriptor. Each failure path therefore closes just the outermost owner, and the
        // deletion mark removes the file.
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
        if (fd < 0) {
            ::CloseHandle(handle);
            return nullptr;
        }
        FILE* file = ::_fdopen(fd, "wb");
        if (!file) {
            ::_close(fd);
            return nullptr;
        }
        *tempPath = temp;
        return file;
    }
    return nullptr;
}

bool keepOnClose(FILE* file)
{
    if (!file || std::fflush(file) != 0)
        return false;
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // The data reaches the disk before the mark is cleared; if the flush fails, the mark stays and
    // closing still deletes the file.
    return ::FlushFileBuffers(handle) && setDeleteOnClose(handle, false);
}

bool replaceTarget(const std::string& tempPath, const std::string& finalPath)
{
    const std::wstring from = widePath(tempPath);
    const std::wstring to = widePath(finalPath);
    if (from.empty() || to.empty())
        return false;
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void removeFile(const std::string& path)
{
    const std::wstring wide = widePath(path);
    if (!wide.empty())
        ::DeleteFileW(wide.c_str());
}

} // namespace melorun::vaskel::windows_files
