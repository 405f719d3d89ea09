#pragma once

// The Windows file layer under WavFile: a private temporary file beside the
// target that nobody else may write while it is written (the song's player
// may read it as it grows) and that the system deletes if the process ends
// before it is finished, then an atomic move
// over the target. Paths are UTF-8, as the library's callers give them.

#include <cstdio>
#include <string>

namespace melorun::vaskel::windows_files {

// Creates "<finalPath>.part-<pid>-<random>" for writing, shared for reading
// only, marked to be deleted when closed; its path in `tempPath`. nullptr when it cannot.
FILE* openPrivateTemp(const std::string& finalPath, std::string* tempPath);
// Flushes the written data to the disk and keeps the file when it is closed.
bool keepOnClose(FILE* file);
// Moves the closed temporary file over the target in one step, written through.
bool replaceTarget(const std::string& tempPath, const std::string& finalPath);
// Removes a temporary file; a missing one is no error.
void removeFile(const std::string& path);

} // namespace melorun::vaskel::windows_files
