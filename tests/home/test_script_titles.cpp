// Japanese and Thai titles on the customer screen: the number display's match
// line shows them in real glyphs (screenshots for the eye).
#include <gtest/gtest.h>

#include "home/number_display.h"
#include "home/select_song_panel.h"
#include "home/song_list.h"
#include "home/song_search_body.h"
#include "support/home_kiosk.h"

using namespace melorun;

// Numbers are set directly on the screen state and read back through the display's match line, so
// this covers the lookup and the text, not the keypad.
TEST(ScriptTitlesOnHomeScreen, MatchLineShowsJapaneseAndThaiTitles)
{
    const QVariantList songs{
        QVariantMap{{"id", qint64(1)}, {"title", QStringLiteral("Love ラブ 愛してる")},
                    {"artist", QStringLiteral("宇多田ヒカル")}, {"songBookNumber", "350101"}},
        QVariantMap{{"id", qint64(2)}, {"title", QStringLiteral("เยสเตอร์เดย์ ข้าวเหนียว")},
                    {"artist", QStringLiteral("ปาล์มมี่")}, {"songBookNumber", "350102"}},
    };
    // With a song playing, the number display stays hidden until an open panel is in number mode,
    // which is why the test opens the panel and switches its mode first.
    const QVariantMap state{{"hasPermission", true}, {"productionMode", "kar"}, {"coinOperated", false},
                            {"availableCredits", qint64(1000)}, {"playerMode", "song"},
                            {"karStyle", QVariantMap{{"songbookCard", true}}}};
    test::HomeKiosk h(state, songs);
    h.state().openSelect();
    QCoreApplication::processEvents();
    QWidget* panel = h.screen()->selectSlot()->child();
    ASSERT_TRUE(panel);
    // The panel opens in search mode and this button toggles, so exactly one tap leaves it in
    // number mode.
    test::tap(test::findByToolTip(panel, "Songbook remote"));
    NumberDisplay* display = h.screen()->numberDisplay();
    ASSERT_TRUE(display->isVisible());

    // All six digits are needed to tell the songs apart: a part such as "3501" begins both numbers
    // and would pick the lowest, 350101.
    h.state().setTypedNumber("350101");
    QCoreApplication::processEvents();
    // This compares strings only, so a missing glyph would still pass; the picture shows the
    // drawing.
    EXPECT_EQ(display->matchLine(), QStringLiteral("Love ラブ 愛してる - 宇多田ヒカル"));
    test::grabToPng(h.window.get(), "home_match_japanese");

    h.state().setTypedNumber("350102");
    QCoreApplication::processEvents();
    EXPECT_EQ(display->matchLine(), QStringLiteral("เยสเตอร์เดย์ ข้าวเหนียว - ปาล์มมี่"));
    test::grabToPng(h.window.get(), "home_match_thai");
}

// Emoji in a title show in colour in the search list and in the search field.
TEST(ScriptTitlesOnHomeScreen, SearchShowsEmojiTitles)
{
    // Both titles start with "Party", so only the emoji in the query separates them: "party 🎉"
    // must leave song 1 alone.
    const QVariantList songs{
        QVariantMap{{"id", qint64(1)}, {"title", QStringLiteral("Party 🎉 Time")},
                    {"artist", QStringLiteral("DJ 🎤 Lee")}, {"songBookNumber", "350201"}},
        QVariantMap{{"id", qint64(2)}, {"title", QStringLiteral("Party Rock Anthem")},
                    {"artist", QStringLiteral("LMFAO")}, {"songBookNumber", "350202"}},
    };
    const QVariantMap state{{"hasPermission", true}, {"productionMode", "kar"}, {"coinOperated", false},
                            {"availableCredits", qint64(1000)}, {"playerMode", "song"}};
    test::HomeKiosk h(state, songs);
    h.state().openSelect();
    QCoreApplication::processEvents();
    SelectSongPanel* panel = h.screen()->selectPanel();
    ASSERT_TRUE(panel && panel->searchBody()->isVisible());
    panel->searchBody()->setQuery(QStringLiteral("party 🎉"));
    QCoreApplication::processEvents();
    // Stops the test unless one song is left, since first() must not be called on an empty list.
    ASSERT_EQ(panel->searchBody()->list()->songs().size(), 1);
    EXPECT_EQ(panel->searchBody()->list()->songs().first().title, QStringLiteral("Party 🎉 Time"));
    test::grabToPng(h.window.get(), "home_search_emoji");
}
