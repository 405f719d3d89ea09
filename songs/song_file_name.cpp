// Song file names. The replacements are written by hand over UTF-16 code
// units; each one does exactly what the regular expression in its comment
// does under ECMAScript rules (\s the ECMAScript white-space set, \d the ASCII
// digits only, look-behind judged on the text before the replacement).
#include "songs/song_file_name.h"

#include <QStringList>
#include <QVarLengthArray>
#include <optional>

namespace melorun {

namespace {

bool isWideSpace(char16_t c)
{
    switch (c) {
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

inline bool isSpaceUnit(char16_t c)
{
    if (c < 0x80)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return isWideSpace(c);
}

inline bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

inline bool isAsciiDigit(QChar c)
{
    const char16_t u = c.unicode();
    return u >= '0' && u <= '9';
}

qsizetype skipSpace(QStringView s, qsizetype i)
{
    while (i < s.size() && isSpaceUnit(s[i].unicode()))
        ++i;
    return i;
}

QStringView trimSpace(QStringView s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && isSpaceUnit(s[from].unicode()))
        ++from;
    while (to > from && isSpaceUnit(s[to - 1].unicode()))
        --to;
    return s.mid(from, to - from);
}

// Text being rewritten: most names fit without touching the heap. Each pass
// reads one buffer and writes the other; a pass never makes the text longer
// than 1.5 times its input, so 3n + 8 units hold every step.
using Buffer = QVarLengthArray<char16_t, 512>;

// "_" replaced by " ", then "(?<=[A-Za-z])~(?=[A-Za-z])" by "-". Letters
// are never changed here, so both can be judged in one pass.
qsizetype underscoresAndTildes(const char16_t* s, qsizetype n, char16_t* out)
{
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = s[i];
        if (c == u'_')
            c = u' ';
        else if (c == u'~' && i > 0 && i + 1 < n && isAsciiLetter(s[i - 1]) && isAsciiLetter(s[i + 1]))
            c = u'-';
        out[i] = c;
    }
    return n;
}

// "\s+-(?=\S)" replaced by " - ".
qsizetype spaceBeforeDash(const char16_t* s, qsizetype n, char16_t* out)
{
    qsizetype o = 0;
    qsizetype i = 0;
    while (i < n) {
        if (!isSpaceUnit(s[i])) {
            out[o++] = s[i++];
            continue;
        }
        qsizetype runEnd = i;
        while (runEnd < n && isSpaceUnit(s[runEnd]))
            ++runEnd;
        if (runEnd + 1 < n && s[runEnd] == u'-' && !isSpaceUnit(s[runEnd + 1])) {
            out[o++] = u' ';
            out[o++] = u'-';
            out[o++] = u' ';
            i = runEnd + 1;
        } else {
            while (i < runEnd)
                out[o++] = s[i++];
        }
    }
    return o;
}

// "(?<=\S)-\s+" replaced by " - ".
qsizetype spaceAfterDash(const char16_t* s, qsizetype n, char16_t* out)
{
    qsizetype o = 0;
    qsizetype i = 0;
    while (i < n) {
        if (s[i] == u'-' && i > 0 && !isSpaceUnit(s[i - 1]) && i + 1 < n && isSpaceUnit(s[i + 1])) {
            out[o++] = u' ';
            out[o++] = u'-';
            out[o++] = u' ';
            i += 2;
            while (i < n && isSpaceUnit(s[i]))
                ++i;
        } else {
            out[o++] = s[i++];
        }
    }
    return o;
}

// "\s+" replaced by " ", then the ends trimmed.
qsizetype collapseSpace(const char16_t* s, qsizetype n, char16_t* out)
{
    qsizetype o = 0;
    bool pendingBlank = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (isSpaceUnit(c)) {
            pendingBlank = o > 0;
            continue;
        }
        if (pendingBlank)
            out[o++] = u' ';
        pendingBlank = false;
        out[o++] = c;
    }
    return o;
}

// True when normalizing leaves the text as it is: single blanks as the
// only white space, none at the ends, no "_" or "~", and every dash either
// free of blanks on both sides or with a blank on both sides. Most names in
// a library are like this.
bool isAlreadyNormal(QStringView text)
{
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    if (n == 0)
        return true;
    if (s[0] == u' ' || s[n - 1] == u' ')
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c == u' ') {
            if (s[i + 1] == u' ')
                return false;
        } else if (c == u'-') {
            // Never at an end here when a blank is next to it, as the ends are no blanks.
            const bool before = i > 0 && s[i - 1] == u' ';
            const bool after = i + 1 < n && s[i + 1] == u' ';
            if (before != after)
                return false;
        } else if (c == u'_' || c == u'~' || isSpaceUnit(c)) {
            return false;
        }
    }
    return true;
}

