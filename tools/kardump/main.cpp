// kardump: prints the parse of a KAR/MIDI file as one JSON object. A developer
// and test tool, not part of the kiosk.
//
//   kardump FILE
//   stdout: {"times":[...],"events":[...],"lines":[[[ms,"text"],...],...],"titles":[...]}, exit 0
//       or: {"error":"<message>"}, exit 1
#include <QString>
#include <QVariant>
#include <cstdio>

#include "base/errors.h"
#include "base/json.h"
#include "songs/kar_parser.h"

namespace {

// Widens each value to 64 bits and keeps the order; an empty list stays an empty array.
QVariantList numbers(const QList<qint32>& values)
{
    QVariantList list;
    list.reserve(values.size());
    for (qint32 v : values)
        list.append(qint64(v));
    return list;
}

QByteArray parseAsJson(const melorun::KarParseResult& parse)
{
    QVariantList lines;
    for (const melorun::KarLyricLine& line : parse.lines) {
        QVariantList syllables;
        // The explicit QVariant keeps the nesting: appending a bare QVariantList would add its
        // elements one by one. Syllables at 0 and 500 ms become [[0,"La"],[500,"la"]], not a flat
        // list of four.
        for (const auto& [ms, text] : line)
            syllables.append(QVariant(QVariantList{qint64(ms), text}));
        lines.append(QVariant(syllables));
    }
    QVariantList titles;
    for (const QString& title : parse.titles)
        titles.append(title);
    return melorun::compactJsonObject({
        {QStringLiteral("times"), numbers(parse.times)},
        {QStringLiteral("events"), numbers(parse.events)},
        {QStringLiteral("lines"), lines},
        {QStringLiteral("titles"), titles},
    });
}

void printLine(const QByteArray& text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // A wrong call is also answered with an error object and exit code 1, so a caller has one
    // format to read.
    if (argc != 2) {
        printLine(melorun::compactJsonObject({{QStringLiteral("error"), QStringLiteral("Usage: kardump FILE")}}));
        return 1;
    }
    // Parsing and conversion finish before anything is printed, so a failure in them leaves only
    // the error object on stdout.
    try {
        printLine(parseAsJson(melorun::parseKarFile(QString::fromLocal8Bit(argv[1]))));
        return 0;
    } catch (...) {
        printLine(melorun::compactJsonObject(
            {{QStringLiteral("error"), melorun::errorText(std::current_exception())}}));
        return 1;
    }
}
