#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "base/data_folders.h"
#include "core/kiosk_controller.h"
#include "base/clock.h"
#include "home/home_app.h"
#include "home/home_client.h"
#include "home/home_screen.h"
#include "home/home_screen_state.h"
#include "home/home_toolbar.h"
#include "home/number_display.h"
#include "home/player_overlay.h"
#include "home/select_song_panel.h"
#include "home/song_keypad.h"
#include "home/side_panel_slot.h"
#include "home/song_list.h"
#include "home/song_search_body.h"
#include "home/songbook_card.h"
#include "platform/haptics.h"
#include "platform/services.h"
#include "support/async.h"
#include "support/controller_probe.h"
#include "support/screen_fixture.h"

using namespace melorun;
using test::awaitTask;

namespace {

QVariantMap songMap(qint64 id, const QString& title, const QString& artist, const QString& number)
{
    return {{"id", id}, {"title", title}, {"artist", artist}, {"songBookNumber", number}};
}

const QVariantList kSongs{
    songMap(11, "350001 - Night Song", "Band", "350001"),
    songMap(12, "Morning Song", "Choir", "350002"),
    songMap(13, "Evening", "", "357890"),
    songMap(14, "Other Tune", "X", "120000"),
    songMap(15, "A Very Long Song Title That Goes On And On Past Any Line", "The Long Band Name", "350777"),
};

const QVariantMap kFreePlay{{"hasPermission", true}, {"productionMode", "kar"}, {"coinOperated", false},
                            {"availableCredits", qint64(1073741824)}};

QVariantMap coinState(qint64 credits, qint64 required = 1)
{
    return {{"hasPermission", true},
            {"productionMode", "kar"},
            {"coinOperated", true},
            {"availableCredits", credits},
            {"requiredSongCount", required}};
}

// Counts the haptic pulses the keys ask for.
class CountingHaptics : public Haptics {
public:
    void selectionClick() override { ++clicks; }
    int clicks = 0;
};

// The panel on the recording home channel with the screen state it works
// on: the typed number and the number-mode choice live there.
struct PanelFixture {
    bool ready = [] {
        test::prepareUi();
        test::homeChannel().clear();
        return true;
    }();
    test::RecordingChannel& channel = test::homeChannel();
    HomeClient client{&channel};
    HomeScreenState screen{client};
    SelectSongPanel panel{screen, false};
    NumberDisplay display{screen};

    explicit PanelFixture(const QVariantMap& state = kFreePlay, bool numberMode = true)
    {
        channel.push("stateUpdate", state);
        channel.push("songsUpdated", kSongs);
        screen.setNumberMode(numberMode);
        screen.openSelect();
        test::showAt(&panel, QSize(380, 720));
    }

    const QString& typed() const { return screen.fields().typedNumber; }

    void state(const QVariantMap& s) { channel.push("stateUpdate", s); }
    void typeKeys(const QString& keys)
    {
        for (QChar k : keys)
            ASSERT_TRUE(test::tapText(&panel, QString(k))) << "no key " << QString(k).toStdString();
    }
    QPushButton* insert() const { return panel.insertButton(); }
    QList<qint64> digitsSent() const
    {
        QList<qint64> out;
        for (const auto& c : channel.commands)
            if (c.name == "playDigit")
                out << c.map().value("digit").toLongLong();
        return out;
    }
    SongSummary song(qint64 id) const
    {
        for (const SongSummary& s : client.songs())
            if (s.id == id)
                return s;
        return {};
    }
    void select(std::initializer_list<qint64> ids)
    {
        for (qint64 id : ids)
            panel.toggleSelection(song(id));
    }
};

QVariantList idList(std::initializer_list<qint64> ids)
{
    QVariantList out;
    for (qint64 id : ids)
        out << id;
    return out;
}

} // namespace

// ---- the typed number ----

TEST(TypedNumberDigits, KeepTheLastSix)
{
    const struct {
        const char* text;
        int digit;
        const char* result;
    } cases[] = {{"", 7, "7"}, {"12345", 6, "123456"}, {"123456", 7, "234567"}, {"50001", 0, "500010"}};
    for (const auto& c : cases)
        EXPECT_EQ(appendDigit(c.text, c.digit), c.result) << c.text << " + " << c.digit;
}

