#include "support/songbook_lines.h"

#include <QRandomGenerator>

namespace melorun::test {

QList<SongbookLine> japaneseSongbookLines(int count)
{
    QList<char32_t> pool;
    for (char32_t cp = 0x4E00; cp < 0x5A00; ++cp)
        pool.append(cp);
    for (char32_t cp = 0x3041; cp <= 0x3093; ++cp)
        pool.append(cp);
    for (char32_t cp = 0x30A1; cp <= 0x30F3; ++cp)
        pool.append(cp);
    QRandomGenerator random(29);
    const auto word = [&](int min, int max) {
        QString text;
        const int n = int(random.bounded(min, max + 1));
        for (int i = 0; i < n; ++i) {
            const char32_t cp = pool[qsizetype(random.bounded(int(pool.size())))];
            text += QString::fromUcs4(&cp, 1);
        }
        return text;
    };
    QList<SongbookLine> lines;
    for (int i = 0; i < count; ++i)
        lines.append({word(5, 12), QString::number(300000 + i), word(3, 6)});
    return lines;
}

} // namespace melorun::test
