#include "base/lower_cased.h"

#include <cstring>

namespace melorun {

QString lowerCased(const QString& text)
{
    // Four code units at a time: a unit >= 0x80 sends the text to toLower;
    // below that, 'A'..'Z' get bit 0x20. No lane can carry into the next.
    constexpr quint64 kHigh = 0xff80ff80ff80ff80ULL;
    constexpr quint64 kSign = 0x0080008000800080ULL;
    constexpr quint64 kFromA = 0x003f003f003f003fULL;   // 0x80 - 'A'
    constexpr quint64 kPastZ = 0x0025002500250025ULL;   // 0x80 - ('Z' + 1)
    const auto upperBits = [&](quint64 x) { return ((x + kFromA) & ~(x + kPastZ) & kSign) >> 2; };

    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    const qsizetype whole = n & ~qsizetype(3);
    quint64 high = 0;
    quint64 upper = 0;
    for (qsizetype i = 0; i < whole; i += 4) {
        quint64 x;
        std::memcpy(&x, units + i, sizeof x);
        high |= x & kHigh;
        upper |= upperBits(x & ~kHigh);
    }
    bool tailUpper = false;
    for (qsizetype i = whole; i < n; ++i) {
        high |= units[i] & 0xff80;
        tailUpper |= char16_t(units[i] - u'A') < 26;
    }
    if (high != 0)
        return text.toLower();
    if (upper == 0 && !tailUpper)
        return text;

    QString lower(n, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(lower.data());
    for (qsizetype i = 0; i < whole; i += 4) {
        quint64 x;
        std::memcpy(&x, units + i, sizeof x);
        x |= upperBits(x);
        std::memcpy(out + i, &x, sizeof x);
    }
    for (qsizetype i = whole; i < n; ++i)
        out[i] = char16_t(units[i] + (char16_t(units[i] - u'A') < 26 ? 32 : 0));
    return lower;
}

} // namespace melorun
