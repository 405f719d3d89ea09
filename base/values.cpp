/*
 * Classifies channel values by their stored type and builds strict argument readers on that,
 * beside saturating 64-bit conversion and arithmetic. Each scalar, map, bytes or plain list reader
 * looks up its key, returns the default or an empty value for null, checks the type and only then
 * converts. The typed list readers start from argList and check the elements as well. A wrong type
 * ends in wrongType, which throws.
 */
#include "base/values.h"

#include "base/errors.h"

#include <cmath>
#include <limits>

namespace melorun {

bool isNull(const QVariant& v)
{
    // QVariantMap::value gives an invalid variant for a missing key, so the readers treat missing
    // and null alike.
    return !v.isValid() || v.metaType().id() == QMetaType::Nullptr;
}

bool isInteger(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    // Bool is not in the list, so true is never taken for the number 1.
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isNumber(const QVariant& v)
{
    const int id = v.metaType().id();
    return isInteger(v) || id == QMetaType::Double || id == QMetaType::Float;
}

bool isString(const QVariant& v) { return v.metaType().id() == QMetaType::QString; }
bool isBool(const QVariant& v) { return v.metaType().id() == QMetaType::Bool; }
bool isMap(const QVariant& v) { return v.metaType().id() == QMetaType::QVariantMap; }
bool isList(const QVariant& v)
{
    const int id = v.metaType().id();
    return id == QMetaType::QVariantList || id == QMetaType::QStringList;
}
bool isBytes(const QVariant& v) { return v.metaType().id() == QMetaType::QByteArray; }

std::optional<qint64> truncateSaturating(double d)
{
    // Neither has an integer value, and casting one to qint64 would be undefined.
    if (std::isnan(d) || std::isinf(d))
        return std::nullopt;
    const double t = std::trunc(d);
    // 2^63 is exactly representable; anything at or above it saturates.
    if (t >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    // The lower limit -2^63 is itself a qint64, so equality returns the exact value. Past both
    // tests the cast is in range: -2.7 was truncated to -2.
    if (t <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(t);
}

std::optional<qint64> numberToInt(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const qulonglong u = v.toULongLong();
        // 2^63 and above are capped, since a plain cast would turn them negative.
        return u > qulonglong(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return truncateSaturating(v.toDouble());
    default:
        if (isInteger(v))
            return v.toLongLong();
        return std::nullopt;
    }
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 r;
    // A sum overflows only when both operands have the same sign, so the sign of b tells the
    // direction: maximum + 1 stays at the maximum.
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return r;
}

qint64 saturatingSub(qint64 a, qint64 b)
{
    qint64 r;
    // A difference overflows upwards only when b is negative: maximum - (-1) gives the maximum.
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return r;
}

qint64 saturatingMul(qint64 a, qint64 b)
{
    qint64 r;
    // Neither factor can be zero here, so differing signs mean the product was too low and equal
    // signs too high.
    if (__builtin_mul_overflow(a, b, &r))
        return ((a < 0) != (b < 0)) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return r;
}

namespace {
[[noreturn]] void wrongType(const QString& key, const char* expected)
{
    throw StateError(QStringLiteral("Invalid argument \"%1\": expected %2.").arg(key, QLatin1String(expected)));
}
} // namespace

qint64 argInt(const QVariantMap& args, const QString& key, qint64 def)
{
    const QVariant v = args.value(key);
    if (isNull(v))
        return def;
    if (!isNumber(v))
        wrongType(key, "a number");
    // A fraction is cut, 2.9 to 2; NaN and infinities pass the type check but give the default.
    return numberToInt(v).value_or(def);
}

double argDouble(const QVariantMap& args, const QString& key, double def)
{
    const QVariant v = args.value(key);
    if (isNull(v))
        return def;
    if (!isNumber(v))
        wrongType(key, "a number");
    const double d = v.toDouble();
    return std::isfinite(d) ? d : def;
}

QString argString(const QVariantMap& args, const QString& key, const QString& def)
{
    const QVariant v = args.value(key);
    // An empty text is not null, so it is returned as it is and does not bring in the default.
    if (isNull(v))
        return def;
    if (!isString(v))
        wrongType(key, "a text");
    return v.toString();
}

bool argBool(const QVariantMap& args, const QString& key, bool def)
{
    const QVariant v = args.value(key);
    if (isNull(v))
        return def;
    if (!isBool(v))
        wrongType(key, "true or false");
    return v.toBool();
}

QVariantList argList(const QVariantMap& args, const QString& key)
{
    const QVariant v = args.value(key);
    if (isNull(v))
        return {};
    if (!isList(v))
        wrongType(key, "a list");
    return v.toList();
}

QVariantMap argMap(const QVariantMap& args, const QString& key)
{
    const QVariant v = args.value(key);
    if (isNull(v))
        return {};
    if (!isMap(v))
        wrongType(key, "a map");
    return v.toMap();
}

QByteArray argBytes(const QVariantMap& args, const QString& key)
{
    const QVariant v = args.value(key);
    if (isNull(v))
        return {};
    if (!isBytes(v))
        wrongType(key, "bytes");
    return v.toByteArray();
}

QList<qint64> argIntList(const QVariantMap& args, const QString& key)
{
    QList<qint64> out;
    for (const QVariant& e : argList(args, key)) {
        // A null element raises too, unlike a null for the whole list, which gives an empty one.
        if (!isNumber(e))
            wrongType(key, "a list of numbers");
        // NaN and infinities are left out, so the result can be shorter than the list and
        // positions may shift.
        if (auto n = numberToInt(e))
            out.append(*n);
    }
    return out;
}

QStringList argStringList(const QVariantMap& args, const QString& key)
{
    QStringList out;
    for (const QVariant& e : argList(args, key)) {
        if (!isString(e))
            wrongType(key, "a list of texts");
        out.append(e.toString());
    }
    return out;
}

QVariantMap argumentsAsMap(const QVariant& args)
{
    // With an empty map, the readers fall back to their defaults.
    return isMap(args) ? args.toMap() : QVariantMap();
}

} // namespace melorun
