/*
 * Checks how a song's file name is read into number, title and artist, and how its cleaned form is
 * built. A table gives names with the results expected of them. Then generated names go through
 * the library's functions and through a second statement of the rules in regular expressions, and
 * the two have to agree. That second side normalizes the text first and looks for the number in
 * the result.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>

#include "songs/song_file_name.h"

namespace melorun {
namespace {

// One table row: `name` goes in, the next three are what parsing gives, and `clean` is the whole
// file name afterwards. An empty part means nothing of its kind was found.
struct NameCase {
    QString name;
    QString number;
    QString title;
    QString artist;
    QString clean;
};

TEST(SongFileName, ReadsAndCleansNames)
{
    const QString nbsp(QChar(0x00A0));
    const QString ideographic(QChar(0x3000));
    // A number needs exactly six digits and a separator after them, so "500731Title" and "1234567"
    // stay titles. The last " - " sets off the artist: "A - B - C" gives "A - B" and "C". Where no
    // text is left, as in "___.mid", the name stays unchanged.
    const QList<NameCase> cases{
        {"500731 - My Song - Some Artist.kar", "500731", "My Song", "Some Artist", "500731 - My Song - Some Artist.kar"},
        {"500731_My_Song_-_Some_Artist.MP4", "500731", "My Song", "Some Artist", "500731 - My Song - Some Artist.MP4"},
        {"My Song -Some Artist.kar", "", "My Song", "Some Artist", "My Song - Some Artist.kar"},
        {"My Song- Some Artist.kar", "", "My Song", "Some Artist", "My Song - Some Artist.kar"},
        {"My Song-Some Artist.mp3", "", "My Song-Some Artist", "", "My Song-Some Artist.mp3"},
        {"Rock~Roll - Band.kar", "", "Rock-Roll", "Band", "Rock-Roll - Band.kar"},
        {"Rock ~ Roll.kar", "", "Rock ~ Roll", "", "Rock ~ Roll.kar"},
        {"500731 - 500732 - Title - Artist.kar", "500731", "Title", "Artist", "500731 - Title - Artist.kar"},
        {"A - B - C.kar", "", "A - B", "C", "A - B - C.kar"},
        {"500731Title.kar", "", "500731Title", "", "500731Title.kar"},
        {"500731.kar", "", "500731", "", "500731.kar"},
        {"500731 -.kar", "500731", "", "", "500731.kar"},
        {"1234567 - Seven Digits.kar", "", "1234567", "Seven Digits", "1234567 - Seven Digits.kar"},
        {"Song.Name.kar", "", "Song.Name", "", "Song.Name.kar"},
        {".kar", "", ".kar", "", ".kar"},
        {"Who: Me? - Band.kar", "", "Who: Me?", "Band", "Who_ Me_ - Band.kar"},
        {"   .kar", "", "", "", "   .kar"},
        {"___.mid", "", "", "", "___.mid"},
        {"Title - Artist", "", "Title", "Artist", "Title - Artist"},
        {"  Up-Tempo   Song  .midi", "", "Up-Tempo Song", "", "Up-Tempo Song.midi"},
        // White space beyond the blank: no-break and ideographic spaces, tabs.
        {"500731" + nbsp + "-" + nbsp + "My Song" + nbsp + "- Artist.kar", "500731", "My Song", "Artist",
         "500731 - My Song - Artist.kar"},
        {"123456" + nbsp + "Title.kar", "123456", "Title", "", "123456 - Title.kar"},
        {"Title" + ideographic + "-" + ideographic + "Artist.mp3", "", "Title", "Artist", "Title - Artist.mp3"},
        {"500731\t-\tA\tB.kar", "500731", "A B", "", "500731 - A B.kar"},
        // Only ASCII digits make a number; NEL is no white space here.
        {QString::fromUtf16(u"\u0661\u0662\u0663\u0664\u0665\u0666 - Song.kar"), "",
         QString::fromUtf16(u"\u0661\u0662\u0663\u0664\u0665\u0666"), "Song",
         QString::fromUtf16(u"\u0661\u0662\u0663\u0664\u0665\u0666 - Song.kar")},
        {QString::fromUtf16(u"A\u0085-B.kar"), "", QString::fromUtf16(u"A\u0085-B"), "",
         QString::fromUtf16(u"A\u0085-B.kar")},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const SongFileName parsed = parseSongFileName(c.name);
        EXPECT_EQ(parsed.number, c.number);
        EXPECT_EQ(parsed.title, c.title);
        EXPECT_EQ(parsed.artist, c.artist);
        EXPECT_EQ(cleanSongFileName(c.name), c.clean);
    }
    // A clean name that lost its number prefix reads differently a second time.
    EXPECT_EQ(parseSongFileName("500731.kar"), (SongFileName{"", "500731", ""}));
}

// The hand-written replacements against the regular expressions they stand
// for, on random names over an alphabet that exercises every rule.
const QString kSpace = QStringLiteral(
    "[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]");
// Unlike a negative lookaround, this class demands that a character is there: the dash ending
// "500731 -" has nothing after it and is left alone. Both lists have to name the same characters.
const QString kNonSpace = QStringLiteral(
    "[^\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]");

QString normalizeByExpressions(QString s)
{
    // The letters are looked at but not consumed, so both tildes of "a~b~c" are replaced.
    static const QRegularExpression tilde(QStringLiteral("(?<=[A-Za-z])~(?=[A-Za-z])"));
    static const QRegularExpression before(kSpace + "+-(?=" + kNonSpace + ")");
    static const QRegularExpression after("(?<=" + kNonSpace + ")-" + kSpace + "+");
    static const QRegularExpression run(kSpace + "+");
    static const QRegularExpression ends("^" + kSpace + "+|" + kSpace + "+$");
    // Underscores go first because the dash steps look for white space: "A_-B" has to be "A -B"
    // before it can become "A - B".
    s.replace(u'_', u' ');
    s.replace(tilde, QStringLiteral("-"));
    s.replace(before, QStringLiteral(" - "));
    s.replace(after, QStringLiteral(" - "));
    s.replace(run, QStringLiteral(" "));
    // Trimming comes last, since the dash steps can add a blank at an end: " -B" becomes " - B"
    // and then "- B". Trimmed first, it would stay "-B".
    return s.replace(ends, QString());
}

QString numberByExpressions(const QString& name)
{
    static const QRegularExpression prefix("^" + kSpace + "*([0-9]{6})(?:" + kSpace + "*-" + kSpace + "*|" + kSpace + "+)");
    // A dot in first place starts no extension, so ".kar" is read whole.
    const qsizetype dot = name.lastIndexOf(u'.');
    QString rest = normalizeByExpressions(dot >= 1 ? name.left(dot) : name);
    QString number;
    // Repeated prefixes come off one by one while the first number is kept: "500731 - 500732 -
    // Title" gives 500731. A match takes at least seven characters, so the loop ends.
    for (QRegularExpressionMatch m = prefix.match(rest); m.hasMatch(); m = prefix.match(rest)) {
        if (number.isEmpty())
            number = m.captured(1);
        rest = rest.mid(m.capturedLength());
        while (!rest.isEmpty() && QRegularExpression("^" + kSpace).match(rest).hasMatch())
            rest.remove(0, 1);
    }
    return number;
}

TEST(SongFileName, HandWrittenRulesMatchTheExpressions)
{
    const QString alphabet = QString::fromUtf16(u"aZ19-~_ .\t\u00a0\u2003\ufeff\u0085\u00e9");
    // The fixed seed brings the same names in every run, so a failure can be repeated.
    QRandomGenerator random(4711);
    for (int i = 0; i < 40000; ++i) {
        QString name;
        const int length = random.bounded(0, 14);
        for (int k = 0; k < length; ++k)
            name.append(alphabet[random.bounded(int(alphabet.size()))]);
        // Six digits in a row hardly ever come up by chance from this alphabet, so about a third
        // of the names get them in front to reach the prefix rule.
        if (random.bounded(3) == 0)
            name.prepend(QStringLiteral("123456"));
        ASSERT_EQ(normalizeSongFileName(name), normalizeByExpressions(name)) << name.toStdString();
        ASSERT_EQ(parseSongFileName(name).number, numberByExpressions(name)) << name.toStdString();
    }
}

} // namespace
} // namespace melorun
