/*
 * Sends log lines to one process-wide sink, or to standard output while none is set; failures are
 * formatted first and take the same way.
 */
#include "base/log.h"

#include <cstdio>

namespace melorun {

namespace {
std::function<void(const QString&)>& sink()
{
    // Built on first use, so logging works even during static initialisation.
    static std::function<void(const QString&)> s;
    return s;
}
} // namespace

void logLine(const QString& line)
{
    if (sink()) {
        sink()(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void logFailure(const QString& context, const QString& error)
{
    logLine(context + QStringLiteral(" failed: ") + error);
}

void setLogSink(std::function<void(const QString&)> s) { sink() = std::move(s); }

} // namespace melorun
