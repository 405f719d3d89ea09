// File operations on Windows.
#include "platform/file_ops.h"

#include <windows.h>

namespace melorun {

// Folders count as well as files, and so does a link whose target is gone. A failed lookup of
// another kind, such as denied access, reads as "does not exist".
bool pathEntryExists(const QString& path)
{
    return ::GetFileAttributesW(reinterpret_cast<LPCWSTR>(path.utf16())) != INVALID_FILE_ATTRIBUTES;
}

bool renameWithoutReplacing(const QString& from, const QString& to, QString* reason)
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
    if (::MoveFileExW(reinterpret_cast<LPCWSTR>(from.utf16()), reinterpret_cast<LPCWSTR>(to.utf16()), 0))
        return true;
    if (reason)
        *reason = QStringLiteral("Windows error %1").arg(::GetLastError());
    return false;
}

// Replaces a file at the target. Without MOVEFILE_COPY_ALLOWED a move to another volume fails
// instead of turning into a copy.
bool renameReplacing(const QString& from, const QString& to, QString* reason)
{
    if (::MoveFileExW(reinterpret_cast<LPCWSTR>(from.utf16()), reinterpret_cast<LPCWSTR>(to.utf16()),
                      MOVEFILE_REPLACE_EXISTING))
        return true;
    if (reason)
        *reason = QStringLiteral("Windows error %1").arg(::GetLastError());
    return false;
}

} // namespace melorun
