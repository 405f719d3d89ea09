#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "base/data_folders.h"
#include "core/kiosk_controller.h"
#include "home/home_client.h"
#include "home/number_display.h"
#include "home/select_song_panel.h"
#include "home/song_keypad.h"
#include "home/song_list.h"
#include "home/song_search_body.h"
#include "home/songbook_card.h"
#include "home/typed_number.h"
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

QList<SongSummary> summaries(const QVariantList& maps)
{
    QList<SongSummary> out;
    for (const QVariant& m : maps)
        out << SongSummary::fromMap(m);
    return out;
}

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

// The panel on the recording home channel, the way the home screen holds
// it: the typed number and the number-mode choice live outside the panel.
struct PanelFixture {
    bool ready = [] {
        test::prepareUi();
        test::homeChannel().clear();
        return true;
    }();
    test::RecordingChannel& channel = test::homeChannel();
    HomeClient client{&channel};
    TypedNumber typed;
    SelectSongPanel panel{client, typed};
    NumberDisplay display{client, typed};

    explicit PanelFixture(const QVariantMap& state = kFreePlay, bool numberMode = true, QSize size = QSize(380, 720))
    {
        channel.push("stateUpdate", state);
        channel.push("songsUpdated", kSongs);
        QObject::connect(&panel, &SelectSongPanel::numberModeRequested, &panel,
                         &SelectSongPanel::setNumberModeSetting);
        panel.setNumberModeSetting(numberMode);
        test::showAt(&panel, size);
    }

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

// ---- matching and the typed number ----

TEST(SongNumberMatching, PrefixSortedAndBestMatch)
{
    const QList<SongSummary> songs = summaries({songMap(3, "C", "", "359999"), songMap(1, "A", "", "357890"),
                                                songMap(2, "B", "", "350000"), songMap(4, "D", "", "")});
    struct Case {
        QString typed;
        QList<qint64> matching;
        qint64 best;  // 0: none
    };
    const Case cases[] = {
        {"35", {2, 1, 3}, 2},     {"357890", {1}, 1}, {"36", {}, 0},
        {"", {}, 0},              {"3578", {1}, 1},   {"3", {2, 1, 3}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QList<qint64> ids;
        for (const SongSummary& s : matchingSongs(songs, c.typed))
            ids << s.id;
        EXPECT_EQ(ids, c.matching);
        const std::optional<SongSummary> best = bestMatch(songs, c.typed);
        EXPECT_EQ(best ? best->id : 0, c.best);
    }
}

TEST(TypedNumberModel, DigitsKeepTheLastSixBackAndClear)
{
    EXPECT_EQ(appendDigit("", 7), "7");
    EXPECT_EQ(appendDigit("12345", 6), "123456");
    EXPECT_EQ(appendDigit("123456", 7), "234567");

    TypedNumber typed;
    QSignalSpy changes(&typed, &TypedNumber::changed);
    for (int d : {3, 5, 0, 0, 0, 1, 7})
        typed.addDigit(d);
    EXPECT_EQ(typed.value(), "500017");
    typed.back();
    EXPECT_EQ(typed.value(), "50001");
    typed.clear();
    typed.back();  // nothing to remove: no change
    typed.clear();
    EXPECT_TRUE(typed.isEmpty());
    EXPECT_EQ(changes.count(), 9);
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

    // Part of a number selects the lowest number it begins.
    f.typeKeys("35");
    EXPECT_EQ(f.panel.boxMatchLine(), "350001  350001 - Night Song");
    f.typeKeys("0002");
    EXPECT_EQ(f.typed.value(), "350002");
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
    EXPECT_TRUE(f.typed.isEmpty());
    EXPECT_EQ(f.panel.boxNumber(), "----");
    EXPECT_EQ(f.display.digits(), "");
    EXPECT_FALSE(f.insert()->isEnabled());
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
    EXPECT_EQ(f.typed.value(), "36");

    // Seven digits keep the last six; Clear empties the number.
    f.typeKeys("12000001");
    EXPECT_EQ(f.panel.boxNumber(), "000001");
    EXPECT_EQ(f.display.digits(), "000001");
    ASSERT_TRUE(test::tapText(&f.panel, "Clear"));
    EXPECT_TRUE(f.typed.isEmpty());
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
    f.panel.setNumberModeSetting(true);
    f.typeKeys("350001");
    EXPECT_EQ(f.insert()->text(), "SELECT 1 MORE");
    EXPECT_FALSE(f.insert()->isEnabled());
    // Until credits arrive.
    f.state(coinState(1, 2));
    EXPECT_TRUE(f.insert()->isEnabled());
    EXPECT_EQ(f.panel.statusText(), "Available credits: 1. Selected 1 / 1.");

    // Free play: a tap replaces the selection.
    f.state(kFreePlay);
    f.panel.setNumberModeSetting(false);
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
    QSignalSpy closed(&f.panel, &SelectSongPanel::closeRequested);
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

    ASSERT_TRUE(test::tapText(&f.panel, "Close"));
    EXPECT_EQ(closed.count(), 1);
    // Closing keeps what was typed.
    f.typeKeys("35");
    ASSERT_TRUE(test::tapText(&f.panel, "Close"));
    EXPECT_EQ(f.typed.value(), "35");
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
    TypedNumber typed;
    SongbookCard card(client, typed);
    test::showAt(&card, QSize(340, 480));

    EXPECT_EQ(card.heading(), "Songbook results");
    EXPECT_EQ(card.message(), "Type a songbook number");

    typed.set("35");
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
    EXPECT_EQ(typed.value(), "357890");
    EXPECT_EQ(card.list()->songModel()->selectedIds(), QSet<qint64>{13});

    typed.set("36");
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
    TypedNumber typed;
    SelectSongPanel panel(client, typed);
    panel.setNumberModeSetting(true);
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
    EXPECT_TRUE(typed.isEmpty());
}

// ---- pictures ----

namespace {

// The panel the way the home screen places it: over the video, with the
// number display and, in wide layouts, the songbook card.
struct Scene {
    PanelFixture& f;
    QWidget root;
    test::FrameLayer* video;
    SongbookCard* card = nullptr;

    Scene(PanelFixture& fixture, QSize size, bool portrait) : f(fixture)
    {
        root.resize(size);
        video = new test::FrameLayer(test::testVideoFrame(), &root);
        f.panel.setParent(&root);
        f.display.setParent(&root);
        f.panel.setPortrait(portrait);
        if (portrait) {
            const int videoHeight = size.width() * 9 / 16;
            video->setGeometry(0, 0, size.width(), videoHeight);
            f.display.setGeometry(0, 0, size.width(), videoHeight);
            f.panel.setGeometry(0, videoHeight, size.width(), size.height() - videoHeight);
        } else {
            const int panelWidth = std::clamp(int(0.36 * size.width()), 300, 380);
            video->setGeometry(root.rect());
            f.panel.setGeometry(size.width() - panelWidth, 0, panelWidth, size.height());
            card = new SongbookCard(f.client, f.typed, &root);
            card->setGeometry(16, 72, 330, size.height() - 72 - 16);
            // The number display keeps clear of the card.
            const int left = card->geometry().right() + 16;
            f.display.setGeometry(left, 0, size.width() - panelWidth - left, size.height());
        }
        video->lower();
        test::showAt(&root, size);
    }
    // The fixture owns the panel and the display.
    ~Scene()
    {
        f.panel.setParent(nullptr);
        f.display.setParent(nullptr);
    }
};

} // namespace

TEST(SelectSongLook, LandscapeAndPortrait)
{
    QVariantMap state = kFreePlay;
    state["karStyle"] = QVariantMap{{"tempoEnabled", true}, {"songbookCard", true}};
    state["karKey"] = qint64(-2);
    {
        PanelFixture f(state);
        Scene scene(f, QSize(1280, 720), false);
        f.typeKeys("35");
        test::grabToPng(&scene.root, "select_song_landscape_typing");
        f.typeKeys("0001");
        test::grabToPng(&scene.root, "select_song_landscape_match");
        f.typed.set("350777");
        test::grabToPng(&scene.root, "select_song_landscape_long_title");
        f.typed.set("36");
        const QImage shot(test::grabToPng(&scene.root, "select_song_landscape_no_match"));
        ASSERT_EQ(shot.size(), QSize(1280, 720));
    }
    {
        PanelFixture f(coinState(0, 2));
        Scene scene(f, QSize(720, 1280), true);
        f.typeKeys("1200");
        const QImage shot(test::grabToPng(&scene.root, "select_song_portrait"));
        ASSERT_EQ(shot.size(), QSize(720, 1280));
    }
}
