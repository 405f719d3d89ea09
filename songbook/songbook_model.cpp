/*
 * Keeps a song list and the record of which songs have been printed on which pages, and turns them
 * into batches to print. A load parses the saved JSON history, sorts the rows and selects a group;
 * selecting a group refills that group's lines, keys and history and resets the first page. A
 * batch is then built from the selected group, a record is made from the batch, and applying the
 * record updates the history, so the next supplement holds only songs whose keys are not yet
 * recorded. Parallel lists are joined by index throughout, and wrongly shaped JSON is reported by
 * throwing StateError.
 */
#include "songbook/songbook_model.h"

#include "base/errors.h"
#include "base/json.h"
#include "base/values.h"

#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace melorun {

namespace {

// Returns the error instead of throwing it, so each caller writes the throw itself and the
// compiler sees that the path ends there.
StateError typeError(const QString& what)
{
    return StateError(QStringLiteral("FormatException: %1").arg(what));
}

// A key that is missing and a key that holds an explicit null count as the same thing, so optional
// fields take their default in both cases.
bool isAbsent(const QVariantMap& map, const QString& key)
{
    return !map.contains(key) || isNull(map.value(key));
}

// A number, truncated toward zero.
qint64 truncatedNumber(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    if (isInteger(v))
        return v.toLongLong();
    if (isNumber(v)) {
        // Truncation drops the fraction on either side of zero: 12.9 gives 12 and -3.7 gives -3.
        const double d = std::trunc(v.toDouble());
        // NaN and infinity have to be refused before the conversion below, since clamping does not
        // turn NaN into a number.
        if (!std::isfinite(d))
            throw typeError(QStringLiteral("\"%1\" is not a finite number").arg(key));
        // Converting a double outside the 64-bit range to an integer is undefined, so the value is
        // first held just inside the limit of about 9.22e18.
        return qint64(std::clamp(d, -9.2e18, 9.2e18));
    }
    throw typeError(QStringLiteral("\"%1\" is not a number").arg(key));
}

} // namespace

namespace {

// What library order compares: the composed text in lower case.
QString sortText(const QString& text)
{
    // Composing first makes an accented letter equal to the same letter written as a base plus a
    // combining mark, so both spellings sort together.
    return text.normalized(QString::NormalizationForm_C).toLower();
}

} // namespace

// A strict "comes before" on title, then artist. Lines equal in both give false either way round,
// as sorting requires. The sort in loadWithoutHistory applies the same order to texts made in
// advance, so a change here belongs there too.
bool compareSongbookLines(const SongbookLine& a, const SongbookLine& b)
{
    const int byTitle = QString::compare(sortText(a.title), sortText(b.title), Qt::CaseSensitive);
    if (byTitle != 0)
        return byTitle < 0;
    return QString::compare(sortText(a.artist), sortText(b.artist), Qt::CaseSensitive) < 0;
}

// ---------------------------------------------------------------- history entries

QDateTime parseHistoryDate(const QString& text)
{
    // Text without a zone is read as local time, while a trailing Z or an offset gives another
    // time spec, which is converted below. Text that does not parse gives an invalid date, and
    // PrintHistoryEntry::fromJson then keeps its fallback.
    QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!date.isValid())
        return {};
    if (date.timeSpec() != Qt::LocalTime)
        date = date.toLocalTime();
    return date;
}