// ---- the rules of the selection ----

TEST(SelectionRulesText, LabelsStatusAndLimits)
{
    struct Case {
        bool coin;
        qint64 credits;
        qint64 required;
        qint64 selected;
        QString label;
        QString status;
        bool canInsert;
        qint64 limit;
    };
    const Case cases[] = {
        // Free play: the controller reports a very large credit count.
        {false, 1073741824, 1, 0, "ADD SONG", "Ready to queue.", false, 1},
        {false, 1073741824, 3, 1, "ADD SONG", "Ready to queue.", true, 1},
        {false, 0, 1, 1, "ADD SONG", "Select a song, then tap INSERT.", true, 1},
        // Credits on hand.
        {true, 3, 2, 0, "INSERT / USE CREDIT", "Available credits: 3. Selected 0 / 3.", false, 3},
        {true, 3, 2, 1, "INSERT / USE CREDIT", "Available credits: 3. Selected 1 / 3.", true, 3},
        // No credits: the songs one coin pays for.
        {true, 0, 2, 1, "SELECT 1 MORE", "Select 1 more song(s) before insert coin.", false, 2},
        {true, 0, 3, 0, "SELECT 3 MORE", "Select 3 more song(s) before insert coin.", false, 3},
        {true, 0, 2, 2, "INSERT", "Selected 2 / 2. Ready to insert coin.", true, 2},
        {true, 0, 0, 0, "SELECT 1 MORE", "Select 1 more song(s) before insert coin.", false, 1},
        {true, 0, 0, 1, "INSERT", "Selected 1 / 1. Ready to insert coin.", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString() + " / " + std::to_string(c.selected));
        const SelectionRules r{c.coin, c.credits, c.required};
        EXPECT_EQ(r.insertLabel(c.selected), c.label);
        EXPECT_EQ(r.statusText(c.selected), c.status);
        EXPECT_EQ(r.canInsert(c.selected), c.canInsert);
        EXPECT_EQ(r.selectionLimit(), c.limit);
    }
}

// ---- the panel on the recording channel ----

// Typing a whole song-book number shows its song in the panel and over the
// video, and the insert sends that song's id.
TEST(SelectSongPanelNumber, TypingANumberShowsTheSongAndInsertsIt)
{
    PanelFixture f;
    auto haptics = std::make_shared<CountingHaptics>();
    PlatformServices::instance().provide<Haptics>(Haptics::kind, haptics);
    QSignalSpy inserted(&f.panel, &SelectSongPanel::inserted);

    EXPECT_EQ(f.panel.boxNumber(), "----");
    EXPECT_EQ(f.panel.boxMatchLine(), "Enter songbook number");
    EXPECT_FALSE(f.insert()->isEnabled());
    EXPECT_EQ(f.display.digits(), "");
    EXPECT_EQ(f.display.matchLine(), "");

    // A number typed in part selects the lowest number it begins.
    f.typeKeys("35");
    EXPECT_EQ(f.panel.boxMatchLine(), "350001  350001 - Night Song");
    f.typeKeys("0002");
    EXPECT_EQ(f.typed(), "350002");
    EXPECT_EQ(f.panel.boxNumber(), "350002");
    EXPECT_EQ(f.panel.boxMatchLine(), "350002  Morning Song");
    EXPECT_EQ(f.display.digits(), "350002");
    EXPECT_EQ(f.display.matchLine(), "Morning Song - Choir");
    EXPECT_TRUE(f.display.hasMatch());

    // Back, then the other song.
    ASSERT_TRUE(test::tapText(&f.panel, "Back"));
    f.typeKeys("1");
    EXPECT_EQ(f.display.matchLine(), "Night Song - Band");
    EXPECT_EQ(f.digitsSent(), (QList<qint64>{3, 5, 0, 0, 0, 2, 1}));
    EXPECT_EQ(haptics->clicks, 8);

    EXPECT_EQ(f.insert()->text(), "ADD SONG");
    EXPECT_EQ(f.panel.statusText(), "Ready to queue.");
    ASSERT_TRUE(f.insert()->isEnabled());
    test::tap(f.insert());
    EXPECT_EQ(f.channel.count("insertSelected"), 1);
    EXPECT_EQ(f.channel.lastArgs("insertSelected"), QVariant(QVariantMap{{"songIds", idList({11})}}));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(0).value<QList<qint64>>(), QList<qint64>{11});
    // The insert clears the number everywhere.
    EXPECT_TRUE(f.typed().isEmpty());
    EXPECT_EQ(f.panel.boxNumber(), "----");
    EXPECT_EQ(f.display.digits(), "");
    EXPECT_FALSE(f.insert()->isEnabled());
    // In landscape the insert closes the panel.
    EXPECT_FALSE(f.screen.fields().selectPanelOpen);
    PlatformServices::instance().remove<Haptics>();
}

