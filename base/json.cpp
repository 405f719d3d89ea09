/*
 * Converts between JSON and channel values in both directions. Reading goes through QJsonDocument
 * and then recursively through fromJson. Writing appends to one shared buffer: writeValue and
 * writeMembers call each other for nested values, and what they do not write directly goes through
 * toJson and QJsonDocument. A separate scanner walks the raw text for member names, because the
 * parsed objects no longer hold the order of the text.
 */
#include "base/json.h"

#include "base/errors.h"
#include "base/values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QSet>
#include <cmath>

namespace melorun {

QVariant fromJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QVariant();
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const QVariant raw = value.toVariant();
        if (isInteger(raw))
            return qint64(raw.toLongLong());
        const double d = value.toDouble();
        // A whole value held as a double also becomes qint64: 1e3 gives 1000, while 2.5 differs
        // from its truncation and stays a double. The bound is 2^53, from which on a double no
        // longer tells neighbouring integers apart.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0)
            return qint64(d);
        return d;
    }
    case QJsonValue::Array: {
        QVariantList list;
        const QJsonArray arr = value.toArray();
        list.reserve(arr.size());
        for (const QJsonValue& e : arr)
            list.append(fromJson(e));
        return list;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject obj = value.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    }
    return QVariant();
}

QVariant parseJson(const QByteArray& text)
{
    // QJsonDocument only takes objects and arrays at the top; wrap to accept any value.
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &err);
    // The count catches what the added brackets would let through: empty text parses as [] with no
    // element, and "1,2" as [1,2] with two. Both are refused as "not a single value".
    if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        const QString why = err.error != QJsonParseError::NoError ? err.errorString() : QStringLiteral("not a single value");
        throw StateError(QStringLiteral("FormatException: %1").arg(why));
    }
    return fromJson(doc.array().at(0));
}

QJsonValue toJson(const QVariant& value)
{
    if (isNull(value))
        return QJsonValue(QJsonValue::Null);
    if (isBool(value))
        return value.toBool();
    // Must come before the isNumber test, which is true for integers too and would send them
    // through a double, losing digits above 2^53. An unsigned value too large for qint64 is capped
    // at its maximum.
    if (isInteger(value))
        return QJsonValue(qint64(numberToInt(value).value_or(0)));
    if (isNumber(value))
        return value.toDouble();
    if (isString(value))
        return value.toString();
    if (isBytes(value))
        return QString::fromLatin1(value.toByteArray().toBase64());
    if (isMap(value)) {
        QJsonObject obj;
        const QVariantMap m = value.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            obj.insert(it.key(), toJson(it.value()));
        return obj;
    }
    if (isList(value)) {
        QJsonArray arr;
        for (const QVariant& e : value.toList())
            arr.append(toJson(e));
        return arr;
    }
    return QJsonValue::fromVariant(value);
}

namespace {
void writeString(QByteArray& out, const QString& s)
{
    // Escaped as QJsonDocument escapes (a lone surrogate as \uXXXX), without
    // a document per string: a record of 50,000 song paths is written in one
    // pass.
    static const char kHex[] = "0123456789abcdef";
    // Writes the four hex digits from the highest down: 0x001f gives 0, 0, 1, f.
    const auto escaped = [&](char16_t u) {
        out.append("\\u");
        for (int shift = 12; shift >= 0; shift -= 4)
            out.append(kHex[(u >> shift) & 0xF]);
    };
    out.append('"');
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s.at(i).unicode();
        if (u < 0x80) {
            switch (u) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default:
                if (u < 0x20)
                    escaped(u);
                else
                    out.append(char(u));
            }
        } else if (u < 0x800) {
            // Two UTF-8 bytes, the upper five bits and then the lower six: U+00E9 gives C3 A9.
            out.append(char(0xC0 | (u >> 6)));
            out.append(char(0x80 | (u & 0x3F)));
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && s.at(i + 1).isLowSurrogate()) {
            // Both halves make one code point of four bytes, so the low half is skipped: D83D DE00
            // is U+1F600 and gives F0 9F 98 80.
            const char32_t c = QChar::surrogateToUcs4(u, s.at(i + 1).unicode());
            ++i;
            out.append(char(0xF0 | (c >> 18)));
            out.append(char(0x80 | ((c >> 12) & 0x3F)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
            out.append(char(0x80 | (c & 0x3F)));
        } else if (QChar::isSurrogate(u)) {
            // Reached by a low half without its high half, or a high half with no low half after
            // it, also at the end of the text. It has to be caught before the three-byte branch,
            // which would turn it into invalid UTF-8.
            escaped(u);
        } else {
            out.append(char(0xE0 | (u >> 12)));
            out.append(char(0x80 | ((u >> 6) & 0x3F)));
            out.append(char(0x80 | (u & 0x3F)));
        }
    }
    out.append('"');
}

void writeValue(QByteArray& out, const QVariant& v);

// Writes the members in list order and does not look for repeated keys: a key listed twice is
// written twice.
void writeMembers(QByteArray& out, const OrderedMembers& members)
{
    out.append('{');
    bool first = true;
    for (const auto& [key, val] : members) {
        if (!first)
            out.append(',');
        first = false;
        writeString(out, key);
        out.append(':');
        writeValue(out, val);
    }
    out.append('}');
}

void writeValue(QByteArray& out, const QVariant& v)
{
    if (isMap(v)) {
        OrderedMembers members;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            members.append({it.key(), it.value()});
        writeMembers(out, members);
        return;
    }
    if (isList(v)) {
        out.append('[');
        bool first = true;
        // A QStringList passes isList as well; toList turns it into variants, so its texts take
        // the same path.
        for (const QVariant& e : v.toList()) {
            if (!first)
                out.append(',');
            first = false;
            writeValue(out, e);
        }
        out.append(']');
        return;
    }
    // Texts and whole numbers (those a double holds exactly) directly; other
    // values as QJsonDocument writes them.
    constexpr qint64 kExactInDouble = qint64(1) << 53;
    if (isString(v)) {
        writeString(out, v.toString());
        return;
    }
    // Up to 2^53 = 9007199254740992 the digits are written here; 9007199254740993 takes the route
    // below.
    if (isInteger(v) && v.toLongLong() >= -kExactInDouble && v.toLongLong() <= kExactInDouble) {
        out.append(QByteArray::number(v.toLongLong()));
        return;
    }
    // The value travels in an array of one element, since a document holds only an object or array
    // at the top. Cutting the first and last byte removes the brackets: [true] becomes true.
    QJsonArray a;
    a.append(toJson(v));
    const QByteArray doc = QJsonDocument(a).toJson(QJsonDocument::Compact);
    out.append(doc.mid(1, doc.size() - 2));
}
} // namespace

