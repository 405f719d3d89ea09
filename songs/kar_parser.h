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

// Parses a Standard MIDI File held in memory. Throws StateError("Not a MIDI file.")
// for data that is not one.
KarParseResult parseMidiBytes(const QByteArray& bytes);

// Reads the whole file and parses it; a read error propagates.
KarParseResult parseKarFile(const QString& path);

// parseKarFile on a background worker; the result or the error arrives on the UI thread.
QCoro::Task<KarParseResult> parseKarInBackground(QString path);

} // namespace melorun