TEST(SelectSongPanelNumber, NoMatchKeepsInsertDisabled)
{
    PanelFixture f;
    f.typeKeys("36");
    EXPECT_EQ(f.panel.boxMatchLine(), "Enter songbook number");
    EXPECT_EQ(f.display.matchLine(), "No match");
    EXPECT_FALSE(f.display.hasMatch());
    EXPECT_EQ(f.display.digits(), "36");
    EXPECT_EQ(f.display.fill(), "0000");
    EXPECT_FALSE(f.insert()->isEnabled());
    test::tap(f.insert());
    f.panel.insertSelection();
    EXPECT_EQ(f.channel.count("insertSelected"), 0);
    EXPECT_EQ(f.typed(), "36");

    // Seven digits keep the last six; Clear empties the number.
    f.typeKeys("12000001");
    EXPECT_EQ(f.panel.boxNumber(), "000001");
    EXPECT_EQ(f.display.digits(), "000001");
    ASSERT_TRUE(test::tapText(&f.panel, "Clear"));
    EXPECT_TRUE(f.typed().isEmpty());
    EXPECT_EQ(f.display.matchLine(), "");
    EXPECT_EQ(f.display.fill(), "000000");
}

// In coin operation the credits set how many songs one selection holds.
TEST(SelectSongPanelSelection, LimitFollowsCreditsInCoinOperation)
{
    PanelFixture f(coinState(2), false);
    f.select({11, 12, 13});  // the third is over the limit
    EXPECT_EQ(f.panel.selectedIds(), (QSet<qint64>{11, 12}));
    EXPECT_EQ(f.insert()->text(), "INSERT / USE CREDIT");
    EXPECT_EQ(f.panel.statusText(), "Available credits: 2. Selected 2 / 2.");
    f.select({11});  // a selected song is taken out again
    EXPECT_EQ(f.panel.selectedIds(), (QSet<qint64>{12}));

    // A third credit makes room for a third song.
    f.state(coinState(3));
    f.select({11, 13});
    EXPECT_EQ(f.panel.statusText(), "Available credits: 3. Selected 3 / 3.");
    test::tap(f.insert());
    // Sent in list order.
    EXPECT_EQ(f.channel.lastArgs("insertSelected"), QVariant(QVariantMap{{"songIds", idList({11, 12, 13})}}));
    EXPECT_TRUE(f.panel.selectedIds().isEmpty());

    // No credits, two songs a coin: one is not enough, a third is refused.
    f.state(coinState(0, 2));
    f.select({14});
    EXPECT_EQ(f.insert()->text(), "SELECT 1 MORE");
    EXPECT_FALSE(f.insert()->isEnabled());
    EXPECT_EQ(f.panel.statusText(), "Select 1 more song(s) before insert coin.");
    f.select({12, 13});
    EXPECT_EQ(f.panel.selectedIds(), (QSet<qint64>{14, 12}));
    EXPECT_EQ(f.insert()->text(), "INSERT");
    EXPECT_TRUE(f.insert()->isEnabled());
    EXPECT_EQ(f.panel.statusText(), "Selected 2 / 2. Ready to insert coin.");

    // Number mode picks one song, so it cannot fill a two-song coin.
    f.screen.setNumberMode(true);
    f.typeKeys("350001");
    EXPECT_EQ(f.insert()->text(), "SELECT 1 MORE");
    EXPECT_FALSE(f.insert()->isEnabled());
    // Until credits arrive.
    f.state(coinState(1, 2));
    EXPECT_TRUE(f.insert()->isEnabled());
    EXPECT_EQ(f.panel.statusText(), "Available credits: 1. Selected 1 / 1.");

    // Free play: a tap replaces the selection.
    f.state(kFreePlay);
    f.screen.setNumberMode(false);
    f.select({13, 11});
    EXPECT_EQ(f.panel.selectedIds(), (QSet<qint64>{11}));
}