// Writes local time to the millisecond with no zone suffix, which parseHistoryDate reads back as
// local time.
QString historyDateText(const QDateTime& date)
{
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

QByteArray PrintHistoryEntry::toJson() const
{
    return compactJsonObject({
        {QStringLiteral("id"), id},
        {QStringLiteral("label"), label},
        {QStringLiteral("date"), historyDateText(date)},
        {QStringLiteral("first"), first},
        {QStringLiteral("last"), last},
        {QStringLiteral("keys"), QVariant(QVariantList(keys.begin(), keys.end()))},
    });
}

// Strict about types but lenient about gaps: a missing label or date gets a default, while a value
// of the wrong type throws. The exception passes through SongbookHistory::fromJson, so one bad
// entry rejects the whole document rather than being dropped silently.
PrintHistoryEntry PrintHistoryEntry::fromJson(const QVariant& value, const QDateTime& now)
{
    if (!isMap(value))
        throw typeError(QStringLiteral("a history entry is not an object"));
    const QVariantMap map = value.toMap();
    PrintHistoryEntry e;
    e.id = truncatedNumber(map, QStringLiteral("id"));
    e.first = truncatedNumber(map, QStringLiteral("first"));
    e.last = truncatedNumber(map, QStringLiteral("last"));

    const QString labelKey = QStringLiteral("label");
    if (isAbsent(map, labelKey))
        e.label = QStringLiteral("Batch");
    else if (isString(map.value(labelKey)))
        e.label = map.value(labelKey).toString();
    else
        throw typeError(QStringLiteral("\"label\" is not a string"));

    const QString dateKey = QStringLiteral("date");
    // The date starts as the caller's time and is replaced only by one that parses, so a string
    // that is no date is tolerated where a non-string is not.
    e.date = now;
    if (!isAbsent(map, dateKey)) {
        if (!isString(map.value(dateKey)))
            throw typeError(QStringLiteral("\"date\" is not a string"));
        const QDateTime parsed = parseHistoryDate(map.value(dateKey).toString());
        if (parsed.isValid())
            e.date = parsed;
    }

    // The keys have no default. Without them, songs already printed would be offered again as new.
    const QVariant keys = map.value(QStringLiteral("keys"));
    if (!isList(keys))
        throw typeError(QStringLiteral("\"keys\" is not a list"));
    for (const QVariant& k : keys.toList()) {
        if (!isString(k))
            throw typeError(QStringLiteral("a key is not a string"));
        e.keys.append(k.toString());
    }
    return e;
}

// ---------------------------------------------------------------- style

SongbookStyle SongbookStyle::copyWith(const SongbookStyleChange& c) const
{
    // Starts from a full copy and overrides only the fields the change carries, so an unset field
    // keeps its present value. A new style field needs a line here as well as in toJson and
    // fromJson.
    SongbookStyle s = *this;
    s.groupColor = c.groupColor.value_or(groupColor);
    s.headerFill = c.headerFill.value_or(headerFill);
    s.headerText = c.headerText.value_or(headerText);
    s.numberFill = c.numberFill.value_or(numberFill);
    s.stripe = c.stripe.value_or(stripe);
    s.brandColor = c.brandColor.value_or(brandColor);
    s.showIcon = c.showIcon.value_or(showIcon);
    return s;
}

QByteArray SongbookStyle::toJson() const
{
    // Colours are widened to 64 bits so that one with a high alpha stays positive: 0xFF000000 is
    // written as 4278190080.
    return compactJsonObject({
        {QStringLiteral("groupColor"), qint64(groupColor)},
        {QStringLiteral("headerFill"), qint64(headerFill)},
        {QStringLiteral("headerText"), qint64(headerText)},
        {QStringLiteral("numberFill"), qint64(numberFill)},
        {QStringLiteral("stripe"), qint64(stripe)},
        {QStringLiteral("brandColor"), qint64(brandColor)},
        {QStringLiteral("showIcon"), showIcon},
    });
}

SongbookStyle SongbookStyle::fromJson(const QVariantMap& map)
{
    SongbookStyle s;
    // An absent colour leaves the field at its default. Because only the low 32 bits are kept, a
    // colour stored as a signed number also reads correctly: -16777216 becomes 0xFF000000, the
    // same as 4278190080.
    const auto colour = [&map](const char* key, quint32& field) {
        const QString k = QString::fromLatin1(key);
        if (!isAbsent(map, k))
            field = quint32(truncatedNumber(map, k)); // the low 32 bits: ARGB
    };
    colour("groupColor", s.groupColor);
    colour("headerFill", s.headerFill);
    colour("headerText", s.headerText);
    colour("numberFill", s.numberFill);
    colour("stripe", s.stripe);
    colour("brandColor", s.brandColor);
    const QString iconKey = QStringLiteral("showIcon");
    if (!isAbsent(map, iconKey)) {
        if (!isBool(map.value(iconKey)))
            throw typeError(QStringLiteral("\"showIcon\" is not a flag"));
        s.showIcon = map.value(iconKey).toBool();
    }
    return s;
}

// ---------------------------------------------------------------- paper and options

QString paperName(SongbookPaper paper)
{
    switch (paper) {
    case SongbookPaper::a4: return QStringLiteral("a4");
    case SongbookPaper::long_: return QStringLiteral("long");
    case SongbookPaper::letter: return QStringLiteral("letter");
    }
    return {};
}

QString paperLabel(SongbookPaper paper)
{
    switch (paper) {
    case SongbookPaper::a4: return QStringLiteral("A4");
    case SongbookPaper::long_: return QStringLiteral("Long (8.5 x 13 in)");
    case SongbookPaper::letter: return QStringLiteral("Letter");
    }
    return {};
}

QString paperText(SongbookPaper paper)
{
    return QStringLiteral("SongbookPaper.") + paperName(paper);
}

// Sizes are in points, 72 to the inch, width first: 8.5 x 13 in gives 612 x 936.
QSizeF paperSize(SongbookPaper paper)
{
    switch (paper) {
    case SongbookPaper::a4: return {595.28, 841.89};
    case SongbookPaper::long_: return {612, 936};
    case SongbookPaper::letter: return {612, 792};
    }
    return {};
}

std::optional<SongbookPaper> paperFromName(const QString& name)
{
    // The match is exact and case-sensitive, against paperName and not the label shown to people.
    // An unknown name gives no value, which leaves the fallback to the caller.
    for (SongbookPaper p : kSongbookPapers)
        if (paperName(p) == name)
            return p;
    return std::nullopt;
}

qint64 SongbookOptions::rowsPerColumn() const
{
    const double r = rowHeight();
    // Written as a negation so that a NaN row height is caught along with zero and negative ones,
    // before it is used as a divisor.
    if (!(r > 0))
        return 0;
    // A fixed 140 points and one further row height come off the page before dividing. On Letter
    // with rows of 20 points that is (792 - 140 - 20) / 20 = 31.6, so 31 rows. At 16.3 points the
    // quotient is exactly 39, which rounding could otherwise turn into 38.
    const double rows = (paperSize(paper).height() - 52 - 66 - 22 - r) / r;
    // A hair of slack so that an exact fit is not lost to rounding.
    return std::max<qint64>(0, qint64(std::floor(rows + 1e-9)));
}

qint64 SongbookOptions::pageCount(qint64 songs) const
{
    const qint64 perPage = songsPerPage();
    if (perPage <= 0 || songs <= 0)
        return 0;
    // Rounds up so that a partly filled last page counts: 101 songs at 50 a page give (101 + 49) /
    // 50 = 3. The check above keeps a zero page capacity out of the division.
    return (songs + perPage - 1) / perPage;
}

// ---------------------------------------------------------------- the document

QList<PrintHistoryEntry> SongbookHistory::group(const QString& name) const
{
    for (const auto& [g, entries] : groups)
        if (g == name)
            return entries;
    return {};
}

bool SongbookHistory::hasGroup(const QString& name) const
{
    return std::any_of(groups.begin(), groups.end(), [&](const auto& g) { return g.first == name; });
}

void SongbookHistory::setGroup(const QString& name, const QList<PrintHistoryEntry>& entries)
{
    // An existing group is replaced where it stands, so the order of groups in the saved document
    // does not change. Only a new name goes to the end.
    for (auto& g : groups) {
        if (g.first == name) {
            g.second = entries;
            return;
        }
    }
    groups.append({name, entries});
}

QString SongbookHistory::toJson() const
{
    // Written by hand so that groups and entries keep their order.
    QByteArray out = "{\"groups\":{";
    bool firstGroup = true;
    for (const auto& [name, entries] : groups) {
        if (!firstGroup)
            out += ',';
        firstGroup = false;
        // The name is encoded as a one-element array to get JSON quoting and escaping, then the
        // brackets are cut off: ["mp3"] becomes "mp3".
        const QByteArray key = compactJson(QVariantList{name});
        out += key.mid(1, key.size() - 2);
        out += ":[";
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (i > 0)
                out += ',';
            out += entries[i].toJson();
        }
        out += ']';
    }
    out += "},\"style\":";
    out += style.toJson();
    out += '}';
    return QString::fromUtf8(out);
}

