#pragma once

// The lyric model of the customer screen: the lines of the current KAR or
// MP3 entry as the "karSong" message delivers them, cleaned for drawing.

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace melorun {

// One timed piece of lyric.
struct KarSyllable {
    qint64 startMs = 0;  // song time at which it is sung
    QString text;

    bool operator==(const KarSyllable&) const = default;
};

// One line as it is drawn.
struct KarLine {
    QList<KarSyllable> syllables;  // cleaned texts, in order
    QString text;                  // the cleaned texts joined without separator
    QList<qsizetype> offsets;      // where each syllable's text begins in text
    qint64 startMs = 0;            // start of the first syllable
    qint64 endMs = 0;              // when the line counts as sung

    bool operator==(const KarLine&) const = default;
};

// Cleans the syllable texts and times the line: white-space runs become
// single spaces, no doubled space between syllables, no space at either end.
// The line counts as sung after its last syllable plus a tail: the time to
// the next line's start clamped to 300..1600 ms, or 1600 ms without one.
// No syllables give an empty line.
KarLine buildKarLine(const QList<KarSyllable>& syllables, std::optional<qint64> nextStartMs);

// The lyrics of one entry.
struct KarSong {
    QList<KarLine> lines;                      // one per message line with visible text
    QList<QList<KarSyllable>> syllableLines;   // the message's non-empty lines, raw texts
    QString error;
    QString title;
    QString artist;

    // Reads a "karSong" map. A value of another type than the message's
    // ("lines" not a list, a start that is not a number, ...) throws StateError.
    static KarSong fromMessage(const QVariantMap& map);
};

} // namespace melorun