// The normalized text of `text`, as a view into `result` or `text` itself.
QStringView normalizeInto(QStringView text, Buffer& result, Buffer& scratch)
{
    if (isAlreadyNormal(text))
        return text;
    const qsizetype n = text.size();
    result.resize(3 * n + 8);
    scratch.resize(3 * n + 8);
    const char16_t* in = text.utf16();
    qsizetype length = underscoresAndTildes(in, n, result.data());
    length = spaceBeforeDash(result.data(), length, scratch.data());
    length = spaceAfterDash(scratch.data(), length, result.data());
    length = collapseSpace(result.data(), length, scratch.data());
    return QStringView(scratch.data(), length);
}

} // namespace

bool isNameSpace(QChar c)
{
    return isSpaceUnit(c.unicode());
}

namespace {

struct NumberPrefix {
    QStringView digits;
    qsizetype length = 0;
};

// "^\s*(\d{6})(?:\s*-\s*|\s+)" at the start of the text.
std::optional<NumberPrefix> matchNumberPrefix(QStringView s)
{
    const qsizetype n = s.size();
    const qsizetype start = skipSpace(s, 0);
    if (start + 6 > n)
        return std::nullopt;
    for (qsizetype k = start; k < start + 6; ++k)
        if (!isAsciiDigit(s[k]))
            return std::nullopt;
    const qsizetype afterDigits = start + 6;
    const qsizetype afterSpace = skipSpace(s, afterDigits);
    qsizetype end = -1;
    if (afterSpace < n && s[afterSpace] == u'-')
        end = skipSpace(s, afterSpace + 1);
    else if (afterSpace > afterDigits)
        end = afterSpace;
    if (end < 0)
        return std::nullopt;
    return NumberPrefix{s.mid(start, 6), end};
}

// Position of the extension's dot: the last "." when it is not the first character.
qsizetype extensionDot(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot >= 1 ? dot : -1;
}

bool isForbiddenInFileName(QChar c)
{
    switch (c.unicode()) {
    case u'\\': case u'/': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
        return true;
    default:
        return false;
    }
}

} // namespace

QString normalizeSongFileName(const QString& text)
{
    Buffer result;
    Buffer scratch;
    return normalizeInto(text, result, scratch).toString();
}

SongFileName parseSongFileName(const QString& fileName)
{
    const qsizetype dot = extensionDot(fileName);
    Buffer first;
    Buffer second;
    QStringView rest = normalizeInto(QStringView(fileName).left(dot >= 0 ? dot : fileName.size()), first, second);

    SongFileName result;
    while (const auto prefix = matchNumberPrefix(rest)) {
        if (result.number.isEmpty())
            result.number = prefix->digits.toString();
        rest = rest.mid(skipSpace(rest, prefix->length));
    }

    QVarLengthArray<QStringView, 8> pieces;
    const auto keep = [&](QStringView piece) {
        const QStringView trimmed = trimSpace(piece);
        if (!trimmed.isEmpty())
            pieces.append(trimmed);
    };
    qsizetype from = 0;
    for (qsizetype at = rest.indexOf(u" - "); at >= 0; at = rest.indexOf(u" - ", from)) {
        keep(rest.mid(from, at - from));
        from = at + 3;
    }
    keep(rest.mid(from));
    if (pieces.size() >= 2) {
        result.artist = pieces.back().toString();
        pieces.removeLast();
        if (pieces.size() == 1) {
            result.title = pieces.front().toString();
        } else {
            for (qsizetype i = 0; i < pieces.size(); ++i) {
                if (i > 0)
                    result.title.append(QLatin1String(" - "));
                result.title.append(pieces[i]);
            }
        }
    } else if (pieces.size() == 1) {
        result.title = pieces.front().toString();
    }
    return result;
}

QString cleanSongFileName(const QString& fileName)
{
    const qsizetype dot = extensionDot(fileName);
    const SongFileName parts = parseSongFileName(fileName);

    QStringList present;
    for (const QString* part : {&parts.number, &parts.title, &parts.artist})
        if (!part->isEmpty())
            present.append(*part);
    QString clean = present.join(QLatin1String(" - "));
    for (QChar& c : clean)
        if (isForbiddenInFileName(c))
            c = u'_';

    if (clean.isEmpty())
        clean = dot >= 0 ? fileName.left(dot) : fileName;
    if (dot >= 0)
        clean += fileName.mid(dot);
    return clean;
}

} // namespace melorun