// Accepts two layouts: a bare list, taken as the karaoke group's entries, and an object with
// "groups" and "style". Entries without a usable date all share the same `now`.
SongbookHistory SongbookHistory::fromJson(const QString& text, const QDateTime& now)
{
    const QVariant root = parseJson(text.toUtf8());
    SongbookHistory doc;
    const auto readEntries = [&now](const QVariant& list) {
        QList<PrintHistoryEntry> entries;
        // A group that is missing or null simply has no history, which is not an error.
        if (isNull(list))
            return entries;
        if (!isList(list))
            throw typeError(QStringLiteral("a group's history is not a list"));
        for (const QVariant& e : list.toList())
            entries.append(PrintHistoryEntry::fromJson(e, now));
        return entries;
    };
    if (isList(root)) {
        doc.groups.append({kSongbookKaraoke, readEntries(root)});
    } else if (isMap(root)) {
        const QVariantMap map = root.toMap();
        const QVariant groupsValue = map.value(QStringLiteral("groups"));
        QVariantMap groupMap;
        if (isMap(groupsValue))
            groupMap = groupsValue.toMap();
        else if (!isNull(groupsValue))
            throw typeError(QStringLiteral("\"groups\" is not an object"));
        // Both groups are added even when the document lacks them, and always in this order. A
        // further group would have to be listed here, or its entries would be lost at the next
        // save.
        for (const QString& g : {kSongbookKaraoke, kSongbookMp3})
            doc.groups.append({g, readEntries(groupMap.value(g))});
        const QVariant styleValue = map.value(QStringLiteral("style"));
        if (isMap(styleValue))
            doc.style = SongbookStyle::fromJson(styleValue.toMap());
    }
    return doc;
}

