/*
 * Turns a caught exception into text for the operator: errorText rethrows it and matches it by
 * type, and toCommandError puts that text under a code.
 */
#include "base/errors.h"

namespace melorun {

QString errorText(std::exception_ptr error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const StateError& e) {
        return e.message;
    } catch (const CommandError& e) {
        // Without a message the code still shows, as in "CommandError(BUSY, )".
        return e.message.isEmpty() ? e.toString() : e.message;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

CommandError toCommandError(const QString& code, std::exception_ptr error)
{
    return CommandError(code, errorText(error));
}

} // namespace melorun