// Only a text at the top loses its quotes; texts inside a map or list keep them. Null and an empty
// text give the same result.
QString jsonValueText(const QVariant& value)
{
    if (isNull(value))
        return QString();
    if (isString(value))
        return value.toString();
    if (isBool(value))
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isInteger(value))
        return QString::number(value.toLongLong());
    // The fewest digits that still read back as the same double, so 0.1 stays "0.1".
    if (isNumber(value))
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    // Byte arrays end up here too and come out as base64 in quotes.
    return QString::fromUtf8(compactJson(value));
}

QByteArray compactJson(const QVariant& value)
{
    QByteArray out;
    writeValue(out, value);
    return out;
}

QByteArray compactJsonObject(const OrderedMembers& members)
{
    QByteArray out;
    writeMembers(out, members);
    return out;
}

namespace {

// Walks valid JSON text once, collecting the member names of the object at a path.
class MemberNameScanner {
public:
    MemberNameScanner(const QByteArray& text, const QStringList& path) : m_text(text), m_path(path) {}

    // Good for one run per object: the position and the collected names are not reset.
    QStringList run()
    {
        value(0, true);
        return m_names;
    }

private:
    void space()
    {
        while (m_i < m_text.size() && (m_text[m_i] == ' ' || m_text[m_i] == '\t' || m_text[m_i] == '\n' || m_text[m_i] == '\r'))
            ++m_i;
    }

    // Expects the position on the opening quote and leaves it just past the closing one.
    QString string()
    {
        const qsizetype start = m_i++;
        bool escaped = false;
        while (m_i < m_text.size() && m_text[m_i] != '"') {
            // The byte after a backslash is skipped with it, so \" does not end the string.
            if (m_text[m_i] == '\\') {
                escaped = true;
                ++m_i;
            }
            ++m_i;
        }
        ++m_i; // closing quote
        const QByteArray token = m_text.mid(start, m_i - start);
        if (!escaped)
            return QString::fromUtf8(token.mid(1, token.size() - 2));
        return QJsonDocument::fromJson("[" + token + "]").array().at(0).toString();
    }

    // depth: how many names of the path lie behind; onPath: whether they all matched.
    void value(qsizetype depth, bool onPath)
    {
        space();
        if (m_i >= m_text.size())
            return;
        const char c = m_text[m_i];
        if (c == '{') {
            ++m_i;
            // Names are collected only once the whole path has matched. With the path a, b the
            // text {"a":{"b":{"x":1}}} reaches the inner object at depth 2 and yields x.
            const bool collect = onPath && depth == m_path.size();
            while (true) {
                space();
                if (m_i >= m_text.size() || m_text[m_i] == '}') {
                    ++m_i;
                    return;
                }
                if (m_text[m_i] == ',') {
                    ++m_i;
                    continue;
                }
                const QString name = string();
                space();
                ++m_i; // ':'
                if (collect && !m_seen.contains(name)) {
                    m_seen.insert(name);
                    m_names.append(name);
                }
                // The value is walked even off the path, because that moves the position to the
                // next member. The depth test must precede m_path[depth], which would otherwise be
                // read past its end.
                value(depth + 1, onPath && depth < m_path.size() && name == m_path[depth]);
            }
        }
        if (c == '[') {
            ++m_i;
            while (true) {
                space();
                if (m_i >= m_text.size() || m_text[m_i] == ']') {
                    ++m_i;
                    return;
                }
                if (m_text[m_i] == ',') {
                    ++m_i;
                    continue;
                }
                // A path holds member names only, so nothing inside an array can match; elements
                // are still walked to find the closing bracket.
                value(depth + 1, false);
            }
        }
        if (c == '"') {
            string();
            return;
        }
        // Numbers, true, false and null end before the next delimiter, which is left for the
        // enclosing loop to handle.
        while (m_i < m_text.size() && !QByteArrayView(",]} \t\n\r").contains(m_text[m_i]))
            ++m_i;
    }

    // Held by reference: the text and the path must outlive the scanner.
    const QByteArray& m_text;
    const QStringList& m_path;
    qsizetype m_i = 0;
    QStringList m_names;
    QSet<QString> m_seen;
};

} // namespace

QStringList jsonMemberNames(const QByteArray& text, const QStringList& path)
{
    // The parse serves only as a check. The scanner relies on it, taking for granted a quote
    // before each name and a colon after it.
    QJsonParseError error;
    QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    return MemberNameScanner(text, path).run();
}

} // namespace melorun