QString defaultSubheading(QDate today)
{
    static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    // An invalid QDate reports month 0, which would index before the start of the table; the clamp
    // turns it into 1.
    const int m = std::clamp(today.month(), 1, 12);
    return QStringLiteral("Songs as of %1 %2").arg(QString::fromLatin1(months[m - 1])).arg(today.year());
}

// ---------------------------------------------------------------- the screen's model

void SongbookScreenState::load(const QVariantList& rows, const QString& historyText)
{
    // Parsed before anything else is touched. If the history cannot be read, the exception leaves
    // the present lines and history as they were, and the caller can still use loadWithoutHistory.
    SongbookHistory doc = SongbookHistory::fromJson(historyText);
    loadWithoutHistory(rows);
    // loadWithoutHistory has just cleared the history and marked it unreadable, so both are put
    // right only after it returns. The group is then selected again, because its history and first
    // page were worked out from the empty document.
    history = std::move(doc);
    historyUnreadable = false;
    selectGroup(group);
}

// Shows the songs with an empty history and default style. The unreadable flag set here stops save
// from writing that empty history over the stored one.
void SongbookScreenState::loadWithoutHistory(const QVariantList& rows)
{
    // Keeps everything about a song together while sorting, so that line, key and group cannot
    // drift apart before they are split into parallel lists.
    struct Row {
        SongbookLine line;
        QString key;
        QString group;
        QString title; // sort texts, made once
        QString artist;
    };
    QList<Row> loaded;
    loaded.reserve(rows.size());
    for (const QVariant& v : rows) {
        const QVariantMap m = v.toMap();
        // A missing or non-string value becomes empty text, so one poor row does not fail the
        // load.
        const auto text = [&m](const char* key) {
            const QVariant value = m.value(QString::fromLatin1(key));
            return isString(value) ? value.toString() : QString();
        };
        Row r;
        r.line = {text("title"), text("number"), text("artist")};
        // The key identifies a song in the print history. Rows without a string key fall back to
        // the song number; an empty string key is kept as it is.
        if (isString(m.value(QStringLiteral("key"))))
            r.key = text("key");
        else
            r.key = text("number");
        // Case is ignored, and any group other than MP3, including a missing one, counts as
        // karaoke, so every row lands in one of the two groups.
        r.group = text("group").toLower() == kSongbookMp3 ? kSongbookMp3 : kSongbookKaraoke;
        r.title = sortText(r.line.title);
        r.artist = sortText(r.line.artist);
        loaded.append(std::move(r));
    }
    // Stable, so songs with equal title and artist keep the order they arrived in.
    std::stable_sort(loaded.begin(), loaded.end(), [](const Row& a, const Row& b) {
        const int byTitle = QString::compare(a.title, b.title, Qt::CaseSensitive);
        return byTitle != 0 ? byTitle < 0 : QString::compare(a.artist, b.artist, Qt::CaseSensitive) < 0;
    });

    // These three lists are parallel: index i in each is the same song. They must be filled and
    // cleared together.
    lines.clear();
    keys.clear();
    groups.clear();
    for (const Row& r : loaded) {
        lines.append(r.line);
        keys.append(r.key);
        groups.append(r.group);
    }
    history = SongbookHistory{};
    historyUnreadable = true;
    selectGroup(group);
}