// A rescan that removes a selected song frees its place and never sends it.
TEST(SelectSongPanelSelection, SongsLeavingTheLibraryLeaveTheSelection)
{
    PanelFixture f(coinState(0, 2), false);
    f.select({11, 12});
    EXPECT_TRUE(f.insert()->isEnabled());

    f.channel.push("songsUpdated", QVariantList{kSongs[0], kSongs[2], kSongs[3]});
    EXPECT_EQ(f.panel.selectedIds(), QSet<qint64>{11});
    EXPECT_EQ(f.insert()->text(), "SELECT 1 MORE");
    f.select({13});
    EXPECT_EQ(f.panel.selectedIds(), (QSet<qint64>{11, 13}));
    test::tap(f.insert());
    EXPECT_EQ(f.channel.lastArgs("insertSelected"), QVariant(QVariantMap{{"songIds", idList({11, 13})}}));
}

// The Key and Temp rows show when the operator turned them on; each key
// sends its delta, and the value keys stand out when not at normal.
TEST(SelectSongPanelKeypad, TempoAndKeySendTheirDeltas)
{
    PanelFixture f;
    EXPECT_EQ(test::findByText(&f.panel, "Key +"), nullptr);
    EXPECT_EQ(test::findByText(&f.panel, "Temp -"), nullptr);

    QVariantMap state = kFreePlay;
    state["karStyle"] = QVariantMap{{"tempoEnabled", true}};
    state["karKey"] = qint64(-2);
    state["karTempoPct"] = qint64(100);
    f.state(state);
    SongKeypad* keypad = f.panel.keypad();
    EXPECT_EQ(keypad->keyValueKey()->text(), "Key -2");
    EXPECT_EQ(keypad->keyValueKey()->color(), SongKeypad::highlightColor());
    EXPECT_EQ(keypad->tempoValueKey()->text(), "100%");
    EXPECT_EQ(keypad->tempoValueKey()->color(), SongKeypad::neutralColor());

    const struct {
        const char* key;
        const char* command;
        qint64 delta;
    } presses[] = {{"Key -", "karKey", -1}, {"Key +", "karKey", 1},     {"Key -2", "karKey", 0},
                   {"Temp -", "karTempo", -1}, {"Temp +", "karTempo", 1}, {"100%", "karTempo", 0}};
    for (const auto& p : presses) {
        SCOPED_TRACE(p.key);
        f.channel.clear();
        ASSERT_TRUE(test::tapText(&f.panel, p.key));
        ASSERT_EQ(f.channel.names(), QStringList{p.command});
        EXPECT_EQ(f.channel.lastArgs(p.command), QVariant(QVariantMap{{"delta", p.delta}}));
    }

    state["karKey"] = qint64(3);
    state["karTempoPct"] = qint64(110);
    f.state(state);
    EXPECT_EQ(keypad->keyValueKey()->text(), "Key +3");
    EXPECT_EQ(keypad->tempoValueKey()->text(), "110%");
    EXPECT_EQ(keypad->tempoValueKey()->color(), SongKeypad::highlightColor());
    state["karKey"] = qint64(0);
    f.state(state);
    EXPECT_EQ(keypad->keyValueKey()->text(), "Key 0");
    EXPECT_EQ(keypad->keyValueKey()->color(), SongKeypad::neutralColor());
    // Digits neutral, Clear and Back in their own colours.
    EXPECT_EQ(test::findByName<KeypadKey>(keypad, "keypadKey 5")->color(), SongKeypad::neutralColor());
    EXPECT_EQ(test::findByName<KeypadKey>(keypad, "keypadKey Clear")->color(), SongKeypad::clearColor());
    EXPECT_EQ(test::findByName<KeypadKey>(keypad, "keypadKey Back")->color(), SongKeypad::backColor());
}

