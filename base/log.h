#pragma once

#include <QString>
#include <functional>

namespace melorun {

// One line on standard output, flushed at once. There is no log file.
void logLine(const QString& line);

// "<context> failed: <error>", the system's one shape of a failure line.
void logFailure(const QString& context, const QString& error);

// Replaces where log lines go (the headless tool wraps them as JSON).
// An empty function restores standard output.
void setLogSink(std::function<void(const QString&)> sink);

} // namespace melorun
