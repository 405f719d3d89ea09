/*
 * Pins down the edge behaviour of the value helpers: saturating numbers, strict argument readers,
 * JSON text and atomic file writes. The JSON checks use QJsonDocument as the reference for the
 * exact bytes. The file checks write below a temporary folder and read back after each failure to
 * show that the old content survived.
 */
#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/values.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

using namespace melorun;

TEST(Values, TruncationSaturatesAndTreatsNonFiniteAsMissing)
{
    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    struct Case { double in; std::optional<qint64> out; };
    // As a double, 9223372036854775807.0 rounds up to 2^63, one more than a qint64 holds, so it
    // has to be capped before the conversion. Fractions are cut toward zero: -7.9 gives -7.
    // Infinity is treated as missing, while a huge finite number is capped.
    const Case cases[] = {
        {7.9, 7}, {-7.9, -7}, {0.0, 0}, {1e30, max}, {-1e30, min},
        {9223372036854775807.0, max}, {NAN, std::nullopt}, {INFINITY, std::nullopt}, {-INFINITY, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(truncateSaturating(c.in), c.out) << c.in;
}

TEST(Values, SaturatingArithmetic)
{
    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    EXPECT_EQ(saturatingAdd(max, 1), max);
    EXPECT_EQ(saturatingAdd(min, -1), min);
    EXPECT_EQ(saturatingSub(min, 1), min);
    // Half the maximum times three is about one and a half times the range, and the sign of the
    // product decides which end it stops at.
    EXPECT_EQ(saturatingMul(max / 2, 3), max);
    EXPECT_EQ(saturatingMul(max / 2, -3), min);
    EXPECT_EQ(saturatingAdd(2, 3), 5);
}

TEST(Values, ArgumentReadersAreStrict)
{
    const QVariantMap args{{"n", qint64(5)}, {"r", 7.9}, {"s", QStringLiteral("5")}, {"b", true},
                           {"nul", QVariant()}, {"huge", 1e300}, {"list", QVariantList{qint64(1), 2.5}}};
    EXPECT_EQ(argInt(args, "n"), 5);
    EXPECT_EQ(argInt(args, "r"), 7);
    EXPECT_EQ(argInt(args, "missing", 9), 9);
    // A null value counts as missing and takes the default, whereas a value of the wrong type
    // throws.
    EXPECT_EQ(argInt(args, "nul", 9), 9);
    EXPECT_EQ(argInt(args, "huge"), std::numeric_limits<qint64>::max());
    EXPECT_THROW(argInt(args, "s"), StateError);   // "5" is text, never a number
    EXPECT_THROW(argInt(args, "b"), StateError);   // true is not 1
    EXPECT_THROW(argString(args, "n"), StateError);
    EXPECT_THROW(argBool(args, "n"), StateError);
    // List entries follow the same truncation as single numbers: 2.5 becomes 2.
    EXPECT_EQ(argIntList(args, "list"), (QList<qint64>{1, 2}));
    // Arguments that are not a map read as an empty map instead of throwing.
    EXPECT_EQ(argumentsAsMap(QVariantList{1, 2}), QVariantMap());
    EXPECT_EQ(argumentsAsMap(QVariant()), QVariantMap());
}

TEST(Json, ValuesRoundTripWithOneNullAndWholeNumbersAsIntegers)
{
    const QVariant v = parseJson(R"({"a":null,"b":7,"c":7.5,"d":[1,"x",true],"e":{"f":-3}})");
    const QVariantMap m = v.toMap();
    EXPECT_TRUE(isNull(m.value("a")));
    // A null must stay apart from an absent key, since value() alone returns an empty variant for
    // both.
    EXPECT_TRUE(m.contains("a"));
    EXPECT_TRUE(isInteger(m.value("b")));
    EXPECT_EQ(m.value("c").toDouble(), 7.5);
    EXPECT_EQ(compactJson(v), QByteArray(R"({"a":null,"b":7,"c":7.5,"d":[1,"x",true],"e":{"f":-3}})"));
    // The keys come out in the order given, z before a, where a QVariantMap would sort them.
    EXPECT_EQ(compactJsonObject({{"z", 1}, {"a", QStringLiteral("é\"")}}), QByteArray("{\"z\":1,\"a\":\"é\\\"\"}"));
    EXPECT_THROW(parseJson("{nope"), StateError);

    // Strings come out exactly as QJsonDocument writes them.
    const QString strings[] = {QString(),
                               QStringLiteral("plain"),
                               QStringLiteral("q\"b\\s/"),
                               QStringLiteral("\b\f\n\r\t"),
                               QString::fromUtf16(u"\u0001\u001f\u007f\u2028 é 漢 🎤"),
                               QString(QChar(0xD800)) + QStringLiteral("lone") + QChar(0xDC00),
                               QStringLiteral("\u07ff\u0800\uffff") + QChar(0xDBFF) + QChar(0xDFFF)};
    // The samples include a null string, control characters, surrogates without a partner, a
    // proper pair, and U+07FF and U+0800, where UTF-8 goes from two bytes to three.
    for (const QString& text : strings) {
        const QByteArray expected = QJsonDocument(QJsonObject{{"k", text}}).toJson(QJsonDocument::Compact);
        EXPECT_EQ(compactJsonObject({{"k", text}}), expected) << expected.toStdString();
        // The same text goes in once as a string and once inside a variant, and both must give the
        // same bytes.
        EXPECT_EQ(compactJsonObject({{"k", QVariant(text)}}), expected) << expected.toStdString();
    }
    // So do numbers, whole or not, small or past what a double holds exactly.
    for (const QVariant& number : {QVariant(qint64(0)), QVariant(-7), QVariant(qint64(1) << 53),
                                   QVariant(-(qint64(1) << 53)), QVariant((qint64(1) << 53) + 1),
                                   QVariant(std::numeric_limits<qint64>::max()), QVariant(2.5), QVariant(1e300)}) {
        // 2^53 + 1 is the first whole number a double cannot hold, so a detour through double
        // would show here as a changed last digit.
        const QByteArray expected =
            QJsonDocument(QJsonObject{{"k", QJsonValue::fromVariant(number)}}).toJson(QJsonDocument::Compact);
        EXPECT_EQ(compactJsonObject({{"k", number}}), expected) << expected.toStdString();
    }
}

TEST(AtomicFile, WritesWholeFilePrivatelyAndKeepsOldOnFailure)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/a/b";
    const QString path = folder + "/data.json";
    // The folders a and b do not exist yet; the write has to create them.
    writeFileAtomically(path, "one");
    writeFileAtomically(path, "two");
    EXPECT_EQ(readWholeFile(path), QByteArray("two"));
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_EQ(QFile::permissions(path) & others, 0);
    EXPECT_TRUE(QFile::permissions(path) & QFileDevice::ReadOwner);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"data.json"}); // no temp file left
    // A path whose folder is a file cannot be written; nothing is lost.
    EXPECT_THROW(writeFileAtomically(path + "/x", "three"), StateError);
    EXPECT_EQ(readWholeFile(path), QByteArray("two"));
    // A link at the temporary name is never written through.
    const QString elsewhere = dir.path() + "/elsewhere.txt";
    writeFileAtomically(elsewhere, "mine");
    // Occupies the temporary name with a link to another file. The write must fail, leaving that
    // file's content alone.
    ASSERT_TRUE(QFile::link(elsewhere, temporaryFileFor(path)));
    EXPECT_THROW(writeFileAtomically(path, "four"), StateError);
    EXPECT_EQ(readWholeFile(elsewhere), QByteArray("mine"));
    EXPECT_EQ(readWholeFile(path), QByteArray("two"));
    // The link was not moved over the target either.
    EXPECT_FALSE(QFileInfo(path).isSymLink());
}
