/*
 * Gives songs their six-digit numbers and keeps them stable between runs by means of a
 * SongNumberRecord, which maps path keys to numbers. assignSongNumbers ties old-style keys to
 * files, then hands out numbers in passes of falling priority: numbers already held, numbers in
 * file names, new ones from 900000 up, and finally those of files that are gone. It changes songs
 * and record in place and returns whether the record changed. songNumbersJson and
 * parseSongNumbersJson carry the record to text and back, the parser refusing the whole text at
 * the first thing it does not know. The song book number is computed from the song number and is
 * not stored in the record.
 */
#include "songs/song_numbers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <numeric>
#include <vector>

#include "base/json.h"
#include "base/values.h"
#include "songs/song_file_name.h"
#include "songs/song_library.h"

namespace melorun {

namespace {

constexpr qint64 kBookMultiplier = 7919;   // prime, coprime to 900000
constexpr qint64 kBookAddend = 421;
constexpr qint64 kFirstAutoNumber = 900000;
constexpr qint64 kLastNumber = 999999;

// Six ASCII digits read as an integer; nullopt for any other text.
std::optional<qint64> sixDigitValue(const QString& text)
{
    // Leading zeros are lost in the value: "004711" gives 4711.
    if (text.size() != 6)
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

// Maps 100000..999999 one to one onto itself: a multiplier coprime to 900000 never sends two
// values to the same remainder. For 500731, 400731 * 7919 + 421 = 3173389210, the remainder is
// 889210 and the result 989210. The product exceeds 32 bits, hence qint64. Text that is not six
// digits, or is below 100000, comes back unchanged.
QString songBookNumberFor(const QString& raw)
{
    const auto value = sixDigitValue(raw);
    if (!value || *value < 100000)
        return raw;
    const qint64 mapped = ((*value - 100000) * kBookMultiplier + kBookAddend) % 900000 + 100000;
    return QString::number(mapped);
}

// A key joins order just when it is new to numbers, so a changed number keeps its place. Setting a
// number also declares the file present and its key exact, by dropping both marks.
void SongNumberRecord::set(const QString& key, qint64 number)
{
    const qsizetype before = numbers.size();
    numbers[key] = number;
    if (numbers.size() != before)
        order.append(key);
    gone.remove(key);
    lowerCasedKeys.remove(key);
}

// The old key stays in order, where songNumbersJson skips it. A number already held under the new
// key would be overwritten, so adoptLowerCasedKeys checks for one first.
bool SongNumberRecord::move(const QString& from, const QString& to)
{
    const auto it = numbers.constFind(from);
    if (it == numbers.constEnd() || from == to)
        return false;
    // Copied before the erase, which invalidates the iterator.
    const qint64 number = it.value();
    numbers.erase(it);
    gone.remove(from);
    lowerCasedKeys.remove(from);
    set(to, number);
    return true;
}

namespace {

// A set of song numbers: a bit per six-digit value, anything else aside.
class NumberSet {
public:
    NumberSet() : m_bits(size_t(kLastNumber) + 1, false) {}
    bool contains(qint64 n) const { return inRange(n) ? bool(m_bits[size_t(n)]) : m_others.contains(n); }
    void insert(qint64 n)
    {
        if (inRange(n))
            m_bits[size_t(n)] = true;
        else
            m_others.insert(n);
    }

private:
    static bool inRange(qint64 n) { return n >= 0 && n <= kLastNumber; }
    std::vector<bool> m_bits;
    // Numbers parsed from stored text can be any integer, negative ones included; they must not
    // index the bits.
    QSet<qint64> m_others;
};

// The six-digit number in the file name at the end of a path key.
std::optional<qint64> nameNumberOfKey(const QString& key)
{
    // For a file that is gone only its key is left, so the number is read again from the name
    // within it.
    qsizetype start = key.size();
    while (start > 0 && key[start - 1] != u'/' && key[start - 1] != u'\\')
        --start;
    return sixDigitValue(parseSongFileName(key.mid(start)).number);
}

// Gives entries of the earlier form of the file to their files. That form
// keyed songs by lower-cased path and listed only the first file of the
// library that had it, so a key goes to that file: the first song, in library
// order, whose lower-cased path it is (on Linux, "Zed.kar" before "zed.kar").
bool adoptLowerCasedKeys(const QList<LocalSong>& songs, const std::vector<QString>& keys, SongNumberRecord& record)
{
    if (record.lowerCasedKeys.isEmpty())
        return false;
    QHash<QString, qsizetype> songByLowerPath;
    songByLowerPath.reserve(songs.size());
    for (qsizetype i = 0; i < songs.size(); ++i) {
        QString lower = lowerCased(songs[i].path);
        // The first song in list order wins; a plain insert would let the last one win.
        if (!songByLowerPath.contains(lower))
            songByLowerPath.insert(std::move(lower), i);
    }
    bool changed = false;
    // A copy, because the loop removes entries from record.lowerCasedKeys.
    const QList<QString> pending = record.lowerCasedKeys.values();
    for (const QString& key : pending) {
        const qsizetype i = songByLowerPath.value(key, -1);
        // No file has this path now; the key stays marked and is tried again at the next
        // numbering.
        if (i < 0)
            continue;
        const QString& exact = keys[size_t(i)];
        // The key already is the file's exact key, so only the mark goes and the number stays in
        // place.
        if (exact == key) {
            record.lowerCasedKeys.remove(key);
            changed = true;
        } else if (!record.numbers.contains(exact)) {
            changed |= record.move(key, exact);
        }
    }
    return changed;
}

} // namespace

bool assignSongNumbers(QList<LocalSong>& songs, SongNumberRecord& record, QDate today)
{
    const qsizetype count = songs.size();
    std::vector<QString> keys(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        keys[size_t(i)] = record.keyOf(songs[i].path);
    // Has to run before the table of held numbers is built, so that a moved number is found under
    // its exact key.
    bool changed = adoptLowerCasedKeys(songs, keys, record);

    // What the record holds for each song; a key still in the earlier form
    // belongs to no file yet.
    std::vector<std::optional<qint64>> held(static_cast<size_t>(count));
    std::vector<bool> cameBack(static_cast<size_t>(count), false);
    QSet<QString> present;
    present.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const QString& key = keys[size_t(i)];
        // Inserted even when the key is skipped below; the loop over the record therefore tests
        // the lower-cased mark as well as presence.
        present.insert(key);
        if (record.lowerCasedKeys.contains(key))
            continue;
        const auto it = record.numbers.constFind(key);
        if (it != record.numbers.constEnd()) {
            held[size_t(i)] = it.value();
            cameBack[size_t(i)] = record.gone.contains(key);
        }
    }

    // The numbers of files gone for less than the reserved time: all of them
    // are kept from new numbers, those the kiosk gave also from file names.
    NumberSet reserved;
    NumberSet reservedGiven;
    for (auto it = record.numbers.constBegin(); it != record.numbers.constEnd(); ++it) {
        if (present.contains(it.key()) && !record.lowerCasedKeys.contains(it.key()))
            continue;
        auto day = record.gone.constFind(it.key());
        // First numbering without this file: its reserved time starts today.
        if (day == record.gone.constEnd()) {
            day = record.gone.insert(it.key(), today);
            changed = true;
        }
        // The reservation ends when the full number of days is reached, but the entry stays, so a
        // file coming back later can still get its number if nobody took it. If the clock was set
        // back the difference is negative and the number stays reserved.
        if (day.value().daysTo(today) >= kGoneSongNumberDays)
            continue;
        reserved.insert(it.value());
        // A number that came from the file's own name is not held against other names: when
        // "500731 - A.kar" moves to another folder, its new path can take 500731 at once.
        if (nameNumberOfKey(it.key()) != it.value())
            reservedGiven.insert(it.value());
    }

    // Text that already has the right value is left alone: rewriting "004711" from 4711 would give
    // "4711", which is no longer six digits. Marking the number as used and recording it are left
    // to the caller.
    const auto give = [&](LocalSong& song, qint64 number) {
        if (sixDigitValue(song.number) != number)
            song.number = QString::number(number);
        song.songBookNumber = songBookNumberFor(song.number);
    };

    // Songs in order of lower-cased file name; equal names keep list order.
    const std::vector<qsizetype> order = songOrderByFileName(songs);
    NumberSet used;
    std::vector<bool> numbered(static_cast<size_t>(count), false);

    // 1. Numbers held: first by songs present at the last numbering, then
    // by songs whose file came back.
    for (const bool returning : {false, true}) {
        for (qsizetype i : order) {
            const std::optional<qint64> number = held[size_t(i)];
            // If two songs hold the same number, the first in name order keeps it and the other
            // goes on to the next steps.
            if (!number || cameBack[size_t(i)] != returning || used.contains(*number))
                continue;
            // Another file that is gone still has this number reserved, so the returning one has
            // to look for a different number.
            if (returning && reserved.contains(*number))
                continue;
            used.insert(*number);
            give(songs[i], *number);
            numbered[size_t(i)] = true;
        }
    }

    // 2. Numbers of file names.
    std::vector<qsizetype> fresh;
    for (qsizetype i : order) {
        if (numbered[size_t(i)])
            continue;
        const auto own = sixDigitValue(songs[i].number);
        // Tests reservedGiven, not reserved, so a name's own number is refused only if a present
        // song uses it or it was given to an absent file whose name does not carry it.
        if (own && !used.contains(*own) && !reservedGiven.contains(*own)) {
            used.insert(*own);
            give(songs[i], *own);
            numbered[size_t(i)] = true;
            record.set(keys[size_t(i)], *own);
            changed = true;
        } else {
            fresh.push_back(i);
        }
    }

    // 3. New numbers.
    qint64 candidate = kFirstAutoNumber;
    for (qsizetype i : fresh) {
        // The candidate never steps back: used only grows and reserved is fixed by now, so a
        // number passed over cannot become free during this run.
        while (candidate <= kLastNumber && (used.contains(candidate) || reserved.contains(candidate)))
            ++candidate;
        if (candidate > kLastNumber)
            break;
        used.insert(candidate);
        give(songs[i], candidate);
        numbered[size_t(i)] = true;
        record.set(keys[size_t(i)], candidate);
        changed = true;
    }

    // 4. The range is used up: the numbers held for files gone go to the rest
    // after all, those of the files gone longest first.
    const auto firstLeft = std::find_if(fresh.begin(), fresh.end(), [&](qsizetype i) { return !numbered[size_t(i)]; });
    // New numbers were given from the front of fresh until the range ran out, so every song from
    // firstLeft on is without one.
    if (firstLeft != fresh.end()) {
        std::vector<std::pair<QDate, qint64>> heldForGone;
        // Any absent file counts here, however short its absence. Numbers outside the automatic
        // range are left out.
        for (auto it = record.gone.constBegin(); it != record.gone.constEnd(); ++it) {
            const auto number = record.numbers.constFind(it.key());
            if (number != record.numbers.constEnd() && number.value() >= kFirstAutoNumber &&
                number.value() <= kLastNumber && !used.contains(number.value()))
                heldForGone.emplace_back(it.value(), number.value());
        }
        // Pairs sort by day, then by number, so the result does not depend on hash order.
        std::sort(heldForGone.begin(), heldForGone.end());
        auto next = heldForGone.cbegin();
        for (auto i = firstLeft; i != fresh.end(); ++i) {
            // Two absent files can hold the same number; the second entry is skipped once the
            // first is used.
            while (next != heldForGone.cend() && used.contains(next->second))
                ++next;
            // Nothing is left to give: the remaining songs keep the number text they came with and
            // get no new entry.
            if (next == heldForGone.cend())
                break;
            used.insert(next->second);
            give(songs[*i], next->second);
            // The absent file's entry keeps the number too. Should that file return, the number is
            // in use and it is treated like a new song.
            record.set(keys[size_t(*i)], next->second);
            changed = true;
        }
    }

    // Files that came back are present again.
    for (qsizetype i = 0; i < count; ++i) {
        // For a file given a different number, record.set has already cleared the mark; this
        // clears it for those that took their old number back.
        if (cameBack[size_t(i)] && record.gone.remove(keys[size_t(i)]) > 0)
            changed = true;
    }
    return changed;
}

namespace {
// The parser takes any member name starting with "#" for a note, so a path key must not begin with
// that character.
const QString kFormatMember = QStringLiteral("#format");
const QString kGonePrefix = QStringLiteral("#gone ");
const QString kLowerCasedPrefix = QStringLiteral("#lower-cased ");
constexpr qint64 kFormat = 2;

qint64 dayNumber(QDate day) { return qint64(day.year()) * 10000 + day.month() * 100 + day.day(); }

// Reverses dayNumber and refuses what is no calendar day: 20001301 would need a month 13.
std::optional<QDate> dayOfNumber(qint64 value)
{
    const QDate day(int(value / 10000), int(value / 100 % 100), int(value % 100));
    if (value <= 0 || !day.isValid())
        return std::nullopt;
    return day;
}
} // namespace

QByteArray songNumbersJson(const SongNumberRecord& record)
{
    OrderedMembers members;
    members.reserve(record.numbers.size() + record.gone.size() + record.lowerCasedKeys.size() + 1);
    members.append({kFormatMember, kFormat});
    QSet<QString> written;
    written.reserve(record.numbers.size());
    for (const QString& key : record.order) {
        const auto it = record.numbers.constFind(key);
        // order can name a key that was moved away, or name one twice if it was moved away and set
        // again. Both are skipped here, since the parser refuses repeated members.
        if (it == record.numbers.constEnd() || written.contains(key))
            continue;
        written.insert(key);
        members.append({key, it.value()});
        const auto day = record.gone.constFind(key);
        if (day != record.gone.constEnd())
            members.append({kGonePrefix + key, dayNumber(day.value())});
        if (record.lowerCasedKeys.contains(key))
            members.append({kLowerCasedPrefix + key, qint64(1)});
    }
    return compactJsonObject(members);
}

std::optional<SongNumberRecord> parseSongNumbersJson(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();

    SongNumberRecord record;
    // Collected apart from the record, because a note may precede its entry and record.set would
    // then clear the mark again.
    QHash<QString, QDate> gone;
    QSet<QString> lowerCased;
    bool formatSeen = false;
    const QStringList names = jsonMemberNames(text);
    // QJsonObject keeps one value per name and not the order of the text. The names read from the
    // text supply that order, and a differing count reveals a repeated member.
    if (names.size() != object.size())
        return std::nullopt;
    record.numbers.reserve(object.size());
    for (const QString& name : names) {
        const QJsonValue value = object.value(name);
        if (!value.isDouble())
            return std::nullopt;
        const auto number = numberToInt(fromJson(value));
        if (!number)
            return std::nullopt;
        if (!name.startsWith(u'#')) {
            record.set(name, *number);
        } else if (name == kFormatMember) {
            if (*number != kFormat)
                return std::nullopt;
            formatSeen = true;
        } else if (name.startsWith(kGonePrefix)) {
            const auto day = dayOfNumber(*number);
            if (!day)
                return std::nullopt;
            gone.insert(name.mid(kGonePrefix.size()), *day);
        } else if (name.startsWith(kLowerCasedPrefix) && *number == 1) {
            lowerCased.insert(name.mid(kLowerCasedPrefix.size()));
        } else {
            return std::nullopt;
        }
    }
    // The notes must name entries of the file.
    for (auto it = gone.constBegin(); it != gone.constEnd(); ++it) {
        // A note without an entry makes the whole text invalid; it is not dropped silently.
        if (!record.numbers.contains(it.key()))
            return std::nullopt;
        record.gone.insert(it.key(), it.value());
    }
    for (const QString& key : lowerCased) {
        if (!record.numbers.contains(key))
            return std::nullopt;
    }
    // Without "#format" the text is of the earlier form: every key is marked, for
    // adoptLowerCasedKeys to match with files at the next numbering. That form has no notes, so a
    // mixture is refused. An empty object gives an empty record.
    if (formatSeen) {
        record.lowerCasedKeys = lowerCased;
    } else {
        if (!gone.isEmpty() || !lowerCased.isEmpty())
            return std::nullopt;
        // The earlier form keyed every path in lower case.
        record.lowerCasedKeys = QSet<QString>(record.order.cbegin(), record.order.cend());
    }
    return record;
}

} // namespace melorun
