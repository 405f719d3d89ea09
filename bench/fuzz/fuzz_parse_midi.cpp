// libFuzzer target for the KAR/MIDI parser (built by bench/fuzz-parser.sh).
// Any input may be refused with a StateError; anything else that escapes, a
// sanitizer report, or a broken property of the result is a finding.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/errors.h"
#include "songs/kar_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    melorun::KarParseResult parse;
    try {
        parse = melorun::parseMidiBytes(bytes);
    } catch (const melorun::StateError&) {
        return 0;
    }
    // The renderer relies on these.
    if (parse.times.size() != parse.events.size())
        std::abort();
    for (qsizetype i = 0; i < parse.times.size(); ++i) {
        if (parse.times[i] < 0 || (i > 0 && parse.times[i] < parse.times[i - 1]))
            std::abort();
        const qint32 event = parse.events[i];
        if ((event & 0xFF) < 0x80 || (event & 0xFF) == 0xFF || (event & 0xFF) == 0xF0 || (event & 0xFF) == 0xF7
            || (event & ~0x007F7FFF) != 0)
            std::abort();
    }
    for (const melorun::KarLyricLine& line : parse.lines) {
        if (line.isEmpty())
            std::abort();
        for (const auto& [ms, text] : line)
            if (ms < 0 || text.isEmpty() || text.contains(QChar(0)) || text.contains(u'\n') || text.contains(u'\r')
                || text.contains(u'/') || text.contains(u'\\'))
                std::abort();
    }
    return 0;
}
