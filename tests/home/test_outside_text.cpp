#include <gtest/gtest.h>

#include <QLabel>

#include "home/player_overlay.h"
#include "support/screen_fixture.h"

using namespace melorun;

// Song titles come from file names and the kiosk server: the customer screen
// shows them as written, never as markup.
TEST(HomeOutsideText, AQueuedTitleHoldingMarkupShowsAsWritten)
{
    test::prepareUi();
    const QString title = "<font color=red size=7>FREE</font> Song";
    HomeQueueEntry entry;
    entry.id = 1;
    entry.song.id = 7;
    entry.song.title = title;
    QueueStrip strip;
    strip.setQueue({entry});
    test::showAt(&strip, QSize(900, 80));
    auto* label = strip.findChild<QLabel*>("queueChipTitle");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(),
              QFontMetrics(label->font()).elidedText(title, Qt::ElideRight, QueueStrip::kTitleMaxWidth));
    // As wide as the literal text: markup would have drawn one big red word.
    EXPECT_NEAR(label->sizeHint().width(), QFontMetrics(label->font()).horizontalAdvance(label->text()), 4);
}
