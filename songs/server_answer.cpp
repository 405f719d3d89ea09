/*
 * Turns JSON text into a ServerAnswer by reacting to parser events, without building a document
 * tree. Opening and closing brackets move a depth counter, and that depth together with a few
 * flags decides where a finished value goes: into the answer's members, into the list element
 * being built, or straight to the caller's callback. Nested objects and arrays that are not part
 * of the list are written back into one text buffer, which is then placed like a plain value. The
 * callback runs during parsing, so elements may have been delivered before the text proves
 * invalid.
 */
#include "songs/server_answer.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace melorun {

namespace {

// Whole numbers that fit are integers, as the kiosk's own JSON reading gives them.
QVariant numberValue(double d)
{
    // The bound is 2^53, below which a double holds every whole number exactly. So 3.0 becomes the
    // integer 3, while 2.5 and 1e300 stay doubles; the range test also keeps the cast to qint64
    // defined.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0)
        return qint64(d);
    return d;
}

void appendJsonString(std::string& out, const std::string& text)
{
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// The reader's events, turned into what ServerAnswer keeps. Depth counts the
// open objects and arrays: 1 inside the answer's object, 2 inside the listed
// array, 3 inside one of its elements.
class AnswerReader : public nlohmann::json_sax<nlohmann::json> {
public:
    AnswerReader(const QString& listKey, const std::function<void(const QVariant&)>& onElement)
        : m_listKey(listKey), m_onElement(onElement)
    {
    }

    ServerAnswer answer;

    bool null() override { return scalar(QVariant(), "null"); }
    bool boolean(bool value) override { return scalar(value, value ? "true" : "false"); }
    bool number_integer(number_integer_t value) override { return scalar(qint64(value), std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override
    {
        // Above the qint64 range the value becomes a double and loses precision, but the decimal
        // text passed along keeps every digit for use inside a nested value.
        const QVariant v = value <= number_unsigned_t(std::numeric_limits<qint64>::max()) ? QVariant(qint64(value))
                                                                                          : numberValue(double(value));
        return scalar(v, std::to_string(value));
    }
    bool number_float(number_float_t value, const string_t& text) override { return scalar(numberValue(value), text); }
    bool string(string_t& value) override
    {
        if (m_skipping)
            return true;
        if (m_flattenFrom > 0) {
            separate();
            appendJsonString(m_flat, value);
            return true;
        }
        return place(QString::fromStdString(value));
    }
    bool binary(binary_t&) override { return false; }

    bool key(string_t& name) override
    {
        if (m_skipping)
            return true;
        if (m_flattenFrom > 0) {
            separate();
            appendJsonString(m_flat, name);
            m_flat += ':';
            // The value follows its colon directly, so separate() must not put a comma there; it
            // sets the flag again for the next key. The members a and b thus come out as
            // {"a":1,"b":2}.
            m_needComma = false;
            return true;
        }
        (m_depth == 1 ? m_memberKey : m_elementKey) = QString::fromStdString(name);
        return true;
    }

    bool start_object(std::size_t) override { return open('{'); }
    bool end_object() override { return close('}'); }
    bool start_array(std::size_t) override { return open('['); }
    bool end_array() override { return close(']'); }

    // Returning false ends the parse, and sax_parse then reports failure to readServerAnswer.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Where a value begins: the depth it lies at when it is opened or read.
    bool open(char bracket)
    {
        const int at = m_depth++;
        if (m_skipping)
            return true;
        if (m_flattenFrom > 0) {
            separate();
            m_flat += bracket;
            m_needComma = false;
            return true;
        }
        if (at == 0) {
            // The answer itself: only an object is read on.
            answer.isObject = bracket == '{';
            // Skipping is never switched off again: the rest of a top-level array is still checked
            // as JSON, but nothing of it is kept.
            m_skipping = !answer.isObject;
            return true;
        }
        if (at == 1 && bracket == '[' && m_onElement && !m_listKey.isEmpty() && m_memberKey == m_listKey) {
            m_inList = true;
            return true;
        }
        if (at == 2 && m_inList && bracket == '{') {
            m_element = QVariantMap();
            m_inElement = true;
            return true;
        }
        // Any other object or array is kept as its text.
        m_flattenFrom = m_depth;
        m_flat.assign(1, bracket);
        m_needComma = false;
        return true;
    }

    bool close(char bracket)
    {
        const int at = --m_depth;
        if (m_skipping)
            return true;
        if (m_flattenFrom > 0) {
            m_flat += bracket;
            m_needComma = true;
            // The text is complete only when the bracket that started it closes. In
            // {"a":{"b":[1]}} copying starts at depth 2; the "]" gives 2 + 1 = 3 and copying goes
            // on, the inner "}" gives 1 + 1 = 2 and ends it. m_depth is then 1 already, so place()
            // files the text under "a".
            if (at + 1 == m_flattenFrom) {
                m_flattenFrom = 0;
                const QString text = QString::fromStdString(m_flat);
                m_flat.clear();
                return place(text);
            }
            return true;
        }
        if (at == 2 && m_inElement) {
            m_inElement = false;
            // The element is moved out and the state reset before the callback runs, so one
            // element's members never carry over into the next.
            QVariant element(std::move(m_element));
            m_element = QVariantMap();
            m_onElement(element);
            return true;
        }
        if (at == 1 && m_inList)
            m_inList = false;
        return true;
    }

    bool scalar(const QVariant& value, const std::string& text)
    {
        if (m_skipping)
            return true;
        if (m_flattenFrom > 0) {
            separate();
            m_flat += text;
            return true;
        }
        return place(value);
    }

    // A whole value read at the current depth.
    bool place(const QVariant& value)
    {
        // A repeated member name keeps its last value. At depth 2 a plain value or the text of a
        // nested array is itself a list element. A lone top-level value such as 5 arrives at depth
        // 0, matches no branch and is dropped, leaving isObject false.
        if (m_depth == 1)
            answer.members.insert(m_memberKey, value);
        else if (m_depth == 2 && m_inList)
            m_onElement(value);
        else if (m_depth == 3 && m_inElement)
            m_element.insert(m_elementKey, value);
        return true;
    }

    void separate()
    {
        // Called before each key or value copied into the text; the first one after an opening
        // bracket gets no comma.
        if (m_needComma)
            m_flat += ',';
        m_needComma = true;
    }

    // Both references belong to the caller of the constructor and must outlive the reader.
    const QString& m_listKey;
    const std::function<void(const QVariant&)>& m_onElement;
    int m_depth = 0;
    bool m_skipping = false;
    bool m_inList = false;
    bool m_inElement = false;
    QString m_memberKey;
    QString m_elementKey;
    QVariantMap m_element;
    // Depth at which the object or array being kept as text opened; 0: none.
    int m_flattenFrom = 0;
    std::string m_flat;
    bool m_needComma = false;
};

} // namespace

ServerAnswer readServerAnswer(QByteArrayView text, const QString& listKey,
                              const std::function<void(const QVariant& element)>& onElement)
{
    AnswerReader reader(listKey, onElement);
    const char* begin = text.data();
    const bool valid = nlohmann::json::sax_parse(begin, begin + text.size(), &reader);
    // Members read before the fault are discarded too, so a cut-off answer never looks like a
    // short one.
    if (!valid)
        return {};
    return std::move(reader.answer);
}

} // namespace melorun