// Recomputes everything that depends on the group. The history has to be read before the first
// page is reset, because the page follows from it. A group with earlier prints starts in new-songs
// mode, one without starts with the full list.
void SongbookScreenState::selectGroup(const QString& name)
{
    group = name;
    groupLines.clear();
    groupKeys.clear();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (groups[i] == name) {
            groupLines.append(lines[i]);
            groupKeys.append(keys[i]);
        }
    }
    groupHistory = history.group(name);
    newSongsOnly = !groupHistory.isEmpty();
    resetFirstPage();
}

void SongbookScreenState::setNewSongsOnly(bool on)
{
    newSongsOnly = on;
    resetFirstPage();
}

QString SongbookScreenState::groupTitle() const
{
    return group == kSongbookMp3 ? QStringLiteral("MP3") : QStringLiteral("KARAOKE");
}

QSet<QString> SongbookScreenState::printedKeys() const
{
    QSet<QString> printed;
    for (const PrintHistoryEntry& e : groupHistory)
        for (const QString& k : e.keys)
            printed.insert(k);
    return printed;
}

QList<SongbookLine> SongbookScreenState::newSongs() const
{
    const QSet<QString> printed = printedKeys();
    QList<SongbookLine> result;
    // Songs are compared by key, not by title, so a corrected title does not make a printed song
    // new again. Songs that share a key count as printed together.
    for (qsizetype i = 0; i < groupLines.size(); ++i)
        if (!printed.contains(groupKeys[i]))
            result.append(groupLines[i]);
    return result;
}

qint64 SongbookScreenState::lastPrintedPage() const
{
    // Takes the highest page of all entries rather than that of the latest one, since entries need
    // not be in page order. No history gives 0, so numbering starts at page 1.
    qint64 last = 0;
    for (const PrintHistoryEntry& e : groupHistory)
        last = std::max(last, e.last);
    return last;
}

QString SongbookScreenState::supplementLabel() const
{
    // The full list normally takes the first entry, so the entry count is also the next
    // supplement's number: one entry gives "Supplement 1", two give "Supplement 2".
    return QStringLiteral("Supplement %1").arg(groupHistory.isEmpty() ? qsizetype(1) : groupHistory.size());
}

void SongbookScreenState::resetFirstPage()
{
    // After prints that ended on pages 40 and 43, a supplement starts at 44. This overwrites
    // whatever was typed in the field, and the addition saturates so that a huge stored page
    // cannot overflow.
    firstPageField = newSongsOnly ? QString::number(saturatingAdd(lastPrintedPage(), 1)) : QStringLiteral("1");
}

qint64 SongbookScreenState::firstPageFromField() const
{
    bool ok = false;
    const qint64 n = firstPageField.trimmed().toLongLong(&ok);
    // Empty text, words and numbers too large for 64 bits all give 1. Zero and negative numbers
    // pass through and are raised to 1 in buildOptions.
    return ok ? n : 1;
}

