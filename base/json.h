#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace melorun {

// JSON to channel value: objects become QVariantMap, arrays QVariantList,
// null the invalid QVariant, whole numbers that fit exactly qint64, other numbers double.
QVariant fromJson(const QJsonValue& value);

// Parses UTF-8 JSON text into a channel value. Throws StateError with the
// parser's message on bad input.
QVariant parseJson(const QByteArray& text);

// Channel value to JSON. Byte arrays become base64 text.
QJsonValue toJson(const QVariant& value);

// The text form of a value: a text as it is, null as "", numbers and flags
// as JSON writes them, maps and lists as compact JSON.
QString jsonValueText(const QVariant& value);

// Members of an object in the order they are to be written.
using OrderedMembers = QList<QPair<QString, QVariant>>;

// Compact JSON text (no white space). Maps are written in key order; use
// compactJsonObject where a file's member order is fixed.
QByteArray compactJson(const QVariant& value);
QByteArray compactJsonObject(const OrderedMembers& members);

// The member names of an object in valid JSON text, in the order the text
// gives them (QJsonObject and QVariantMap sort them): the top-level object
// for an empty path, else the object reached by following the member names
// of the path. A name given twice is listed once, where it first stands.
// Empty when the text is not valid JSON or the path leads to no object.
QStringList jsonMemberNames(const QByteArray& text, const QStringList& path = {});

} // namespace melorun
