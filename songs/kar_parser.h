#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace melorun {

// One timed piece of a lyric line: start in ms and its text.
using KarLyricSyllable = QPair<qint32, QString>;
using KarLyricLine = QList<KarLyricSyllable>;

// The parse of one KAR/MIDI file.
struct KarParseResult {
    // Time in ms of each channel event, in playback order.
    QList<qint32> times;
    // The channel events, same length and order: status | data1 << 8 | data2 << 16.
    QList<qint32> events;
    // Lyric lines of timed syllables.
    QList<KarLyricLine> lines;
    // Title lines (text events beginning with "@T").
    QStringList titles;
};

// The kinds of event kept while a file is read.
enum class MidiEventKind : int { Channel = 0, Tempo = 1, Lyric = 2, Text = 3 };

// One event kept while a file is read, before it is timed.
struct MidiEvent {
    // Absolute tick within its track.
    qint64 tick = 0;
    // Read order over the whole file (0 for the first kept event).
    qint64 seq = 0;
    MidiEventKind kind = MidiEventKind::Channel;
    // Status byte of a channel event; microseconds per quarter note of a tempo event.
    qint32 value = 0;
    // Data bytes of a channel event, masked to 7 bits.
    quint8 data1 = 0;
    quint8 data2 = 0;
    // Data of a lyric or text event; null otherwise.
    QByteArray meta;
};

// Playback order of kept events: tick ascending, then read order.
bool compareMidiEvents(const MidiEvent& a, const MidiEvent& b);

// Groups timed lyric (or text) pieces into display lines.
QList<KarLyricLine> buildKarLyricLines(const QList<KarLyricSyllable>& texts);

// Closes the line being built: appends it to lines unless all its text is blank,
// then starts a new empty line with a character count of 0.
void flushKarLyricLine(QList<KarLyricLine>& lines, KarLyricLine& current, qint64& count);

// The largest song file the kiosk reads, and the latest time an event of a
// song may lie at. A song plays for minutes: a larger file or a later event
// is no song but a way to fill memory or the disk (a render runs to the
// last event).
inline constexpr qint64 kMaxKarFileBytes = qint64(16) << 20;
inline constexpr qint64 kMaxKarLengthMs = 60 * 60'000;

// Parses a Standard MIDI File held in memory. Throws StateError("Not a MIDI file.")
// for data that is not one, and a StateError saying so for a song with an
// event past kMaxKarLengthMs.
KarParseResult parseMidiBytes(const QByteArray& bytes);

// Reads the whole file and parses it; a read error propagates. A file larger
// than kMaxKarFileBytes is refused with a StateError saying so, unread.
KarParseResult parseKarFile(const QString& path);

// parseKarFile on a background worker; the result or the error arrives on the UI thread.
QCoro::Task<KarParseResult> parseKarInBackground(QString path);

} // namespace melorun
