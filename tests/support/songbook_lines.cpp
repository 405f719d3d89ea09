/*
 * Makes song book rows from fixed-seed random draws, so a given count yields the same rows on each
 * run. One generator draws single characters from a large pool, the other draws whole words from
 * lists by script and sorts the result. The rows depend on the order of the draws as well as the
 * seed, so adding a draw, a word or a script changes the rows that follow.
 */
#include "support/songbook_lines.h"

#include <QRandomGenerator>
#include <algorithm>

namespace melorun::test {

QList<SongbookLine> japaneseSongbookLines(int count)
{
    QList<char32_t> pool;
    // The end is exclusive here, giving 0xC00 = 3072 characters, while the two kana ranges include
    // their last one and add 83 each. About 95 in 100 drawn characters are therefore kanji.
    for (char32_t cp = 0x4E00; cp < 0x5A00; ++cp)
        pool.append(cp);
    for (char32_t cp = 0x3041; cp <= 0x3093; ++cp)
        pool.append(cp);
    for (char32_t cp = 0x30A1; cp <= 0x30F3; ++cp)
        pool.append(cp);
    QRandomGenerator random(29);
    const auto word = [&](int min, int max) {
        QString text;
        // bounded() excludes its upper limit, hence max + 1: word(5, 12) can give 12 characters.
        const int n = int(random.bounded(min, max + 1));
        for (int i = 0; i < n; ++i) {
            const char32_t cp = pool[qsizetype(random.bounded(int(pool.size())))];
            text += QString::fromUcs4(&cp, 1);
        }
        return text;
    };
    QList<SongbookLine> lines;
    // Braced values are evaluated left to right, so the title is drawn before the artist. Numbers
    // run from 300000 upwards without repeats.
    for (int i = 0; i < count; ++i)
        lines.append({word(5, 12), QString::number(300000 + i), word(3, 6)});
    return lines;
}

QList<SongbookLine> mixedScriptSongbookLines(int count)
{
    const QList<QStringList> scripts{
        QStringLiteral("love night dream heart fire rain moon river road summer angel blue").split(' '),
        QStringLiteral("Катюша Лето Песня Любовь Ночь Москва").split(' '),
        QStringLiteral("Ελλάδα Αγάπη Νίκος Θάλασσα").split(' '),
        QStringLiteral("Người Tình Mùa Đông Hà Nội Mưa").split(' '),
        QStringLiteral("ที่นี่ น้ำ รัก เธอ คิดถึง ใจ ฝน ดาว ข้าวเหนียว ไม่ ที่สุด เพลง").split(' '),
        QStringLiteral("ສະບາຍດີ ຮັກ ເພງ ຄິດຮອດ ນ້ຳຕາ").split(' '),
        QStringLiteral("ស្រលាញ់ អូន ព្រាប សុវត្ថិ ចម្រៀង ស្នេហ៍").split(' '),
        QStringLiteral("မင်္ဂလာပါ ချစ်တယ် သီချင်း မြန်မာ").split(' '),
        QStringLiteral("سلام بابا نبيل إنت الموسيقى حبيبي يا نور العين قلبي ليل أحبك").split(' '),
        QStringLiteral("הבה נגילה שָׁלוֹם אהבה לילה שיר ירושלים").split(' '),
        QStringLiteral("कभी मेरे दिल में प्यार तुम्हें क्या हुआ ज़िंदगी गीत").split(' '),
        QStringLiteral("আমার সোনার বাংলা ভালোবাসা গান মন").split(' '),
        QStringLiteral("தமிழ் பாடல் காதல் நிலா கண்ணே").split(' '),
        QStringLiteral("川の流れのように 愛してる 桜 夜空 ラブ 東京").split(' '),
        QStringLiteral("사랑해요 김범수 보고싶다 노래 밤").split(' '),
    };
    const QStringList emoji = QStringLiteral("🎤 🎉 😀 ❤️ 🇯🇵 🎶").split(' ');
    QRandomGenerator random(40);
    const auto words = [&](const QStringList& pool, int max) {
        QStringList out;
        // Draws one to max words; the same word may come up more than once.
        const int n = int(random.bounded(1, max + 1));
        for (int i = 0; i < n; ++i)
            out.append(pool[qsizetype(random.bounded(int(pool.size())))]);
        return out.join(QLatin1Char(' '));
    };
    QList<SongbookLine> lines;
    for (int i = 0; i < count; ++i) {
        const int script = int(random.bounded(int(scripts.size())));
        QString title = words(scripts[script], 6);
        // About one title in twenty gets an emoji and, drawn separately, one in ten a number from
        // 1 to 2024. A title can get both, the emoji first.
        if (random.bounded(20) == 0)
            title += QLatin1Char(' ') + emoji[qsizetype(random.bounded(int(emoji.size())))];
        if (random.bounded(10) == 0)
            title += QLatin1Char(' ') + QString::number(random.bounded(1, 2025));
        // Seven times in ten the artist keeps the title's script. Otherwise a script is drawn
        // afresh, which may land on the same one again.
        const int artistScript = random.bounded(10) < 7 ? script : int(random.bounded(int(scripts.size())));
        lines.append({title, QString::number(200000 + i), words(scripts[artistScript], 3)});
    }
    // Numbers were given out before sorting, so they no longer run in order afterwards.
    std::sort(lines.begin(), lines.end(), compareSongbookLines);
    return lines;
}

} // namespace melorun::test
