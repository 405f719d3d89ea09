#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "home/circle_icon_button.h"
#include "home/home_app.h"
#include "home/home_client.h"
#include "home/home_layout.h"
#include "home/home_screen.h"
#include "home/home_screen_state.h"
#include "home/home_toolbar.h"
#include "home/icons.h"
#include "home/insert_coin_ring.h"
#include "home/message_panel.h"
#include "home/player_overlay.h"
#include "home/side_panel_slot.h"
#include "songs/kar_parser.h"
#include "support/screen_fixture.h"

using namespace melorun;
using test::RecordingChannel;

namespace {

struct Song {
    qint64 id;
    QString number;
    QString title;
    QString artist;
};

const QList<Song> kSongs = {
    {1, "350001", "Night Song", "Band"},
    {2, "357890", "Ocean Eyes Forever and Ever", "The Long Name Orchestra"},
    {3, "359999", "Queen Song", "QUEEN"},
    {4, "412230", "Dancing in the Moonlight", "Summer Crew"},
    {5, "508812", "Twinkle Twinkle Little Star", "Traditional"},
    {6, "", "Unnumbered Demo", ""},
    {7, "611004", "Last Dance", "Night Owls"},
};

QVariantMap songMap(const Song& s)
{
    return {{"id", s.id}, {"title", s.title}, {"artist", s.artist}, {"songBookNumber", s.number}};
}

// A queue of the given songs (by index in kSongs); entry ids from 100.
QVariantList queueOf(const QList<int>& songs)
{
    QVariantList out;
    qint64 entry = 100;
    for (int i : songs)
        out.append(QVariantMap{{"id", entry++}, {"song", songMap(kSongs[i])}});
    return out;
}

// A free-play kiosk in standby, as the controller reports it.
QVariantMap standbyState()
{
    return {{"hasPermission", true},   {"playerMode", "standby"},      {"productionMode", "kar"},
            {"coinOperated", false},   {"availableCredits", qint64(1073741824)}, {"currentIsVideo", true},
            {"queue", QVariantList()}, {"isFullscreen", false}};
}

QVariantMap with(QVariantMap base, const QVariantMap& changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

// The customer application over a video picture, on its own recording
// channel, with time on a fake clock.
struct Kiosk {
    FakeClock clock;
    RecordingChannel channel{kHomeChannelName};
    std::unique_ptr<HomeClient> client;
    std::unique_ptr<QWidget> window;
    HomeApp* app = nullptr;

    explicit Kiosk(QSize size, const QVariantMap& state = standbyState())
    {
        test::prepareUi();
        setCurrentClock(&clock);
        client = std::make_unique<HomeClient>(&channel, &clock);
        window = std::make_unique<Stage>();
        new test::FrameLayer(test::testVideoFrame(), window.get());
        app = new HomeApp(*client, window.get());
        if (!state.isEmpty())
            push(state);
        test::showAt(window.get(), size);
    }
    ~Kiosk()
    {
        window.reset();
        client.reset();
        setCurrentClock(nullptr);
    }

    HomeScreen* screen() const { return app->homeScreen(); }
    HomeScreenState& state() const { return screen()->state(); }
    const HomePresentation& fields() const { return state().fields(); }
    PlayerOverlay* overlay() const { return screen()->playerOverlay(); }

    void push(const QVariantMap& state) { channel.push("stateUpdate", state); }
    void pushSongs()
    {
        QVariantList list;
        for (const Song& s : kSongs)
            list.append(songMap(s));
        channel.push("songsUpdated", list);
    }
    void resize(QSize size)
    {
        window->resize(size);
        QCoreApplication::processEvents();
    }
    void advance(qint64 ms)
    {
        clock.advance(ms);
        QCoreApplication::processEvents();
    }

    // Fills every child of the window.
    class Stage : public QWidget {
    protected:
        void resizeEvent(QResizeEvent* e) override
        {
            for (QObject* o : children())
                if (o->isWidgetType())
                    static_cast<QWidget*>(o)->setGeometry(rect());
            QWidget::resizeEvent(e);
        }
    };
};

// The "karSong" message of a fixture KAR file.
QVariantMap karSongMessage(const QString& file, const QString& title, const QString& artist)
{
    const KarParseResult parse = parseKarFile(QStringLiteral(MELORUN_FIXTURES_DIR "/kar/") + file);
    QVariantList lines;
    for (const KarLyricLine& line : parse.lines) {
        QVariantList pairs;
        for (const KarLyricSyllable& s : line)
            pairs.append(QVariant(QVariantList{qint64(s.first), s.second}));
        lines.append(QVariantMap{{"syllables", pairs}});
    }
    return {{"error", QString()}, {"title", title}, {"artist", artist}, {"lines", lines}};
}

// A touch at a point of the window, delivered through the window as the
// system delivers it (so it reaches whatever lies under that point).
void touchAt(Kiosk& k, QPoint windowPos)
{
    QTest::mouseClick(k.window->windowHandle(), Qt::LeftButton, Qt::NoModifier, windowPos);
    QCoreApplication::processEvents();
}

QPoint centreInWindow(const Kiosk& k, QWidget* w) { return w->mapTo(k.window.get(), w->rect().center()); }

bool shown(QWidget* w) { return w && w->isVisible(); }

// Every piece of text or control a customer must be able to read or press,
// with its rectangle in the window.
QList<std::pair<QString, QRect>> keyItems(Kiosk& k)
{
    QList<std::pair<QString, QRect>> out;
    QWidget* top = k.window.get();
    auto add = [&](const QString& name, QWidget* w, QRect r = QRect()) {
        if (!shown(w))
            return;
        if (r.isNull())
            r = w->rect();
        out.append({name, QRect(w->mapTo(top, r.topLeft()), r.size())});
    };
    HomeScreen* s = k.screen();
    for (HomeToolbar* bar : {s->toolbar(), s->bodyToolbar()}) {
        add("queue button", bar->queueButton());
        add("Admin button", bar->adminButton());
    }
    if (MessagePanel* panel = s->bodyPanel()) {
        add("notice title", panel->titleLabel());
        add("notice message", panel->messageLabel());
        add("notice button", panel->button());
        for (QLabel* l : {panel->titleLabel(), panel->messageLabel()})
            EXPECT_GE(l->height(), l->heightForWidth(l->width())) << "clipped: " << l->text().toStdString();
    }
    if (shown(s->playerLayer())) {
        TransportBar* bar = s->playerOverlay()->transportBar();
        add("skip", bar->skipButton());
        add("search", bar->searchButton());
        add("full screen", bar->fullscreenButton());
        UpcomingNumbers* numbers = s->playerOverlay()->upcomingNumbers();
        const QList<QRectF> rects = numbers->itemRects();
        for (int i = 0; i < rects.size(); ++i)
            add(i < numbers->numbers().size() ? numbers->numbers()[i] : QString("current title"), numbers,
                rects[i].toAlignedRect());
        if (shown(s->playerOverlay()->queueStrip()))
            for (QWidget* chip : s->playerOverlay()->queueStrip()->chips())
                if (chip->visibleRegion().boundingRect().width() == chip->width())
                    add("queue chip", chip);
        InsertCoinOverlay* coin = s->insertCoinOverlay();
        if (shown(coin)) {
            out.clear();  // everything else lies under the dimmed layer
            add("coin dial", coin->ring(), coin->ring()->dialRect());
            add("coin cancel", coin->ring()->cancelButton());
        }
    }
    return out;
}

// No key item is cut by the window's edge or overlaps another.
void expectLayoutHolds(Kiosk& k)
{
    const QRect window = k.window->rect();
    const auto items = keyItems(k);
    EXPECT_GE(items.size(), 2);
    for (const auto& [name, r] : items)
        EXPECT_TRUE(window.contains(r)) << name.toStdString() << " leaves the window";
    for (int i = 0; i < items.size(); ++i)
        for (int j = i + 1; j < items.size(); ++j)
            EXPECT_FALSE(items[i].second.intersects(items[j].second))
                << items[i].first.toStdString() << " overlaps " << items[j].first.toStdString();
}

} // namespace

// The screens a customer meets, at the kiosk's usual size, in portrait and at
// the smallest and largest sizes the layout must hold; every picture is kept
// to be looked at, and its key items are checked for room.
TEST(HomeScreenLook, ScreenshotsAndRoomAtEverySize)
{
    struct Scene {
        const char* name;
        QVariantMap state;
        std::function<void(Kiosk&)> act;
    };
    const QVariantMap playing = with(standbyState(), {{"playerMode", "song"}, {"queue", queueOf({4, 0, 1, 2, 3, 6, 5})}});
    const Scene scenes[] = {
        {"standby", standbyState(), {}},
        {"kar", with(playing, {{"currentIsVideo", false}, {"currentTitle", "Twinkle Twinkle Little Star"}}),
         [](Kiosk& k) {
             k.channel.push("karSong", karSongMessage("twinkle.kar", "Twinkle Twinkle Little Star", "Traditional"));
             k.channel.push("karClock", QVariantMap{{"player", qint64(1)}, {"pos", qint64(9000)}, {"playing", false}});
         }},
        {"video", with(playing, {{"currentTitle", "Dancing in the Moonlight"}, {"queue", queueOf({3, 0, 1})}}), {}},
        {"insert_coin", with(standbyState(), {{"coinOperated", true}, {"availableCredits", qint64(0)},
                                              {"showInsertCoinDialog", true}, {"pulseRemainder", qint64(2)},
                                              {"pulsesPerCoin", qint64(5)}, {"queue", queueOf({0})}}), {}},
        {"maintenance", with(standbyState(), {{"maintenanceMode", true}, {"queue", queueOf({0, 1, 2})}}), {}},
        {"permission", QVariantMap(), {}},  // before the first state
        {"panel_open", with(playing, {{"currentTitle", "Ocean Eyes Forever and Ever"}}),
         [](Kiosk& k) { k.state().openSelect(); }},
        {"fullscreen_queue", with(playing, {{"isFullscreen", true}, {"currentTitle", "Twinkle Twinkle Little Star"}}), {}},
    };
    const QSize sizes[] = {{1280, 720}, {720, 1280}, {800, 600}, {1920, 1080}};
    for (const Scene& scene : scenes) {
        for (QSize size : sizes) {
            const QString name = QString("home_%1_%2x%3").arg(scene.name).arg(size.width()).arg(size.height());
            SCOPED_TRACE(name.toStdString());
            Kiosk k(size, scene.state);
            if (scene.act)
                scene.act(k);
            QCoreApplication::processEvents();
            test::grabToPng(k.window.get(), name);
            expectLayoutHolds(k);
        }
    }
}

// ---- layout rules ----

// The breakpoints and proportions of the player layout.
TEST(HomeLayoutRules, BreakpointsAndProportions)
{
    struct Case {
        QSize size;
        bool fullscreen;
        bool select;
        bool queue;
        bool wide;
        double panelWidth;
        bool portrait;
        double insetRight;
        bool dim;
    };
    const Case cases[] = {
        {{699, 600}, false, true, false, false, 0.86 * 699, false, 0.0, true},  // narrow: the panel over a dim layer
        {{700, 600}, false, true, false, true, 300.0, false, 300.0, false},      // wide from 700: clamped to 300
        {{1280, 720}, false, false, true, true, 380.0, false, 380.0, false},     // 0.36 x 1280 = 460.8, clamped to 380
        {{1000, 700}, false, true, false, true, 360.0, false, 360.0, false},     // 0.36 x 1000 inside the bounds
        {{1280, 720}, false, false, false, true, 380.0, false, 0.0, false},      // nothing open, nothing inset
        {{800, 1000}, false, false, false, true, 300.0, true, 0.0, false},       // portrait: no side panels
        {{800, 1000}, true, false, false, true, 300.0, false, 0.0, false},       // full screen is never portrait
        {{600, 600}, false, false, false, false, 0.86 * 600, false, 0.0, false}, // square is landscape
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1x%2 full %3").arg(c.size.width()).arg(c.size.height()).arg(c.fullscreen).toStdString());
        HomeState state;
        state.isFullscreen = c.fullscreen;
        HomePresentation screen;
        screen.selectPanelOpen = c.select;
        screen.queuePanelOpen = c.queue;
        const HomeLayout l = HomeLayout::compute(QSizeF(c.size), state, screen);
        EXPECT_EQ(l.wide, c.wide);
        EXPECT_DOUBLE_EQ(l.panelWidth, c.panelWidth);
        EXPECT_EQ(l.portrait, c.portrait);
        EXPECT_DOUBLE_EQ(l.insetRight, c.insetRight);
        EXPECT_EQ(l.dimShown, c.dim);
        EXPECT_EQ(l.toolbarShown, !c.fullscreen);
        if (l.portrait) {
            EXPECT_EQ(l.videoArea(), QRectF(0, 0, 800, 450));
            EXPECT_EQ(l.portraitPanelArea(), QRectF(0, 450, 800, 550));
            EXPECT_TRUE(l.selectShowing);  // one of the two panels is always on screen
        } else {
            EXPECT_EQ(l.videoArea().width(), c.size.width() - c.insetRight);
        }
    }
}

// Which body shows: maintenance over locked over the player; the permission
// request when access is missing, and before the first state arrives.
TEST(HomeLayoutRules, BodyPrecedence)
{
    struct Case {
        bool maintenance, locked, permission;
        HomeBody body;
    };
    const Case cases[] = {
        {true, true, false, HomeBody::maintenance}, {false, true, false, HomeBody::locked},
        {false, false, true, HomeBody::player},     {false, false, false, HomeBody::permission},
        {true, false, true, HomeBody::maintenance},
    };
    for (const Case& c : cases) {
        HomeState s;
        s.maintenanceMode = c.maintenance;
        s.appLocked = c.locked;
        s.hasPermission = c.permission;
        EXPECT_EQ(homeBodyFor(s), c.body) << c.maintenance << c.locked << c.permission;
    }

    Kiosk k(QSize(1280, 720), QVariantMap());
    EXPECT_EQ(k.screen()->body(), HomeBody::permission);
    ASSERT_NE(k.screen()->bodyPanel(), nullptr);
    EXPECT_EQ(k.screen()->bodyPanel()->titleLabel()->text(), "Video access needed");
    EXPECT_FALSE(k.screen()->playerLayer()->isVisible());
    k.push(with(standbyState(), {{"appLocked", true}}));
    EXPECT_EQ(k.screen()->bodyPanel()->titleLabel()->text(), "Kiosk locked");
    EXPECT_EQ(k.screen()->bodyPanel()->messageLabel()->text(),
              "Unlock the kiosk in Admin > Locked to resume karaoke playback.");
    EXPECT_EQ(k.screen()->bodyPanel()->button(), nullptr);
    k.push(standbyState());
    EXPECT_EQ(k.screen()->bodyPanel(), nullptr);
    EXPECT_TRUE(k.screen()->playerLayer()->isVisible());
}

// When the big number display is placed over the video.
TEST(HomeLayoutRules, NumberDisplayShows)
{
    struct Case {
        const char* label;
        const char* playerMode;
        const char* productionMode;
        bool select, numberMode, songbookOnly, entry;
        QSize size;
        bool shown;
    };
    const Case cases[] = {
        {"standby, nothing open", "standby", "kar", false, false, false, false, {1280, 720}, true},
        {"standby in YouTube mode", "standby", "youtube", false, false, false, false, {1280, 720}, false},
        {"song, select panel in search mode", "song", "kar", true, false, false, false, {1280, 720}, false},
        {"song, select panel in number mode", "song", "kar", true, true, false, false, {1280, 720}, true},
        {"song, songbook only", "song", "kar", true, false, true, false, {1280, 720}, true},
        {"song, remote entry", "song", "kar", false, false, false, true, {1280, 720}, true},
        {"song, portrait shows Select Song in number mode", "song", "kar", false, true, false, false, {800, 1000}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const HomeState s = HomeState::fromMap(with(standbyState(), {{"playerMode", c.playerMode},
                                                                     {"productionMode", c.productionMode},
                                                                     {"songbookOnly", c.songbookOnly}}));
        HomePresentation f;
        f.selectPanelOpen = c.select;
        f.numberMode = c.numberMode;
        f.remoteEntryActive = c.entry;
        EXPECT_EQ(HomeLayout::compute(QSizeF(c.size), s, f).numberDisplayShown, c.shown);
    }
}

// Prefix matches by song-book number; the exact number wins, else the lowest.
TEST(HomeLayoutRules, NumberMatching)
{
    QList<SongSummary> songs;
    for (const Song& s : kSongs)
        songs.append(SongSummary{s.id, s.title, s.artist, s.number});
    struct Case {
        QString typed;
        QStringList matches;
        QString best;
    };
    const Case cases[] = {
        {"35", {"350001", "357890", "359999"}, "350001"},
        {"357890", {"357890"}, "357890"},
        {"36", {}, ""},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        QStringList numbers;
        for (const SongSummary& s : matchingSongs(songs, c.typed))
            numbers << s.songBookNumber;
        EXPECT_EQ(numbers, c.matches) << c.typed.toStdString();
        const std::optional<SongSummary> best = bestMatch(songs, c.typed);
        EXPECT_EQ(best ? best->songBookNumber : QString(), c.best) << c.typed.toStdString();
    }
}

// ---- commands ----

// Each toolbar, transport and prompt press sends its home command with its
// arguments, and presses that only open a panel send nothing.
TEST(HomeScreenCommands, EachPressSendsItsCommand)
{
    using Finder = std::function<QWidget*(HomeScreen*)>;
    auto transport = [](CircleIconButton* (TransportBar::*button)() const) -> Finder {
        return [button](HomeScreen* s) -> QWidget* { return (s->playerOverlay()->transportBar()->*button)(); };
    };
    const Finder adminButton = [](HomeScreen* s) -> QWidget* { return s->toolbar()->adminButton(); };
    const Finder queueButton = [](HomeScreen* s) -> QWidget* { return s->toolbar()->queueButton(); };
    struct Case {
        const char* label;
        QVariantMap state;
        Finder press;
        QString command;  // none when empty
        QVariant args;
    };
    const QVariantMap queued = with(standbyState(), {{"queue", queueOf({0, 1})}});
    const Case cases[] = {
        {"skip in standby with songs queued", queued, transport(&TransportBar::skipButton), "next", QVariant()},
        {"skip while a song plays", with(standbyState(), {{"playerMode", "song"}}), transport(&TransportBar::skipButton),
         "next", QVariant()},
        {"skip in standby with nothing queued", standbyState(), transport(&TransportBar::skipButton), "", QVariant()},
        {"full screen on", queued, transport(&TransportBar::fullscreenButton), "setFullscreen",
         QVariantMap{{"value", true}}},
        {"full screen off", with(queued, {{"isFullscreen", true}}), transport(&TransportBar::fullscreenButton),
         "setFullscreen", QVariantMap{{"value", false}}},
        {"search opens Select Song", queued, transport(&TransportBar::searchButton), "", QVariant()},
        {"queue button opens the queue", queued, queueButton, "", QVariant()},
        {"Admin", queued, adminButton, "openAdmin", QVariant()},
        {"Admin over the maintenance notice", with(queued, {{"maintenanceMode", true}}),
         [](HomeScreen* s) -> QWidget* { return s->bodyToolbar()->adminButton(); }, "openAdmin", QVariant()},
        {"queue button over the notice does nothing", with(queued, {{"maintenanceMode", true}}),
         [](HomeScreen* s) -> QWidget* { return s->bodyToolbar()->queueButton(); }, "", QVariant()},
        {"Cancel on the insert-coin prompt",
         with(queued, {{"coinOperated", true}, {"availableCredits", qint64(0)}, {"showInsertCoinDialog", true}}),
         [](HomeScreen* s) -> QWidget* { return s->insertCoinOverlay()->ring()->cancelButton(); }, "cancelInsertCoin",
         QVariant()},
        {"Allow Video Access", with(queued, {{"hasPermission", false}}),
         [](HomeScreen* s) -> QWidget* { return s->bodyPanel()->button(); }, "requestPermission", QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Kiosk k(QSize(1280, 720), c.state);
        ASSERT_TRUE(QTest::qWaitFor([&] { return k.screen()->readySent(); }, 2000));
        k.channel.clear();
        QWidget* button = c.press(k.screen());
        ASSERT_TRUE(shown(button));
        touchAt(k, centreInWindow(k, button));
        if (c.command.isEmpty()) {
            EXPECT_EQ(k.channel.names(), QStringList());
        } else {
            ASSERT_EQ(k.channel.names(), QStringList{c.command});
            EXPECT_EQ(k.channel.commands[0].args, c.args);
        }
    }

    // The two opening presses open their panel, each closing the other.
    Kiosk k(QSize(1280, 720), queued);
    touchAt(k, centreInWindow(k, k.overlay()->transportBar()->searchButton()));
    EXPECT_TRUE(k.fields().selectPanelOpen);
    touchAt(k, centreInWindow(k, k.screen()->toolbar()->queueButton()));
    EXPECT_TRUE(k.fields().queuePanelOpen);
    EXPECT_FALSE(k.fields().selectPanelOpen);
}

// ---- timers ----

// The controls hide after 5 s without a touch and come back on the next one;
// an open panel or a remote entry keeps them.
TEST(HomeScreenTimers, ControlsHideAfterFiveSecondsAndComeBackOnTouch)
{
    Kiosk k(QSize(1280, 720), with(standbyState(), {{"queue", queueOf({0, 1})}}));
    TransportBar* bar = k.overlay()->transportBar();
    HomeToolbar* toolbar = k.screen()->toolbar();
    const QPoint skip = centreInWindow(k, bar->skipButton());
    k.advance(4999);
    EXPECT_TRUE(k.fields().controlsVisible);
    EXPECT_TRUE(bar->isVisible());
    k.advance(1);
    EXPECT_FALSE(k.fields().controlsVisible);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(toolbar->isVisible());
    // Outside full screen the numbers stay.
    EXPECT_TRUE(k.overlay()->upcomingNumbers()->isVisible());

    // A touch where the hidden skip button was only brings the controls back.
    k.channel.clear();
    touchAt(k, skip);
    EXPECT_TRUE(k.fields().controlsVisible);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_EQ(k.channel.count("next"), 0);
    // ... and counts as the last touch: 5 s from it they hide again.
    k.advance(3000);
    touchAt(k, QPoint(640, 400));
    k.advance(4999);
    EXPECT_TRUE(k.fields().controlsVisible);
    k.advance(1);
    EXPECT_FALSE(k.fields().controlsVisible);

    // With a panel open they never hide; 5 s after it closes they do.
    touchAt(k, QPoint(640, 400));
    k.state().openSelect();
    k.advance(60000);
    EXPECT_TRUE(k.fields().controlsVisible);
    ASSERT_TRUE(test::tapText(k.screen()->selectSlot(), "Close"));
    EXPECT_FALSE(k.fields().selectPanelOpen);
    k.advance(4999);
    EXPECT_TRUE(k.fields().controlsVisible);
    k.advance(1);
    EXPECT_FALSE(k.fields().controlsVisible);

    // A number typed from the remote keeps them while the entry lasts.
    k.state().showControls();
    k.state().restartEntryTimer();
    k.advance(11000);
    EXPECT_TRUE(k.fields().controlsVisible);
    k.advance(1000 + 5000);
    EXPECT_FALSE(k.fields().controlsVisible);
}

// The titles of the chips a customer can see on the strip: shown, with a
// width, and drawn (at least in part) inside the strip.
QStringList drawnChipTitles(QueueStrip* strip)
{
    QStringList out;
    if (!strip->isVisible())
        return out;
    for (QWidget* chip : strip->chips()) {
        const auto* title = chip->findChild<QLabel*>(QStringLiteral("queueChipTitle"));
        if (chip->isVisible() && chip->width() > 0 && !chip->visibleRegion().isEmpty() && title)
            out.append(title->text());
    }
    return out;
}

// Lets the strip's row catch up with new chips (shown, then laid out, then
// the scroll range), one posted event after another.
void settleStrip(Kiosk& k, QueueStrip* strip)
{
    for (int round = 0; round < 10 && strip->widget()->width() < strip->widget()->minimumSizeHint().width(); ++round)
        k.advance(0);
}

// In full screen there is no toolbar; the queue strip shows the queue while
// the controls do, and the numbers and strip go when they hide. A song queued
// while the strip is on screen gets its chip at once, beside the others.
TEST(HomeScreenTimers, FullScreenOverlaysFollowTheControls)
{
    const QVariantMap fullScreenSong = with(standbyState(), {{"playerMode", "song"}, {"isFullscreen", true}});
    Kiosk k(QSize(1280, 720), with(fullScreenSong, {{"queue", queueOf({0})}}));
    EXPECT_FALSE(k.screen()->toolbar()->isVisible());
    EXPECT_EQ(test::findByToolTip(k.window.get(), "Admin"), nullptr);
    EXPECT_EQ(test::findByToolTip(k.window.get(), "Queue songs"), nullptr);
    QueueStrip* strip = k.overlay()->queueStrip();
    EXPECT_EQ(drawnChipTitles(strip), QStringList{"Night Song"});
    EXPECT_EQ(k.overlay()->transportBar()->fullscreenButton()->icon(), icons::fullscreenExit);

    k.push(with(fullScreenSong, {{"queue", queueOf({0, 1})}}));
    k.advance(0);
    EXPECT_EQ(drawnChipTitles(strip).size(), 2) << drawnChipTitles(strip).join(", ").toStdString();
    const QList<QWidget*> chips = strip->chips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_GT(chips[1]->x(), chips[0]->geometry().right());
    test::grabToPng(k.window.get(), "home_fullscreen_strip_two");

    // A long queue scrolls sideways instead of squeezing its chips.
    k.push(with(fullScreenSong, {{"queue", queueOf({0, 1, 2, 3, 4, 5, 6, 0, 1, 2})}}));
    k.advance(0);
    settleStrip(k, strip);
    EXPECT_EQ(strip->chips().size(), 10);
    EXPECT_GT(strip->horizontalScrollBar()->maximum(), 0);
    EXPECT_GE(drawnChipTitles(strip).size(), 5);

    k.advance(5000);
    EXPECT_FALSE(strip->isVisible());
    EXPECT_FALSE(k.overlay()->upcomingNumbers()->isVisible());
    // Changed while hidden, shown by a touch: the chips are there too.
    k.push(with(fullScreenSong, {{"queue", queueOf({3, 4})}}));
    touchAt(k, QPoint(640, 400));
    EXPECT_TRUE(k.overlay()->upcomingNumbers()->isVisible());
    const QStringList titles = drawnChipTitles(strip);
    ASSERT_EQ(titles.size(), 2);
    EXPECT_TRUE(titles[0].startsWith("Dancing in the")) << titles[0].toStdString();

    // An empty queue shows no strip.
    k.push(fullScreenSong);
    EXPECT_FALSE(strip->isVisible());
}


// A number typed from the remote or the keyboard clears 12 s after the last
// key; one typed on the screen's keypad stays.
TEST(HomeScreenTimers, TypedNumberClearsAfterTwelveSeconds)
{
    Kiosk k(QSize(1280, 720));
    HomeScreenState& s = k.state();
    s.setTypedNumber("3");
    s.restartEntryTimer();
    k.advance(8000);
    s.setTypedNumber("35");
    s.restartEntryTimer();  // the wait starts again from the last key
    k.advance(11999);
    EXPECT_EQ(k.fields().typedNumber, "35");
    EXPECT_TRUE(k.fields().remoteEntryActive);
    k.advance(1);
    EXPECT_EQ(k.fields().typedNumber, "");
    EXPECT_FALSE(k.fields().remoteEntryActive);

    s.setTypedNumber("412");
    k.advance(60000);
    EXPECT_EQ(k.fields().typedNumber, "412");

    // A timer that ends after the screen has gone does nothing.
    s.restartEntryTimer();
    k.window.reset();
    k.advance(12000);
}

// ---- panels ----

// Landscape: the panels slide in at the right edge and push the video area
// in; a narrow screen lays the panel over a dim layer whose tap closes it.
TEST(HomeScreenPanels, SideSlotsInsetAndDimLayer)
{
    Kiosk k(QSize(1280, 720), with(standbyState(), {{"queue", queueOf({0})}}));
    SidePanelSlot* select = k.screen()->selectSlot();
    SidePanelSlot* queue = k.screen()->queueSlot();
    ASSERT_TRUE(select && queue);
    EXPECT_FALSE(select->isVisible());
    EXPECT_FALSE(queue->isVisible());

    k.state().openSelect();
    EXPECT_TRUE(select->isVisible());
    EXPECT_EQ(select->geometry(), QRect(900, 0, 380, 720));
    EXPECT_EQ(k.overlay()->geometry(), QRect(0, 0, 900, 720));
    EXPECT_FALSE(k.screen()->dimLayer()->isVisible());
    // The toolbar lies across the video area only, clear of the panel.
    EXPECT_LE(k.screen()->toolbar()->geometry().right(), 900);

    k.state().openQueue();
    EXPECT_FALSE(select->isVisible());
    EXPECT_EQ(queue->geometry(), QRect(900, 0, 380, 720));
    ASSERT_TRUE(test::tapText(queue, "Close"));
    EXPECT_FALSE(k.fields().queuePanelOpen);
    EXPECT_FALSE(k.fields().selectPanelOpen);
    EXPECT_EQ(k.overlay()->geometry(), QRect(0, 0, 1280, 720));

    // Narrow: the panel covers 86% of the width over the dimmed screen.
    k.resize(QSize(699, 600));
    k.state().openSelect();
    EXPECT_EQ(select->geometry(), QRect(98, 0, 601, 600));
    EXPECT_EQ(k.overlay()->geometry(), QRect(0, 0, 699, 600));
    ASSERT_TRUE(k.screen()->dimLayer()->isVisible());
    test::grabToPng(k.window.get(), "home_panel_narrow_699x600");
    touchAt(k, QPoint(40, 300));
    EXPECT_FALSE(k.fields().selectPanelOpen);
    EXPECT_FALSE(k.screen()->dimLayer()->isVisible());

    // Closed panels keep their widgets (and so their state).
    QWidget* panel = select->child();
    k.state().openSelect();
    k.state().closePanels();
    k.state().openSelect();
    EXPECT_EQ(select->child(), panel);
}

// Portrait: the video on top, one of the two panels always below it; each
// panel's close brings the other.
TEST(HomeScreenPanels, PortraitAlwaysShowsOnePanel)
{
    Kiosk k(QSize(800, 1000));
    EXPECT_TRUE(k.screen()->currentLayout().portrait);
    EXPECT_EQ(k.overlay()->geometry(), QRect(0, 0, 800, 450));
    EXPECT_EQ(k.screen()->selectSlot(), nullptr);
    QWidget* below = k.screen()->portraitPanel();
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(below->objectName(), "selectSongPanel");
    EXPECT_EQ(below->geometry(), QRect(0, 450, 800, 550));

    ASSERT_TRUE(test::tapText(below, "Close"));
    QCoreApplication::processEvents();
    below = k.screen()->portraitPanel();
    EXPECT_EQ(below->objectName(), "queuePanel");
    EXPECT_TRUE(k.fields().queuePanelOpen);
    ASSERT_TRUE(test::tapText(below, "Close"));
    QCoreApplication::processEvents();
    EXPECT_EQ(k.screen()->portraitPanel()->objectName(), "selectSongPanel");
    EXPECT_TRUE(k.fields().selectPanelOpen);

    // The same window in full screen is landscape.
    k.push(with(standbyState(), {{"isFullscreen", true}}));
    EXPECT_FALSE(k.screen()->currentLayout().portrait);
    EXPECT_EQ(k.screen()->portraitPanel(), nullptr);
    ASSERT_NE(k.screen()->selectSlot(), nullptr);
    EXPECT_TRUE(k.screen()->selectSlot()->isVisible());  // the flags carry over
}

// ---- overlay ----

// The upcoming numbers: the first five, empty ones skipped, head first; the
// skip button follows the queue in standby; the lyrics show for a song that
// is not a video.
TEST(PlayerOverlayContent, NumbersSkipAndLyrics)
{
    EXPECT_EQ(UpcomingNumbers::numbersOf(HomeState::fromMap(QVariantMap{{"queue", queueOf({0, 5, 1, 2, 3, 4, 6})}}).queue, 5),
              (QStringList{"350001", "357890", "359999", "412230"}));

    Kiosk k(QSize(1280, 720));
    UpcomingNumbers* numbers = k.overlay()->upcomingNumbers();
    EXPECT_FALSE(numbers->isVisible());  // nothing queued, no title: nothing in the corner
    EXPECT_FALSE(k.overlay()->transportBar()->skipButton()->isEnabled());

    k.push(with(standbyState(), {{"queue", queueOf({0, 1, 2, 3, 4, 6, 5})}}));
    EXPECT_TRUE(numbers->isVisible());
    EXPECT_EQ(numbers->numbers(), (QStringList{"350001", "357890", "359999", "412230", "508812"}));
    EXPECT_TRUE(k.overlay()->transportBar()->skipButton()->isEnabled());

    struct Case {
        const char* playerMode;
        bool isVideo;
        bool lyrics;
    };
    for (const Case& c : {Case{"song", false, true}, Case{"song", true, false}, Case{"standby", false, false},
                          Case{"score", false, false}}) {
        k.push(with(standbyState(), {{"playerMode", c.playerMode}, {"currentIsVideo", c.isVideo}}));
        EXPECT_EQ(k.overlay()->lyricsView() != nullptr, c.lyrics) << c.playerMode << c.isVideo;
        EXPECT_TRUE(k.overlay()->transportBar()->skipButton()->isEnabled() || QString(c.playerMode) == "standby");
    }

    // The view follows the client's song.
    k.push(with(standbyState(), {{"playerMode", "song"}, {"currentIsVideo", false}}));
    KarLyricsView* view = k.overlay()->lyricsView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->song(), nullptr);
    k.channel.push("karSong", karSongMessage("twinkle.kar", "Twinkle", ""));
    EXPECT_EQ(view->song(), k.client->karSong());
    EXPECT_NE(view->song(), nullptr);
}

// What the insert-coin dial shows for the coin box's counts.
TEST(PlayerOverlayContent, InsertCoinFigures)
{
    struct Case {
        qint64 credits, remainder, perCoin;
        qint64 number;
        double progress;
        bool green;
    };
    const Case cases[] = {
        {0, 3, 0, 3, 1.0, false},  // pulses per coin below 1 count as 1; the ring is clamped
        {0, 2, 5, 2, 0.4, false},
        {0, 0, 5, 0, 0.0, false},
        {1, 2, 5, 5, 1.0, true},   // any credit: full and green, showing the pulses per coin
    };
    for (const Case& c : cases) {
        const InsertCoinFigures f = InsertCoinFigures::of(c.credits, c.remainder, c.perCoin);
        EXPECT_EQ(f.number, c.number);
        EXPECT_DOUBLE_EQ(f.progress, c.progress);
        EXPECT_EQ(f.hasCredit, c.green);
    }

    // The prompt takes every touch; it shows only on a coin-operated kiosk.
    Kiosk k(QSize(1280, 720), with(standbyState(), {{"coinOperated", true}, {"availableCredits", qint64(0)},
                                                    {"showInsertCoinDialog", true}, {"queue", queueOf({0})},
                                                    {"pulseRemainder", qint64(2)}, {"pulsesPerCoin", qint64(5)}}));
    InsertCoinRing* ring = k.screen()->insertCoinOverlay()->ring();
    ASSERT_TRUE(ring->isVisible());
    EXPECT_DOUBLE_EQ(ring->shownProgress(), 0.4);
    k.channel.clear();
    touchAt(k, centreInWindow(k, k.overlay()->transportBar()->skipButton()));
    EXPECT_EQ(k.channel.names(), QStringList());
    k.push(with(standbyState(), {{"coinOperated", false}, {"showInsertCoinDialog", true}}));
    EXPECT_FALSE(ring->isVisible());
}
