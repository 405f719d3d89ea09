#include "songs/song_numbers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <numeric>
#include <vector>

#include "base/json.h"
#include "base/values.h"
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

QString songBookNumberFor(const QString& raw)
{
    const auto value = sixDigitValue(raw);
    if (!value || *value < 100000)
        return raw;
    const qint64 mapped = ((*value - 100000) * kBookMultiplier + kBookAddend) % 900000 + 100000;
    return QString::number(mapped);
}

void SongNumberMap::set(const QString& lowerPath, qint64 number)
{
    const qsizetype before = numbers.size();
    numbers[lowerPath] = number;
    if (numbers.size() != before)
        order.append(lowerPath);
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
    QSet<qint64> m_others;
};

} // namespace

bool assignSongNumbers(QList<LocalSong>& songs, SongNumberMap map)
{
    // Songs in order of lower-cased file name; equal names keep list order.
    const std::vector<qsizetype> order = songOrderByFileName(songs);

    auto give = [&](LocalSong& song, qint64 number) {
        song.number = QString::number(number);
        song.songBookNumber = songBookNumberFor(song.number);
    };

    // The numbers of the file names, first by name wins.
    NumberSet used;
    std::vector<qsizetype> needing;
    for (qsizetype i : order) {
        const auto own = sixDigitValue(songs[i].number);
        if (own && !used.contains(*own))
            used.insert(*own);
        else
            needing.push_back(i);
    }

    // What the map remembers for each song of the list.
    NumberSet remembered;
    std::vector<QString> lowerPaths(size_t(songs.size()));
    std::vector<std::optional<qint64>> rememberedFor(size_t(songs.size()));
    if (!map.numbers.isEmpty()) {
        for (qsizetype i = 0; i < songs.size(); ++i) {
            lowerPaths[size_t(i)] = lowerCased(songs[i].path);
            const auto it = map.numbers.constFind(lowerPaths[size_t(i)]);
            if (it != map.numbers.constEnd()) {
                remembered.insert(it.value());
                rememberedFor[size_t(i)] = it.value();
            }
        }
    }

    // Remembered numbers come back first, so that no song already numbered
    // loses its number to a new file.
    std::vector<qsizetype> fresh;
    for (qsizetype i : needing) {
        const std::optional<qint64> number = rememberedFor[size_t(i)];
        if (number && !used.contains(*number)) {
            used.insert(*number);
            give(songs[i], *number);
        } else {
            fresh.push_back(i);
        }
    }

    bool changed = false;
    map.numbers.reserve(map.numbers.size() + qsizetype(fresh.size()));
    qint64 candidate = kFirstAutoNumber;
    for (qsizetype i : fresh) {
        while (candidate <= kLastNumber && (used.contains(candidate) || remembered.contains(candidate)))
            ++candidate;
        if (candidate > kLastNumber)
            break;
        used.insert(candidate);
        QString& lowerPath = lowerPaths[size_t(i)];
        if (lowerPath.isEmpty())
            lowerPath = lowerCased(songs[i].path);
        map.set(lowerPath, candidate);
        give(songs[i], candidate);
        changed = true;
    }
    return changed;
}

QByteArray songNumbersJson(const QHash<QString, qint64>& numbers, const QStringList& order)
{
    OrderedMembers members;
    members.reserve(order.size());
    for (const QString& path : order)
        members.append({path, numbers.value(path)});
    return compactJsonObject(members);
}

std::optional<QList<QPair<QString, qint64>>> parseSongNumbersJson(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();

    QList<QPair<QString, qint64>> entries;
    entries.reserve(object.size());
    for (const QString& name : jsonMemberNames(text)) {
        const QJsonValue value = object.value(name);
        if (!value.isDouble())
            return std::nullopt;
        const auto number = numberToInt(fromJson(value));
        if (!number)
            return std::nullopt;
        entries.append({name, *number});
    }
    if (entries.size() != object.size())
        return std::nullopt;
    return entries;
}

} // namespace melorun