// Which mode shows: the dial-pad button switches it; a songbook-only kiosk
// has no button and always types numbers; the close button asks to close.
TEST(SelectSongPanelModes, DialPadSongbookOnlyAndClose)
{
    PanelFixture f(kFreePlay, false);
    EXPECT_FALSE(f.panel.numberMode());
    EXPECT_FALSE(f.panel.numberBody()->isVisible());
    EXPECT_TRUE(f.panel.searchBody()->isVisible());
    test::tap(test::findByToolTip(&f.panel, "Songbook remote"));
    EXPECT_TRUE(f.panel.numberMode());
    EXPECT_TRUE(f.panel.numberBody()->isVisible());
    test::tap(test::findByToolTip(&f.panel, "Songbook remote"));
    EXPECT_FALSE(f.panel.numberMode());

    QVariantMap songbookOnly = kFreePlay;
    songbookOnly["songbookOnly"] = true;
    f.state(songbookOnly);
    EXPECT_TRUE(f.panel.numberMode());
    EXPECT_EQ(test::findByToolTip(&f.panel, "Songbook remote"), nullptr);
    // YouTube mode only searches.
    QVariantMap youtube = songbookOnly;
    youtube["productionMode"] = "youtube";
    f.state(youtube);
    EXPECT_FALSE(f.panel.numberMode());
    EXPECT_EQ(test::findByToolTip(&f.panel, "Songbook remote"), nullptr);
    f.state(songbookOnly);

    // Closing keeps what was typed.
    f.typeKeys("35");
    ASSERT_TRUE(test::tapText(&f.panel, "Close"));
    EXPECT_FALSE(f.screen.fields().selectPanelOpen);
    EXPECT_EQ(f.typed(), "35");
}

// ---- number display and songbook card ----

