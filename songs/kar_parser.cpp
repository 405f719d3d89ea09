// Reader of KAR and Standard MIDI Files.
//
// Song files come from strangers, so every length is checked against the
// data, positions are 64-bit, variable-length quantities saturate instead of
// overflowing, and times beyond the 32-bit range saturate.
#include "songs/kar_parser.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/errors.h"

namespace melorun {

namespace {

// Ceiling of a variable-length quantity. Far beyond any tick count or length a
// real file holds, and low enough that a position plus it cannot overflow.
constexpr qint64 kVlqCeiling = qint64(1) << 56;

// Tempo until the first tempo event: 120 quarter notes per minute.
constexpr qint64 kDefaultTempo = 500000;

quint32 readBe32(const uchar* p)
{
    // The caller must have checked that four bytes are there. Each byte is widened before the
    // shift, since a byte of 0x80 or more shifted by 24 would not fit a signed int.
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

quint16 readBe16(const uchar* p)
{
    return quint16(p[0] << 8 | p[1]);
}

// A variable-length quantity read from pos, no further than end. Stops after the
// first byte whose high bit is clear; saturates at kVlqCeiling.
qint64 readVlq(const uchar* data, qint64& pos, qint64 end)
{
    // Each byte adds seven bits, highest first: 0x81 0x48 gives 1, then 1 * 128 + 72 = 200.
    qint64 value = 0;
    while (pos < end) {
        const uchar byte = data[pos++];
        // A value below the ceiling times 128 plus 127 still fits in 64 bits. At the ceiling the
        // value stays put, but the bytes are still consumed so that pos ends up behind the
        // quantity.
        if (value < kVlqCeiling)
            value = std::min(value * 128 + (byte & 0x7F), kVlqCeiling);
        if (!(byte & 0x80))
            break;
    }
    return value;
}

qint64 addSaturating(qint64 a, qint64 b)
{
    // Both callers' values are non-negative, so an overflow can only go upwards. The ticks of a
    // track therefore never decrease.
    qint64 sum;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<qint64>::max() : sum;
}

// ticks × tempo, exact as long as the product fits in 64 bits.
double ticksTimesTempo(qint64 ticks, qint64 tempo)
{
    qint64 product;
    if (!__builtin_mul_overflow(ticks, tempo, &product))
        return double(product);
    // Converting each factor first avoids the overflow at the price of some low digits.
    return double(ticks) * double(tempo);
}

// Nearest whole millisecond, halves away from zero, saturated to 32 bits.
qint32 roundToMs(double ms)
{
    const double rounded = std::round(ms);
    // Written as a negated "less than" so that NaN also ends up at the maximum instead of reaching
    // the cast.
    if (!(rounded < 2147483647.0))
        return std::numeric_limits<qint32>::max();
    if (rounded < -2147483648.0)
        return std::numeric_limits<qint32>::min();
    return qint32(rounded);
}

// Appends the kept events of one track, read from [pos, end).
void readTrack(const uchar* data, qint64 pos, qint64 end, std::vector<MidiEvent>& out, qint64& seq)
{
    // The tick starts at 0 for each track, while seq runs on across tracks. Every pass reads a
    // delta and a status, then moves pos behind the event's data. A stated length may carry pos
    // past end; the check after the next delta then ends the track.
    qint64 tick = 0;
    int runningStatus = 0;
    while (true) {
        const qint64 delta = readVlq(data, pos, end);
        if (pos >= end)
            return;
        tick = addSaturating(tick, delta);

        int status;
        // A byte with a clear high bit is the first data byte of an event that reuses the last
        // channel status. It is not consumed here, so that the channel branch can read it as
        // data1.
        if (data[pos] & 0x80) {
            status = data[pos++];
            // Meta and system exclusive events leave the running status alone, so channel events
            // after them can still omit theirs.
            if (status < 0xF0)
                runningStatus = status;
        } else {
            // Data before any status cannot be interpreted. The track ends here, and the events
            // already kept stay.
            if (runningStatus == 0)
                return;
            status = runningStatus;
        }

        if (status == 0xFF) {
            if (pos >= end)
                return;
            const int type = data[pos++];
            const qint64 length = readVlq(data, pos, end);
            const qint64 dataStart = pos;
            // The stated length may reach past the track, so only the bytes really present are
            // copied. pos still moves by the full length.
            const qint64 available = std::min(length, end - dataStart);
            pos = dataStart + length;
            // A tempo event that states fewer than three bytes is skipped; one that states enough
            // but is cut off by the end of the track is an error.
            if (type == 0x51 && length >= 3) {
                if (available < 3)
                    throw StateError(QStringLiteral("Truncated tempo event in MIDI file."));
                // Three bytes, highest first: 0x07 0xA1 0x20 is 500000 microseconds per quarter
                // note, the same as the default.
                const qint32 tempo = qint32(data[dataStart]) << 16 | qint32(data[dataStart + 1]) << 8
                    | qint32(data[dataStart + 2]);
                // A tempo of 0 would give all following ticks no duration, so it is dropped and
                // the previous tempo goes on.
                if (tempo != 0) {
                    MidiEvent event;
                    event.tick = tick;
                    event.seq = seq++;
                    event.kind = MidiEventKind::Tempo;
                    event.value = tempo;
                    out.push_back(std::move(event));
                }
            } else if (type == 0x05 || type == 0x01) {
                MidiEvent event;
                event.tick = tick;
                event.seq = seq++;
                event.kind = type == 0x05 ? MidiEventKind::Lyric : MidiEventKind::Text;
                event.meta = QByteArray(reinterpret_cast<const char*>(data + dataStart), available);
                out.push_back(std::move(event));
            }
        } else if (status == 0xF0 || status == 0xF7) {
            const qint64 length = readVlq(data, pos, end);
            pos += length;
        } else {
            const int high = status & 0xF0;
            // Program change and channel pressure carry one data byte. Reading two would swallow
            // the next delta and shift everything after it.
            const bool oneDataByte = high == 0xC0 || high == 0xD0;
            MidiEvent event;
            event.tick = tick;
            event.seq = seq++;
            event.kind = MidiEventKind::Channel;
            event.value = status;
            // A data byte missing at the end of the track counts as 0, and the event is kept.
            event.data1 = pos < end ? data[pos] & 0x7F : 0;
            ++pos;
            if (!oneDataByte) {
                event.data2 = pos < end ? data[pos] & 0x7F : 0;
                ++pos;
            }
            out.push_back(std::move(event));
        }
    }
}

bool isLineMark(QChar c)
{
    return c == u'/' || c == u'\\' || c == u'\r' || c == u'\n';
}

QString latin1Text(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

} // namespace

bool compareMidiEvents(const MidiEvent& a, const MidiEvent& b)
{
    if (a.tick != b.tick)
        return a.tick < b.tick;
    // seq differs for every kept event, so the order is total and std::sort need not be stable. On
    // equal ticks the earlier track comes first.
    return a.seq < b.seq;
}

void flushKarLyricLine(QList<KarLyricLine>& lines, KarLyricLine& current, qint64& count)
{
    const bool hasText = std::any_of(current.cbegin(), current.cend(),
        [](const KarLyricSyllable& s) { return !s.second.trimmed().isEmpty(); });
    if (hasText)
        lines.append(current);
    current.clear();
    count = 0;
}

QList<KarLyricLine> buildKarLyricLines(const QList<KarLyricSyllable>& texts)
{
    // Pieces collect in current until a line mark, a pause or the length closes it. For example
    // "/Hel", "lo", "/world" gives the lines "Hello" and "world".
    QList<KarLyricLine> lines;
    KarLyricLine current;
    qint64 count = 0;
    for (const auto& [ms, raw] : texts) {
        QString text = raw;
        text.remove(QChar(0));
        // Header texts of a KAR file ("@T", "@K", ...).
        if (text.startsWith(u'@'))
            continue;

        qsizetype first = 0;
        while (first < text.size() && isLineMark(text.at(first)))
            ++first;
        // A piece made only of marks is used up by the first loop, so it counts as a break before,
        // closes the line and adds no syllable.
        qsizetype last = text.size();
        while (last > first && isLineMark(text.at(last - 1)))
            --last;
        const bool breakBefore = first > 0;
        const bool breakAfter = last < text.size();

        QString cleaned = text.mid(first, last - first);
        cleaned.remove(u'\r');
        cleaned.remove(u'\n');
        // Marks left inside a piece do not break the line: "a/b" becomes "a b".
        cleaned.replace(u'/', u' ');
        cleaned.replace(u'\\', u' ');

        // The pause is measured between the starts of two syllables: after one at 10000 ms, a
        // piece at 12500 stays on the line and one at 12501 opens a new one.
        const bool gapBreak = !current.isEmpty() && qint64(ms) - qint64(current.last().first) > 2500;
        // A long line is closed only after a piece ending in a space, so a word split into
        // syllables stays together.
        const bool lengthBreak = count > 36 && !current.isEmpty() && current.last().second.endsWith(u' ');
        if (breakBefore || gapBreak || lengthBreak)
            flushKarLyricLine(lines, current, count);
        if (!cleaned.isEmpty()) {
            count += cleaned.size();
            current.append({ms, std::move(cleaned)});
        }
        if (breakAfter)
            flushKarLyricLine(lines, current, count);
    }
    // The last line usually has no mark behind it and would otherwise be lost.
    flushKarLyricLine(lines, current, count);
    return lines;
}

KarParseResult parseMidiBytes(const QByteArray& bytes)
{
    const qint64 size = bytes.size();
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    // 14 bytes cover the chunk's 8-byte head and its 6 bytes of data, which puts the reads at 4
    // and 12 in range.
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0)
        throw StateError(QStringLiteral("Not a MIDI file."));

    // The format and track count are not needed: every track goes on one time line.
    const qint64 headerLength = readBe32(data + 4);
    const quint16 division = readBe16(data + 12);

    std::vector<MidiEvent> events;
    qint64 seq = 0;
    // The header's stated length decides where the tracks begin. The size test comes before the
    // comparison, and the first chunk that is not a track ends the loop.
    for (qint64 p = 8 + headerLength; p + 8 <= size && std::memcmp(data + p, "MTrk", 4) == 0;) {
        const qint64 length = readBe32(data + p + 4);
        // A track cut off by the end of the file is read as far as it goes; the step by its full
        // length then ends the loop.
        readTrack(data, p + 8, std::min(p + 8 + length, size), events, seq);
        p += 8 + length;
    }
    std::sort(events.begin(), events.end(), compareMidiEvents);

    const bool smpte = division & 0x8000;
    const int ticksPerQuarter = division & 0x7FFF;
    // With the top bit set, the high byte is a negative frame rate. 0xE728 gives 256 - 231 = 25
    // frames of 40 ticks, so 1000 / (25 * 40) = 1 ms per tick.
    const int framesPerSecond = 256 - (division >> 8);
    const int ticksPerFrame = division & 0xFF;
    const double smpteMsPerTick = smpte && ticksPerFrame > 0 ? 1000.0 / (framesPerSecond * ticksPerFrame) : 0.0;

    KarParseResult result;
    QList<KarLyricSyllable> lyrics;
    QList<KarLyricSyllable> texts;
    double sum = 0.0; // unrounded, so rounding errors do not add up
    qint64 previousTick = 0;
    qint64 tempo = kDefaultTempo;
    for (const MidiEvent& event : events) {
        const qint64 ticks = event.tick - previousTick;
        if (smpte) {
            if (ticksPerFrame == 0)
                throw StateError(QStringLiteral("Bad SMPTE timing in MIDI file."));
            sum += double(ticks) * smpteMsPerTick;
        } else if (ticksPerQuarter > 0) {
            // At 480 ticks per quarter and the default tempo, 240 ticks are 240 * 500000 / 1000 /
            // 480 = 250 ms. A division of 0 adds no time, which leaves all events at 0.
            sum += ticksTimesTempo(ticks, tempo) / 1000.0 / ticksPerQuarter;
        }
        previousTick = event.tick;
        const qint32 ms = roundToMs(sum);
        if (ms > kMaxKarLengthMs)
            throw StateError(QStringLiteral("The song runs past %1 minutes: an event lies %2 ms in.")
                                 .arg(kMaxKarLengthMs / 60'000)
                                 .arg(ms));

        switch (event.kind) {
        case MidiEventKind::Channel:
            result.times.append(ms);
            result.events.append(event.value | event.data1 << 8 | event.data2 << 16);
            break;
        case MidiEventKind::Tempo:
            // The time up to this event was already added with the old tempo, so the new one
            // counts only from here on.
            tempo = event.value;
            break;
        case MidiEventKind::Lyric:
            lyrics.append({ms, latin1Text(event.meta)});
            break;
        case MidiEventKind::Text:
            texts.append({ms, latin1Text(event.meta)});
            break;
        }
    }

    // A single lyric event, even a blank one, is enough to leave the text events out of the lines.
    result.lines = buildKarLyricLines(lyrics.isEmpty() ? texts : lyrics);
    for (const auto& [ms, raw] : std::as_const(texts)) {
        QString text = raw;
        text.remove(QChar(0));
        text = text.trimmed();
        // Titles come from the text events even when the lines come from lyric events; "@TMy Song"
        // gives "My Song".
        if (text.startsWith(QLatin1String("@T")))
            result.titles.append(text.mid(2).trimmed());
    }
    return result;
}

KarParseResult parseKarFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    const QString tooLarge = QStringLiteral("The file is larger than %1 MiB, the most a KAR/MIDI song may be.")
                                 .arg(kMaxKarFileBytes >> 20);
    if (file.size() > kMaxKarFileBytes)
        throw StateError(tooLarge);
    // At most one byte past the limit is read: a file that grows after the
    // check, or a device without a size, is still refused without filling memory.
    const QByteArray bytes = file.read(kMaxKarFileBytes + 1);
    if (bytes.size() > kMaxKarFileBytes)
        throw StateError(tooLarge);
    // A failed read can return a short array, just as the end of the file does; only error() tells
    // them apart.
    if (file.error() != QFileDevice::NoError)
        throw StateError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return parseMidiBytes(bytes);
}

} // namespace melorun
