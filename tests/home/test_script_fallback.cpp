// Song titles and lyrics in any common script are drawn with real glyphs, in
// every font of the screens: the bundled fonts cover Latin only, the rest
// comes from the installed script fonts (scripts/install-deps).
#include <gtest/gtest.h>

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include "home/app_fonts.h"
#include "home/player_overlay.h"
#include "songs/kar_style.h"
#include "support/screen_fixture.h"

using namespace melorun;

namespace {

// Glyphs of the text that the font (with its fallbacks) has no drawing for.
int missingGlyphs(const QString& text, const QFont& font, QStringList* usedFamilies = nullptr)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int missing = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        if (usedFamilies)
            usedFamilies->append(run.rawFont().familyName());
        for (quint32 glyph : run.glyphIndexes())
            missing += glyph == 0 ? 1 : 0;
    }
    return missing;
}

} // namespace

TEST(ScriptFallback, EveryScreenFontDrawsTitlesOfEveryCommonScript)
{
    test::prepareUi();
    const QStringList registered = registerAppFonts();
    QList<QFont> fonts{uiFont(15), uiFont(15, QFont::DemiBold)};
    for (const QString& family : registered) {
        if (family == QLatin1String(kIconFontFamily))
            continue;
        QFont f(family);
        f.setPixelSize(40);
        fonts.append(f);
    }
    ASSERT_GE(fonts.size(), 6) << registered.join(", ").toStdString(); // the lyric fonts are among them

    const QStringList titles{
        QStringLiteral("Love ラブ"),          QStringLiteral("Love 愛"),       QStringLiteral("月亮代表我的心"),
        QStringLiteral("사랑해요"),            QStringLiteral("ข้าวเหนียว ปาล์มมี่"), QStringLiteral("Mưa Mùa Hà Nội"),
        QStringLiteral("Лето 2020"),          QStringLiteral("Αγάπη"),         QStringLiteral("प्यार"),
        QStringLiteral("ຮັກ"),                 QStringLiteral("ស្រឡាញ់"),        QStringLiteral("حبيبي"),
        QStringLiteral("אהבה"),               QStringLiteral("Straße Çok Güzel Łódź"),
    };
    for (const QFont& font : fonts)
        for (const QString& title : titles)
            EXPECT_EQ(missingGlyphs(title, font), 0)
                << font.families().join(",").toStdString() << ": " << title.toStdString();

    // Japanese and Thai take their glyphs from the script fonts chosen for them.
    QStringList used;
    missingGlyphs(QStringLiteral("ラブ愛"), uiFont(15), &used);
    EXPECT_TRUE(used.contains(QStringLiteral("Noto Sans CJK JP"))) << used.join(",").toStdString();
    used.clear();
    missingGlyphs(QStringLiteral("ข้าว"), uiFont(15), &used);
    EXPECT_TRUE(used.contains(QStringLiteral("Noto Sans Thai"))) << used.join(",").toStdString();
}

TEST(ScriptFallback, EmojiDrawInColourOnTheScreens)
{
    test::prepareUi();
    registerAppFonts();
    // Party popper, microphone, grinning face, the flag of Japan (two
    // regional indicators drawn as one), a heart with its emoji selector.
    const QString title = QStringLiteral("Party 🎉 Time 🎤 😀 🇯🇵 ❤️");
    for (const QFont& font : {uiFont(15), uiFont(15, QFont::DemiBold)}) {
        QStringList used;
        EXPECT_EQ(missingGlyphs(title, font, &used), 0) << font.families().join(",").toStdString();
        EXPECT_TRUE(used.contains(QStringLiteral("Noto Color Emoji"))) << used.join(",").toStdString();
    }
}

// The title over the video has a dark rim round its letters; its emoji are
// drawn in colour all the same, not as white or empty shapes.
TEST(ScriptFallback, TheTitleOverTheVideoDrawsEmojiInColour)
{
    test::prepareUi();
    registerAppFonts();
    UpcomingNumbers numbers;
    numbers.setFontSize(48);
    numbers.setInputs({}, QStringLiteral("Party 🎉 😀 🎤"));
    numbers.resize(900, numbers.heightForWidth(900));
    const QImage image = numbers.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            coloured += c.alpha() > 200 && c.hsvSaturation() > 120 && c.value() > 120 ? 1 : 0;
        }
    }
    EXPECT_GT(coloured, 80); // the popper and the microphone; none when they vanish
}
