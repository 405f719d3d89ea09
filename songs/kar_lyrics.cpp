/*
 * Turns a lyrics message into timed display lines. A first pass checks and collects the syllables
 * of each line, throwing StateError on a malformed one; a second builds the display lines, since
 * the end of a line depends on the start of the next. Lines without visible text stay in
 * syllableLines but are left out of lines, so an index into one list need not fit the other.
 */
#include "songs/kar_lyrics.h"

#include "base/errors.h"
#include "base/values.h"

#include <algorithm>

namespace melorun {

namespace {

// Runs of tabs, carriage returns and line feeds become one space, then runs
// of spaces one space: together, every run of those four characters becomes
// a single space.
QString collapseWhiteSpace(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c == u'\t' || c == u'\r' || c == u'\n' || c == u' ') {
            while (i < text.size()) {
                const QChar d = text.at(i);
                if (d != u'\t' && d != u'\r' && d != u'\n' && d != u' ')
                    break;
                ++i;
            }
            out.append(u' ');
            continue;
        }
        out.append(c);
        ++i;
    }
    return out;
}

// isSpace also matches characters that collapseWhiteSpace leaves alone, such as the no-break
// space.
QString trimStart(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    return s.mid(i);
}

QString trimEnd(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

[[noreturn]] void badMessage(const QString& what)
{
    throw StateError(QStringLiteral("Invalid lyrics: %1.").arg(what));
}

// A missing or null text gives an empty syllable that keeps its start time; elements after the
// second are ignored.
KarSyllable readSyllable(const QVariant& pairValue)
{
    if (!isList(pairValue))
        badMessage(QStringLiteral("a syllable is not a [start, text] pair"));
    const QVariantList pair = pairValue.toList();
    if (pair.isEmpty() || !isNumber(pair.at(0)))
        badMessage(QStringLiteral("a syllable start is not a number"));
    const std::optional<qint64> start = numberToInt(pair.at(0));
    if (!start)
        badMessage(QStringLiteral("a syllable start is not a number"));
    QString text;
    if (pair.size() > 1 && !isNull(pair.at(1))) {
        if (!isString(pair.at(1)))
            badMessage(QStringLiteral("a syllable text is not a text"));
        text = pair.at(1).toString();
    }
    return KarSyllable{*start, text};
}

} // namespace

// Each offset is where its syllable begins in line.text, and the stored syllables joined together
// equal that text. For example "  Hel", "lo " and " world " give "Hello world" with offsets 0, 3
// and 6: the space before "world" goes because the text already ends with one.
KarLine buildKarLine(const QList<KarSyllable>& syllables, std::optional<qint64> nextStartMs)
{
    KarLine line;
    if (syllables.isEmpty())
        return line;
    const qsizetype last = syllables.size() - 1;
    line.syllables.reserve(syllables.size());
    line.offsets.reserve(syllables.size());
    for (qsizetype i = 0; i <= last; ++i) {
        QString text = collapseWhiteSpace(syllables.at(i).text);
        if (i == 0)
            text = trimStart(text);
        else if (text.startsWith(u' ') && line.text.endsWith(u' '))
            text.remove(0, 1);
        if (i == last)
            text = trimEnd(text);
        line.offsets.append(line.text.size());
        line.text.append(text);
        line.syllables.append(KarSyllable{syllables.at(i).startMs, text});
    }
    // The last syllable lasts until the next line starts, held to 300 to 1600 ms. With a last
    // start of 5000, a next line at 5100 gives an end of 5300; one at 9000, or none, gives 6600.
    const qint64 lastStart = syllables.at(last).startMs;
    const qint64 tail =
        nextStartMs ? std::clamp<qint64>(saturatingSub(*nextStartMs, lastStart), 300, 1600) : qint64(1600);
    line.startMs = syllables.first().startMs;
    line.endMs = saturatingAdd(lastStart, tail);
    return line;
}

KarSong KarSong::fromMessage(const QVariantMap& map)
{
    KarSong song;
    for (const QVariant& lineValue : argList(map, QStringLiteral("lines"))) {
        if (!isMap(lineValue))
            badMessage(QStringLiteral("a line is not a map"));
        QList<KarSyllable> syllables;
        for (const QVariant& pair : argList(lineValue.toMap(), QStringLiteral("syllables")))
            syllables.append(readSyllable(pair));
        // Skipping empty lines here keeps the first() calls below valid.
        if (!syllables.isEmpty())
            song.syllableLines.append(syllables);
    }
    for (qsizetype i = 0; i < song.syllableLines.size(); ++i) {
        // Looks at syllableLines, so a blank line still limits the end of the line before it.
        const std::optional<qint64> next = i + 1 < song.syllableLines.size()
                                               ? std::optional<qint64>(song.syllableLines.at(i + 1).first().startMs)
                                               : std::nullopt;
        KarLine line = buildKarLine(song.syllableLines.at(i), next);
        if (!line.text.trimmed().isEmpty())
            song.lines.append(std::move(line));
    }
    song.error = argString(map, QStringLiteral("error"));
    song.title = argString(map, QStringLiteral("title"));
    song.artist = argString(map, QStringLiteral("artist"));
    return song;
}

} // namespace melorun