TEST(NumberDisplayText, MatchLine)
{
    struct Case {
        QString typed;
        std::optional<SongSummary> match;
        QString line;
    };
    const Case cases[] = {
        {"", std::nullopt, ""},
        {"", SongSummary{1, "Night Song", "Band", "350001"}, ""},
        {"36", std::nullopt, "No match"},
        {"350001", SongSummary{1, "350001 - Night Song", "Band", "350001"}, "Night Song - Band"},
        {"350001", SongSummary{1, "  350001-Night Song ", "", "350001"}, "Night Song"},
        {"35", SongSummary{1, "35000 - Five Digits", "Band", "350001"}, "35000 - Five Digits - Band"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(NumberDisplay::matchLine(c.typed, c.match), c.line);
    }
}

TEST(SongbookCardList, MatchesBestMatchAndTapToType)
{
    test::prepareUi();
    test::RecordingChannel& channel = test::homeChannel();
    HomeClient client(&channel);
    channel.push("songsUpdated", kSongs);
    HomeScreenState screen(client);
    SongbookCard card(screen);
    test::showAt(&card, QSize(340, 480));

    EXPECT_EQ(card.heading(), "Songbook results");
    EXPECT_EQ(card.message(), "Type a songbook number");

    screen.setTypedNumber("35");
    EXPECT_EQ(card.heading(), "Songbook 35");
    EXPECT_EQ(card.message(), "");
    QList<qint64> ids;
    for (const SongSummary& s : card.list()->songs())
        ids << s.id;
    EXPECT_EQ(ids, (QList<qint64>{11, 12, 15, 13}));
    EXPECT_EQ(card.list()->songModel()->selectedIds(), QSet<qint64>{11});

    QCoreApplication::processEvents();
    const QRect row = card.list()->rowRect(3);
    ASSERT_TRUE(row.isValid());
    QTest::mouseClick(card.list()->viewport(), Qt::LeftButton, {}, row.center());
    QCoreApplication::processEvents();
    EXPECT_EQ(screen.fields().typedNumber, "357890");
    EXPECT_EQ(card.list()->songModel()->selectedIds(), QSet<qint64>{13});

    screen.setTypedNumber("36");
    EXPECT_EQ(card.message(), "No matches");
}

// ---- end to end on the real controller ----

// Real song files in the kiosk's songs folder, free play: the customer
// types a song's number on the panel and inserts it; the song heads the
// queue and the kiosk turns to playing it.
TEST(SelectSongWithController, TypedNumberQueuesAndPlaysTheSong)
{
    test::prepareUi();
    const QString folder = appDocumentsFolder("songs");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString kar = MELORUN_FIXTURES_DIR "/kar/twinkle.kar";
    ASSERT_TRUE(QFile::copy(kar, folder + "/350001 - Twinkle Star - Band.kar"));
    ASSERT_TRUE(QFile::copy(kar, folder + "/350002 - Other Star - Choir.kar"));

    KioskController controller(ControllerOptions{.mediaOutput = false});
    ASSERT_TRUE(ControllerProbe::waitForStartupScan(controller));
    HomeClient client(controller.homeChannel());
    HomeScreenState screen(client);
    screen.setNumberMode(true);
    SelectSongPanel panel(screen, false);
    test::showAt(&panel, QSize(380, 720));

    awaitTask(client.ready());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.songs().size() == 2; }, 5000));
    EXPECT_FALSE(client.state().coinOperated);
    std::optional<SongSummary> twinkle;
    for (const SongSummary& s : client.songs())
        if (s.title.contains("Twinkle"))
            twinkle = s;
    ASSERT_TRUE(twinkle);
    ASSERT_EQ(twinkle->songBookNumber.size(), 6);

    for (QChar digit : twinkle->songBookNumber)
        ASSERT_TRUE(test::tapText(&panel, QString(digit)));
    EXPECT_EQ(panel.boxMatchLine(), twinkle->songBookNumber + "  " + twinkle->title);
    ASSERT_TRUE(panel.insertButton()->isEnabled());
    test::tap(panel.insertButton());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.queue().isEmpty(); }, 5000));
    EXPECT_EQ(controller.queue().first().song.id, twinkle->id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.state().playerMode == PlayerMode::song; }, 10000));
    ASSERT_FALSE(client.state().queue.isEmpty());
    EXPECT_EQ(client.state().queue.first().song.id, twinkle->id);
    EXPECT_EQ(client.state().currentTitle, twinkle->title);
    EXPECT_TRUE(screen.fields().typedNumber.isEmpty());
}

// ---- on the home screen ----

namespace {

// The customer application over a video picture on the recording channel,
// time on a fake clock.
struct Home {
    FakeClock clock;
    std::unique_ptr<HomeClient> client;
    std::unique_ptr<QWidget> window;
    HomeApp* app = nullptr;

    Home(QSize size, const QVariantMap& state)
    {
        test::prepareUi();
        setCurrentClock(&clock);
        test::homeChannel().clear();
        client = std::make_unique<HomeClient>(&test::homeChannel(), &clock);
        window = std::make_unique<QWidget>();
        auto* video = new test::FrameLayer(test::testVideoFrame(), window.get());
        app = new HomeApp(*client, window.get());
        video->setGeometry(QRect(QPoint(), size));
        app->setGeometry(QRect(QPoint(), size));
        test::homeChannel().push("stateUpdate", state);
        test::homeChannel().push("songsUpdated", kSongs);
        test::showAt(window.get(), size);
    }
    ~Home()
    {
        window.reset();
        client.reset();
        setCurrentClock(nullptr);
    }
    HomeScreen* screen() const { return app->homeScreen(); }
    HomeScreenState& state() const { return screen()->state(); }
    SelectSongPanel* panel() const
    {
        QWidget* w = screen()->currentLayout().portrait ? screen()->portraitPanel() : screen()->selectSlot()->child();
        return qobject_cast<SelectSongPanel*>(w);
    }
    void typeKeys(const QString& keys)
    {
        for (QChar k : keys)
            ASSERT_TRUE(test::tapText(panel(), QString(k))) << "no key " << QString(k).toStdString();
    }
};

QVariantMap withStyle(QVariantMap state)
{
    state["playerMode"] = "song";
    state["karStyle"] = QVariantMap{{"tempoEnabled", true}, {"songbookCard", true}};
    state["karKey"] = qint64(-2);
    return state;
}

} // namespace

