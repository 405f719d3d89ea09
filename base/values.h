#pragma once

// Channel values are QVariants holding QVariantMap, QVariantList, QString,
// qint64, double, bool, QByteArray or null. Null is the invalid QVariant
// (a std::nullptr_t variant is read as null too). Readers are strict: a value
// of the wrong type is an error, never a silent conversion.

#include "base/lower_cased.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace melorun {

inline QVariant nullValue() { return QVariant(); }
bool isNull(const QVariant& v);

bool isNumber(const QVariant& v);
bool isInteger(const QVariant& v);
bool isString(const QVariant& v);
bool isBool(const QVariant& v);
bool isMap(const QVariant& v);
bool isList(const QVariant& v);
bool isBytes(const QVariant& v);

// Truncation toward zero that saturates at the 64-bit limits; NaN and
// infinities count as missing.
std::optional<qint64> truncateSaturating(double d);

// The value as a whole number: integers unchanged, reals truncated with
// saturation. nullopt for null, NaN, infinities and every non-number.
std::optional<qint64> numberToInt(const QVariant& v);

// Saturating 64-bit arithmetic.
qint64 saturatingAdd(qint64 a, qint64 b);
qint64 saturatingSub(qint64 a, qint64 b);
qint64 saturatingMul(qint64 a, qint64 b);

// Readers of command arguments: a missing key or a null value gives the
// default; a value of another type raises a StateError naming the key.
qint64 argInt(const QVariantMap& args, const QString& key, qint64 def = 0);
double argDouble(const QVariantMap& args, const QString& key, double def = 0.0);
QString argString(const QVariantMap& args, const QString& key, const QString& def = QString());
bool argBool(const QVariantMap& args, const QString& key, bool def = false);
QVariantList argList(const QVariantMap& args, const QString& key);
QVariantMap argMap(const QVariantMap& args, const QString& key);
QByteArray argBytes(const QVariantMap& args, const QString& key);
// A list of whole numbers; any element that is not a number raises.
QList<qint64> argIntList(const QVariantMap& args, const QString& key);
QStringList argStringList(const QVariantMap& args, const QString& key);

// The arguments of a command: a map stays, anything else becomes an empty map.
QVariantMap argumentsAsMap(const QVariant& args);

} // namespace melorun