// An explicit first page takes the place of the field, which is how a reprint keeps its old
// numbering. The label goes before the subheading: "Supplement 2" and "Main room" give "Supplement
// 2 - Main room", and an empty part leaves no stray dash.
SongbookOptions SongbookScreenState::buildOptions(std::optional<QString> label, std::optional<qint64> firstPage) const
{
    SongbookOptions o;
    const QString heading = headingText.trimmed();
    o.heading = heading.isEmpty() ? QStringLiteral("Songbook") : heading;
    QStringList parts;
    if (label && !label->isEmpty())
        parts.append(*label);
    const QString sub = subheadingText.trimmed();
    if (!sub.isEmpty())
        parts.append(sub);
    o.subheadingLine = parts.join(QStringLiteral(" - "));
    o.firstPage = std::max<qint64>(1, firstPage.value_or(firstPageFromField()));
    o.paper = paper;
    o.columns = columns;
    o.textSize = textSize;
    o.style = history.style;
    o.groupTitle = groupTitle();
    o.iconBytes = iconBytes;
    return o;
}

QString SongbookScreenState::documentName(const SongbookOptions& options)
{
    return options.heading + QLatin1Char(' ') + options.groupTitle;
}

// Filters as selectGroup does, but for any group and without changing the selection. Keys are
// appended to keysOut, so it must start empty for its indexes to match the returned lines.
QList<SongbookLine> SongbookScreenState::linesOf(const QString& name, QStringList* keysOut) const
{
    QList<SongbookLine> out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (groups[i] == name) {
            out.append(lines[i]);
            if (keysOut)
                keysOut->append(keys[i]);
        }
    }
    return out;
}

SongbookBatch SongbookScreenState::currentBatch() const
{
    SongbookBatch b;
    b.group = group;
    b.newSongsOnly = newSongsOnly;
    b.label = newSongsOnly ? supplementLabel() : QStringLiteral("Full list");
    b.lines = newSongsOnly ? newSongs() : groupLines;
    // The full list's label is kept for the history but not printed in the subheading; only a
    // supplement shows its label on the page.
    b.options = buildOptions(newSongsOnly ? std::optional<QString>(b.label) : std::nullopt);
    b.saveName = documentName(b.options);
    return b;
}

SongbookBatch SongbookScreenState::reprintBatch(const PrintHistoryEntry& entry) const
{
    SongbookBatch b;
    b.group = group;
    b.newSongsOnly = newSongsOnly;
    b.label = entry.label;
    // A reprint adds nothing new to the history, so it is marked as not to be recorded.
    b.recordable = false;
    // The entry stores keys, not texts, so the reprint shows today's titles in today's order.
    // Songs since removed from the list are missing from it, and the page count can therefore
    // differ from the first print.
    const QSet<QString> entryKeys(entry.keys.cbegin(), entry.keys.cend());
    for (qsizetype i = 0; i < groupLines.size(); ++i)
        if (entryKeys.contains(groupKeys[i]))
            b.lines.append(groupLines[i]);
    // Recognised by the exact label that currentBatch and allPrintedRecord write, so the text must
    // stay the same in all three.
    const bool fullList = entry.label == QStringLiteral("Full list");
    b.options = buildOptions(fullList ? std::nullopt : std::optional<QString>(entry.label), entry.first);
    b.saveName = documentName(b.options) + QLatin1Char(' ') + entry.label;
    return b;
}

// Works from the batch's own group, not the selected one, so the record is right even if the
// selection has changed since the batch was made. It changes nothing itself; applyRecord does
// that.
SongbookRecord SongbookScreenState::recordFor(const SongbookBatch& batch, const QDateTime& now) const
{
    // Batch lines carry no keys, so they are matched to the group's songs by number, title and
    // artist. Rows alike in all three are all marked as printed, and the message counts keys
    // rather than batch lines.
    const auto identity = [](const SongbookLine& l) {
        return l.number + QLatin1Char('|') + l.title + QLatin1Char('|') + l.artist;
    };
    QSet<QString> printedIds;
    for (const SongbookLine& l : batch.lines)
        printedIds.insert(identity(l));

    QStringList batchGroupKeys;
    const QList<SongbookLine> batchGroupLines = linesOf(batch.group, &batchGroupKeys);
    const QList<PrintHistoryEntry> old = history.group(batch.group);

    PrintHistoryEntry e;
    for (qsizetype i = 0; i < batchGroupLines.size(); ++i)
        if (printedIds.contains(identity(batchGroupLines[i])))
            e.keys.append(batchGroupKeys[i]);
    const qint64 pages = batch.options.pageCount(batch.lines.size());
    e.id = 1;
    // One more than the highest id so far, so gaps do not cause duplicates: ids 1 and 4 give 5.
    for (const PrintHistoryEntry& o : old)
        e.id = std::max(e.id, saturatingAdd(o.id, 1));
    e.label = batch.label;
    e.date = now;
    e.first = batch.options.firstPage;
    // The last page is inclusive: 3 pages from 41 end at 43. At least one page is assumed, so the
    // last page never falls before the first.
    e.last = saturatingAdd(batch.options.firstPage, std::max<qint64>(pages, 1) - 1);

    SongbookRecord record;
    record.group = batch.group;
    // A supplement is added to the earlier entries, while a full list replaces them, because it
    // starts a new book that later supplements build on.
    record.entries = batch.newSongsOnly ? old : QList<PrintHistoryEntry>{};
    record.entries.append(e);
    record.message =
        QStringLiteral("Marked %1 songs as printed (pages %2-%3).").arg(e.keys.size()).arg(e.first).arg(e.last);
    return record;
}