// The panel in the home screen's side slot: its keypad types the screen's
// number, which the number display and the songbook card show beside it,
// clear of each other; the insert closes the panel.
TEST(SelectSongOnHomeScreen, LandscapeSlotDisplayAndCard)
{
    Home h(QSize(1280, 720), withStyle(kFreePlay));
    NumberDisplay* display = h.screen()->numberDisplay();
    SongbookCard* card = h.screen()->songbookCard();
    EXPECT_FALSE(display->isVisible());  // a song plays, no panel open
    h.state().openSelect();
    EXPECT_FALSE(display->isVisible());  // search mode
    test::tap(test::findByToolTip(h.panel(), "Songbook remote"));
    EXPECT_TRUE(h.state().fields().numberMode);
    ASSERT_TRUE(display->isVisible());
    ASSERT_TRUE(card->isVisible());
    EXPECT_EQ(h.screen()->selectSlot()->geometry(), QRect(900, 0, 380, 720));

    h.typeKeys("35");
    EXPECT_EQ(h.state().fields().typedNumber, "35");
    EXPECT_EQ(display->digits(), "35");
    EXPECT_EQ(card->heading(), "Songbook 35");
    // The card never covers the number, and both stay left of the panel.
    EXPECT_FALSE(card->geometry().intersects(display->geometry()));
    EXPECT_LE(display->geometry().right(), 900);
    EXPECT_GT(card->geometry().top(), h.screen()->toolbar()->geometry().bottom());
    test::grabToPng(h.window.get(), "select_song_landscape_typing");

    h.typeKeys("0001");
    EXPECT_EQ(display->matchLine(), "Night Song - Band");
    test::grabToPng(h.window.get(), "select_song_landscape_match");
    h.state().setTypedNumber("350777");
    test::grabToPng(h.window.get(), "select_song_landscape_long_title");
    h.state().setTypedNumber("36");
    EXPECT_EQ(display->matchLine(), "No match");
    test::grabToPng(h.window.get(), "select_song_landscape_no_match");

    h.state().setTypedNumber("350001");
    ASSERT_TRUE(test::tapText(h.panel(), "ADD SONG"));
    EXPECT_EQ(test::homeChannel().lastArgs("insertSelected"), QVariant(QVariantMap{{"songIds", idList({11})}}));
    EXPECT_FALSE(h.state().fields().selectPanelOpen);
    EXPECT_TRUE(h.state().fields().typedNumber.isEmpty());
}

// Portrait: the panel fills the area under the video and stays after an
// insert; the number display sits over the video.
TEST(SelectSongOnHomeScreen, PortraitPanelUnderTheVideo)
{
    Home h(QSize(720, 1280), coinState(0, 2));
    h.state().setNumberMode(true);
    SelectSongPanel* panel = h.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry(), QRect(0, 405, 720, 875));
    h.typeKeys("1200");
    NumberDisplay* display = h.screen()->numberDisplay();
    ASSERT_TRUE(display->isVisible());
    // Over the video, below the controls across its top.
    EXPECT_EQ(display->geometry().left(), 0);
    EXPECT_EQ(display->geometry().width(), 720);
    EXPECT_EQ(display->geometry().bottom(), 404);
    EXPECT_GT(display->geometry().top(), h.screen()->playerOverlay()->transportBar()->geometry().bottom());
    EXPECT_EQ(display->matchLine(), "Other Tune - X");
    EXPECT_EQ(panel->insertButton()->text(), "SELECT 1 MORE");
    const QImage shot(test::grabToPng(h.window.get(), "select_song_portrait"));
    ASSERT_EQ(shot.size(), QSize(720, 1280));

    // With a credit the song goes in and the panel stays.
    test::homeChannel().push("stateUpdate", coinState(1, 2));
    test::tap(panel->insertButton());
    EXPECT_EQ(test::homeChannel().count("insertSelected"), 1);
    EXPECT_EQ(h.panel(), panel);
}
