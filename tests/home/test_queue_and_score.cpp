#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QToolButton>

#include "home/circle_icon_button.h"
#include "home/home_toolbar.h"
#include "home/message_panel.h"
#include "home/player_overlay.h"
#include "home/queue_panel.h"
#include "home/score_display.h"
#include "home/side_panel_slot.h"
#include "support/home_kiosk.h"
#include "support/screen_fixture.h"

using namespace melorun;

namespace {

QVariantMap songMap(qint64 id, const QString& number, const QString& title, const QString& artist)
{
    return {{"id", id}, {"title", title}, {"artist", artist}, {"songBookNumber", number}};
}

const QVariantList kSongs{
    songMap(1, "350001", "Night Song", "Band"),
    songMap(2, "357890", "A Very Long Song Title That Goes On And On Well Past Any Two Lines Of The Panel",
            "The Long Name Orchestra And Friends Of The Long Name Orchestra"),
    songMap(3, "359999", "Unsung Demo", ""),
    songMap(4, "412230", "Dancing in the Moonlight", "Summer Crew"),
};

// Queue entries of the songs (by index in kSongs); entry ids from 100, so
// they differ from the song ids.
QVariantList queueOf(const QList<int>& songs)
{
    QVariantList out;
    qint64 entry = 100;
    for (int i : songs)
        out.append(QVariantMap{{"id", entry++}, {"song", kSongs.at(i)}});
    return out;
}

QVariantMap playing(const QVariantList& queue)
{
    return {{"hasPermission", true},
            {"playerMode", queue.isEmpty() ? "standby" : "song"},
            {"productionMode", "kar"},
            {"coinOperated", false},
            {"availableCredits", qint64(1073741824)},
            {"currentIsVideo", true},
            {"currentTitle", queue.isEmpty() ? QString() : queue.first().toMap()["song"].toMap()["title"].toString()},
            {"queue", queue}};
}

struct Kiosk : test::HomeKiosk {
    explicit Kiosk(const QVariantList& queue, QSize size = QSize(1280, 720)) : HomeKiosk(playing(queue), kSongs, size)
    {
    }

    // Opens the queue from the toolbar's button.
    QueuePanel* openQueue()
    {
        touch(screen()->toolbar()->queueButton());
        return screen()->queuePanel();
    }
};

} // namespace

// ---- queue panel ----

TEST(QueuePanelContent, RowsCountAndEmptyMessage)
{
    Kiosk k(queueOf({0, 1, 2}));
    QueuePanel* panel = k.openQueue();
    ASSERT_TRUE(panel && panel->isVisible());
    EXPECT_EQ(panel->countLine(), "3 song(s) in queue");
    EXPECT_TRUE(test::findByText(panel, "3 song(s) in queue"));
    EXPECT_TRUE(test::findByText(panel, "Queue Songs"));
    const QList<QueueEntryRow*> rows = panel->rows();
    ASSERT_EQ(rows.size(), 3);
    // The head is the current one, and the only one.
    EXPECT_TRUE(rows[0]->isCurrent());
    EXPECT_FALSE(rows[1]->isCurrent());
    EXPECT_FALSE(rows[2]->isCurrent());
    EXPECT_EQ(rows[0]->titleLines(), QStringList{"Night Song"});
    EXPECT_EQ(rows[0]->artistLines(), QStringList{"Band"});
    // Long texts take two lines at most, cut with an ellipsis.
    ASSERT_EQ(rows[1]->titleLines().size(), 2);
    EXPECT_TRUE(rows[1]->titleLines()[1].endsWith(QChar(0x2026)));
    ASSERT_EQ(rows[1]->artistLines().size(), 2);
    // No artist: the title alone.
    EXPECT_TRUE(rows[2]->artistLines().isEmpty());
    EXPECT_LT(rows[2]->height(), rows[1]->height());
    for (QueueEntryRow* row : rows)
        EXPECT_EQ(row->removeButton()->toolTip(), "Remove from queue");

    // The next state empties the queue.
    k.push(playing({}));
    EXPECT_EQ(panel->countLine(), "0 song(s) in queue");
    EXPECT_TRUE(panel->showsEmptyMessage());
    EXPECT_TRUE(test::findByText(panel, "No Selected Song"));
    EXPECT_TRUE(test::findByText(panel, "Select songs first"));
    EXPECT_TRUE(panel->rows().isEmpty());

    // "Close" closes it.
    ASSERT_TRUE(test::tapText(panel, "Close"));
    EXPECT_FALSE(k.fields().queuePanelOpen);
}