SongbookRecord SongbookScreenState::allPrintedRecord(qint64 lastPage, const QDateTime& now) const
{
    // A single entry holding every key of the selected group takes the place of its history, so
    // nothing is new until songs are added, and the next supplement starts at lastPage + 1.
    PrintHistoryEntry e;
    e.id = 1;
    e.label = QStringLiteral("Full list");
    e.date = now;
    e.first = 1;
    e.last = lastPage;
    e.keys = groupKeys;
    return {group, {e}, QStringLiteral("All current songs marked as printed (pages 1-%1).").arg(lastPage)};
}

SongbookRecord SongbookScreenState::startOverRecord() const
{
    // With no entries left, every song counts as new, and applying the record switches back to the
    // full list from page 1.
    return {group, {}, {}};
}

// Builds the document as it would be with the record, leaving the model as it is, so it can be
// used before applyRecord.
SongbookHistory SongbookScreenState::historyWith(const SongbookRecord& record) const
{
    SongbookHistory next = history;
    next.setGroup(record.group, record.entries);
    return next;
}

void SongbookScreenState::applyRecord(const SongbookRecord& record)
{
    // Changes memory only and does not call save. The history is updated for whichever group was
    // printed, before the check on the selected one.
    history.setGroup(record.group, record.entries);
    if (record.group != group)
        return; // the operator has moved on to the other group; it reads its history when chosen
    groupHistory = record.entries;
    newSongsOnly = !record.entries.isEmpty();
    resetFirstPage();
}

QString SongbookScreenState::markPrinted(const QList<SongbookLine>& printed, const SongbookOptions& options,
                                         const QDateTime& now)
{
    SongbookBatch batch = currentBatch();
    batch.lines = printed;
    batch.options = options;
    // The record must be made before the history is replaced, because it reads the old entries for
    // the next id and for the list it extends.
    const SongbookRecord record = recordFor(batch, now);
    replaceGroupHistory(record.entries);
    applyRecord(record);
    return record.message;
}

void SongbookScreenState::markAllPrinted(qint64 lastPage, const QDateTime& now)
{
    const SongbookRecord record = allPrintedRecord(lastPage, now);
    replaceGroupHistory(record.entries);
    // replaceGroupHistory stores and saves the entries but leaves the mode and first page alone;
    // this step brings those up to date.
    applyRecord(record);
}

void SongbookScreenState::startOver()
{
    replaceGroupHistory({});
    applyRecord(startOverRecord());
}

void SongbookScreenState::replaceGroupHistory(const QList<PrintHistoryEntry>& entries)
{
    history.setGroup(group, entries);
    save();
    groupHistory = entries;
}

void SongbookScreenState::setStyle(const SongbookStyle& style)
{
    // The style lives in the history document, so saving it writes every group's entries too, and
    // buildOptions picks it up for the next batch.
    history.style = style;
    save();
}

// Does nothing when no saveDocument is set. While the history is marked unreadable, changes stay
// in memory only, until a successful load clears the flag.
void SongbookScreenState::save() const
{
    // A history that could not be read is never written over by accident.
    if (saveDocument && !historyUnreadable)
        saveDocument(history.toJson());
}

} // namespace melorun
