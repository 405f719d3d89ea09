#pragma once

#include <QString>
#include <cstdio>

namespace melorun {

// One line on standard output, flushed at once (the host's own lines, in the
// system's "<context> failed: <text>" shape).
inline void hostLogLine(const QString& line)
{
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

} // namespace melorun
