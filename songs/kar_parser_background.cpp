// The KAR/MIDI parse on a background worker.
#include "songs/kar_parser.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

namespace melorun {

namespace {
// What the worker hands back: the parse, or the error it raised.
struct BackgroundParse {
    KarParseResult result;
    std::exception_ptr error;
};
} // namespace

QCoro::Task<KarParseResult> parseKarInBackground(QString path)
{
    // The worker gets its own copy of the path; exceptions are carried back by
    // hand because a QFuture only transports QException types.
    QFuture<BackgroundParse> future = QtConcurrent::run([path]() {
        BackgroundParse parse;
        try {
            parse.result = parseKarFile(path);
        } catch (...) {
            parse.error = std::current_exception();
        }
        return parse;
    });
    BackgroundParse parse = co_await future;
    if (parse.error)
        std::rethrow_exception(parse.error);
    co_return std::move(parse.result);
}

} // namespace melorun