// A removal sends the entry's queue id (not its song id); the row stays
// until the controller's next state leaves it out.
TEST(QueuePanelContent, RemovingSendsTheEntryId)
{
    Kiosk k(queueOf({0, 1, 3}));
    QueuePanel* panel = k.openQueue();
    ASSERT_TRUE(panel);
    k.touch(panel->rows()[1]->removeButton());
    EXPECT_EQ(k.channel.names(), QStringList{"removeQueueEntry"});
    EXPECT_EQ(k.channel.lastArgs("removeQueueEntry"), QVariant(QVariantMap{{"entryId", qint64(101)}}));
    EXPECT_EQ(panel->rows().size(), 3);

    QVariantList rest = queueOf({0, 1, 3});
    rest.removeAt(1);
    k.push(playing(rest));
    ASSERT_EQ(panel->rows().size(), 2);
    EXPECT_EQ(panel->rows()[1]->entry().id, 102);

    // The current song may be taken out like any other.
    k.touch(panel->rows()[0]->removeButton());
    EXPECT_EQ(k.channel.lastArgs("removeQueueEntry"), QVariant(QVariantMap{{"entryId", qint64(100)}}));
}

// In portrait the queue lies under the video, in place of Select Song.
TEST(QueuePanelContent, PortraitBelowTheVideo)
{
    Kiosk k(queueOf({0}), QSize(800, 1000));
    k.state().openQueue();
    QueuePanel* panel = k.screen()->queuePanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->portrait());
    EXPECT_EQ(panel->geometry(), QRect(0, 450, 800, 550));
    ASSERT_EQ(panel->rows().size(), 1);
    EXPECT_TRUE(panel->rows()[0]->isCurrent());
    k.touch(panel->rows()[0]->removeButton());
    EXPECT_EQ(k.channel.lastArgs("removeQueueEntry"), QVariant(QVariantMap{{"entryId", qint64(100)}}));
}

// ---- score ----

TEST(ScoreDisplayText, PaddedValuesAndCountUp)
{
    struct Case {
        qint64 value;
        QString text;
    };
    for (const Case& c : {Case{0, "00"}, Case{7, "07"}, Case{42, "42"}, Case{100, "100"}, Case{2500, "2500"}}) {
        EXPECT_EQ(ScoreDisplay::scoreText(c.value), c.text);
        // The count-up starts at 0 and ends on the score.
        EXPECT_EQ(ScoreDisplay::valueAt(c.value, 0.0), 0);
        EXPECT_EQ(ScoreDisplay::valueAt(c.value, 1.0), c.value);
    }
    // It rises fast at first, then slows down, and never goes back.
    EXPECT_GT(ScoreDisplay::valueAt(100, 0.3), 60);
    EXPECT_LT(ScoreDisplay::valueAt(100, 0.9), 100);
    qint64 last = 0;
    for (int i = 0; i <= 90; ++i) {
        const qint64 v = ScoreDisplay::valueAt(100, i / 90.0);
        EXPECT_GE(v, last);
        last = v;
    }
}

TEST(ScoreDisplayShown, OnlyInScoreModeWithAValue)
{
    Kiosk k(queueOf({0}));
    PlayerOverlay* overlay = k.screen()->playerOverlay();
    EXPECT_EQ(overlay->scoreDisplay(), nullptr);

    QVariantMap state = playing(queueOf({0}));
    state["playerMode"] = "score";
    k.push(state);
    EXPECT_EQ(overlay->scoreDisplay(), nullptr);  // no value: nothing

    state["scoreValue"] = qint64(7);
    state["karStyle"] = QVariantMap{{"score", qint64(0xFFFFD54F)}};
    k.push(state);
    ScoreDisplay* score = overlay->scoreDisplay();
    ASSERT_TRUE(score && score->isVisible());
    EXPECT_EQ(score->geometry(), overlay->rect());
    EXPECT_EQ(score->shownValue(), 7);  // animations are off: the count-up has ended
    EXPECT_EQ(score->color(), QColor::fromRgba(0xFFFFD54F));
    EXPECT_TRUE(overlay->rect().contains(score->cardRect().toAlignedRect()));

    // The same score again keeps the display; the song mode takes it away.
    k.push(state);
    EXPECT_EQ(overlay->scoreDisplay(), score);
    state["playerMode"] = "song";
    k.push(state);
    QCoreApplication::processEvents();
    EXPECT_EQ(overlay->scoreDisplay(), nullptr);
}

// ---- pictures ----

TEST(QueueAndScoreLook, Screenshots)
{
    {
        Kiosk k(queueOf({0, 1, 2, 3}));
        k.openQueue();
        const QImage shot(test::grabToPng(k.window.get(), "queue_panel_landscape"));
        EXPECT_EQ(shot.size(), QSize(1280, 720));
    }
    {
        Kiosk k({});
        k.openQueue();
        test::grabToPng(k.window.get(), "queue_panel_empty");
    }
    {
        Kiosk k(queueOf({3, 0}), QSize(720, 1280));
        k.state().openQueue();
        test::grabToPng(k.window.get(), "queue_panel_portrait");
    }
    {
        QVariantMap state = playing(queueOf({0, 3}));
        state["playerMode"] = "score";
        state["scoreValue"] = qint64(87);
        state["karStyle"] = QVariantMap{{"score", qint64(0xFFFFD54F)}};
        Kiosk k({});
        k.push(state);
        const QImage shot(test::grabToPng(k.window.get(), "score_display"));
        EXPECT_EQ(shot.size(), QSize(1280, 720));
    }
}
