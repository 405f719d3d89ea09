#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include "base/data_folders.h"
#include "core/kiosk_controller.h"
#include "core/settings.h"
#include "home/hardware_keyboard.h"
#include "home/home_client.h"
#include "home/home_screen.h"
#include "home/kiosk_root.h"
#include "home/number_display.h"
#include "home/passcode_gate.h"
#include "home/remote_entry.h"
#include "home/select_song_panel.h"
#include "home/song_search_body.h"
#include "home/songbook_card.h"
#include "home/home_toolbar.h"
#include "support/controller_probe.h"
#include "support/home_kiosk.h"
#include "support/screen_fixture.h"

using namespace melorun;

namespace {

QVariantMap songMap(qint64 id, const QString& number, const QString& title)
{
    return {{"id", id}, {"title", title}, {"artist", "Band"}, {"songBookNumber", number}};
}

const QVariantList kSongs{songMap(1, "350000", "First"), songMap(2, "357890", "Second"),
                          songMap(3, "359999", "Third"), songMap(4, "500017", "Fourth")};

// A free-play kiosk playing a song: the number display shows only while a
// number is typed from the phone or the keyboard.
const QVariantMap kPlaying{{"hasPermission", true},   {"playerMode", "song"},  {"productionMode", "kar"},
                           {"coinOperated", false},   {"availableCredits", qint64(1073741824)},
                           {"currentIsVideo", true}, {"currentTitle", "Now"}};

// The kiosk with the songs above; keys and remote commands as the kiosk gets them.
struct Kiosk : test::HomeKiosk {
    Kiosk() : HomeKiosk(kPlaying, kSongs) {}

    QString typed() const { return fields().typedNumber; }
    bool displayShown() const { return screen()->numberDisplay()->isVisible(); }

    void remote(const QVariantMap& command) { channel.push("remoteCommand", command); }
    void digits(const QString& text)
    {
        for (QChar c : text)
            remote({{"t", "digit"}, {"d", qint64(c.digitValue())}});
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        test::pressKey(window.get(), key, modifiers);
    }
    QList<qint64> digitsSent() const
    {
        QList<qint64> out;
        for (const auto& c : channel.commands)
            if (c.name == "playDigit")
                out << c.map().value("digit").toLongLong();
        return out;
    }
    QVariant inserted() const { return channel.lastArgs("insertSelected").toMap().value("songIds"); }
};

QVariant ids(std::initializer_list<qint64> list)
{
    QVariantList out;
    for (qint64 id : list)
        out << id;
    return out;
}

} // namespace

// ---- phone remote ----

// Seven digits keep the last six, each asks for its sound, and "add" inserts
// the song they name and ends the entry at once.
TEST(PhoneRemoteEntry, DigitsThenAddInsertTheSong)
{
    Kiosk k;
    EXPECT_FALSE(k.displayShown());
    k.digits("3500017");
    EXPECT_EQ(k.typed(), "500017");
    EXPECT_EQ(k.digitsSent(), (QList<qint64>{3, 5, 0, 0, 0, 1, 7}));
    EXPECT_TRUE(k.fields().remoteEntryActive);
    EXPECT_TRUE(k.displayShown());
    EXPECT_EQ(k.screen()->numberDisplay()->matchLine(), "Fourth - Band");
    EXPECT_EQ(k.log.first(), "remote command: {t: digit, d: 3}");
    EXPECT_EQ(k.log.size(), 7);

    k.remote({{"t", "add"}, {"d", qint64(-1)}});
    EXPECT_EQ(k.inserted(), ids({4}));
    EXPECT_EQ(k.log.last(), "remote command: {t: add, d: -1}");
    EXPECT_EQ(k.typed(), "");
    EXPECT_FALSE(k.fields().remoteEntryActive);
    EXPECT_FALSE(k.state().entryTimerPending());
    EXPECT_FALSE(k.displayShown());

    // A part typed picks the lowest number that begins with it.
    k.digits("35");
    k.remote({{"t", "add"}});
    EXPECT_EQ(k.inserted(), ids({1}));
}

// What each command sequence leaves: the typed number, whether an entry is
// on (the number display with it) and what was sent.
TEST(PhoneRemoteEntry, BackClearAddAndBadDigits)
{
    struct Case {
        const char* label;
        QList<QVariantMap> commands;
        QString typed;
        bool entry;
        int digitsSent;
        bool insert;
    };
    const QVariantMap back{{"t", "back"}, {"d", qint64(-1)}};
    const QVariantMap clear{{"t", "clear"}};
    const QVariantMap add{{"t", "add"}};
    auto digit = [](QVariant d) { return QVariantMap{{"t", "digit"}, {"d", d}}; };
    const Case cases[] = {
        {"back removes the last digit", {digit(qint64(3)), digit(qint64(5)), back}, "3", true, 2, false},
        {"back with nothing typed still starts an entry", {back}, "", true, 0, false},
        {"clear empties the number", {digit(qint64(3)), clear}, "", true, 1, false},
        {"add without a match keeps the number", {digit(qint64(9)), add}, "9", true, 1, false},
        {"add with nothing typed", {add}, "", true, 0, false},
        {"digit 10 is ignored", {digit(qint64(10))}, "", false, 0, false},
        {"digit -1 is ignored", {digit(qint64(-1))}, "", false, 0, false},
        {"a missing digit is ignored", {QVariantMap{{"t", "digit"}}}, "", false, 0, false},
        {"a real digit counts as its whole part", {digit(4.7)}, "4", true, 1, false},
        {"an unknown command does nothing", {QVariantMap{{"t", "next"}}}, "", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Kiosk k;
        k.advance(5000);  // the controls have hidden
        ASSERT_FALSE(k.fields().controlsVisible);
        for (const QVariantMap& command : c.commands)
            k.remote(command);
        EXPECT_EQ(k.typed(), c.typed);
        EXPECT_EQ(k.fields().remoteEntryActive, c.entry);
        EXPECT_EQ(k.displayShown(), c.entry);
        EXPECT_EQ(k.digitsSent().size(), c.digitsSent);
        EXPECT_EQ(k.channel.count("insertSelected"), c.insert ? 1 : 0);
        // Every command is logged and shows the controls.
        EXPECT_EQ(k.log.size(), c.commands.size());
        EXPECT_TRUE(k.fields().controlsVisible);
    }
}

TEST(PhoneRemoteEntry, LogLineShowsTheMapTypeFirst)
{
    EXPECT_EQ(RemoteEntry::commandText({{"t", "digit"}, {"d", qint64(5)}}), "{t: digit, d: 5}");
    EXPECT_EQ(RemoteEntry::commandText({{"t", "back"}}), "{t: back}");
    EXPECT_EQ(RemoteEntry::commandText({{"d", 2.5}, {"t", "digit"}, {"x", QVariant()}}), "{t: digit, d: 2.5, x: null}");
    EXPECT_EQ(RemoteEntry::commandText({}), "{}");
}

// The number clears 12 s after the last command, and the display goes with it.
TEST(PhoneRemoteEntry, TheNumberClearsTwelveSecondsAfterTheLastCommand)
{
    Kiosk k;
    k.digits("3");
    k.advance(8000);
    k.digits("5");
    k.advance(11999);
    EXPECT_EQ(k.typed(), "35");
    EXPECT_TRUE(k.displayShown());
    k.advance(1);
    EXPECT_EQ(k.typed(), "");
    EXPECT_FALSE(k.fields().remoteEntryActive);
    EXPECT_FALSE(k.displayShown());
}

// ---- keyboard ----

// Main-row and keypad digits type the number, Enter inserts its song; the
// keypad's places count whatever the Num Lock state.
TEST(KeyboardEntry, DigitsAndEnterInsertTheSong)
{
    Kiosk k;
    k.key(Qt::Key_3);
    k.key(Qt::Key_5, Qt::KeypadModifier);
    k.key(Qt::Key_PageUp, Qt::KeypadModifier);  // keypad 9 with Num Lock off
    k.key(Qt::Key_9);
    EXPECT_EQ(k.typed(), "3599");
    EXPECT_EQ(k.digitsSent(), (QList<qint64>{3, 5, 9, 9}));
    EXPECT_TRUE(k.fields().remoteEntryActive);
    EXPECT_EQ(k.log.first(), "remote command: {t: digit, d: 3}");
    k.key(Qt::Key_9, Qt::KeypadModifier);
    k.key(Qt::Key_9);
    k.key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(k.inserted(), ids({3}));
    EXPECT_EQ(k.typed(), "");

    k.key(Qt::Key_5);
    k.key(Qt::Key_0);
    k.key(Qt::Key_Return);
    EXPECT_EQ(k.inserted(), ids({4}));
}

// Each editing key, and what a held key does.
TEST(KeyboardEntry, BackspaceClearKeysAndHeldKeys)
{
    struct Case {
        const char* label;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString typed;  // after "3579" and the key
    };
    const Case cases[] = {
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "357"},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, ""},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, ""},
        {"keypad decimal", Qt::Key_Period, Qt::KeypadModifier, ""},
        {"keypad decimal, Num Lock off", Qt::Key_Delete, Qt::KeypadModifier, ""},
        {"a letter is not ours", Qt::Key_A, Qt::NoModifier, "3579"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Kiosk k;
        for (Qt::Key d : {Qt::Key_3, Qt::Key_5, Qt::Key_7, Qt::Key_9})
            k.key(d);
        k.key(c.key, c.modifiers);
        EXPECT_EQ(k.typed(), c.typed);
        EXPECT_EQ(k.channel.count("insertSelected"), 0);
    }

    // Held Backspace deletes on every repeat; a held digit types once.
    Kiosk k;
    test::holdKey(k.window.get(), Qt::Key_4, 3);
    EXPECT_EQ(k.typed(), "4");
    for (Qt::Key d : {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_5})
        k.key(d);
    test::holdKey(k.window.get(), Qt::Key_Backspace, 2);
    EXPECT_EQ(k.typed(), "41");
    test::holdKey(k.window.get(), Qt::Key_Return, 3);
    EXPECT_EQ(k.channel.count("insertSelected"), 0);  // no match, and repeats do nothing
}

// + and - change the tempo, press by press; they touch neither the number
// nor the controls nor the log.
TEST(KeyboardEntry, PlusAndMinusChangeTheTempo)
{
    Kiosk k;
    k.advance(5000);
    k.key(Qt::Key_Equal);
    k.key(Qt::Key_Plus, Qt::KeypadModifier);
    k.key(Qt::Key_Minus);
    k.key(Qt::Key_Minus, Qt::KeypadModifier);
    test::holdKey(k.window.get(), Qt::Key_Plus, 4, Qt::KeypadModifier);
    QList<qint64> deltas;
    for (const auto& c : k.channel.commands)
        if (c.name == "karTempo")
            deltas << c.map().value("delta").toLongLong();
    EXPECT_EQ(deltas, (QList<qint64>{1, 1, -1, -1, 1}));
    EXPECT_EQ(k.channel.names().size(), 5);
    EXPECT_TRUE(k.log.isEmpty());
    EXPECT_FALSE(k.fields().remoteEntryActive);
    EXPECT_FALSE(k.fields().controlsVisible);
}

// With the search field focused (after a tap on it), keys are the field's.
// While the admin console or the passcode gate is up, neither the keyboard
// nor the phone remote is heard here.
TEST(KeyboardEntry, NotHeardWhileTheFieldHasFocusOrTheScreenIsCovered)
{
    Kiosk k;
    k.state().openSelect();
    QCoreApplication::processEvents();
    SelectSongPanel* panel = k.screen()->selectPanel();
    ASSERT_TRUE(panel && panel->searchBody()->isVisible());
    test::tap(panel->searchBody()->field());
    ASSERT_TRUE(HardwareKeyboard::focusInTextField());
    k.key(Qt::Key_3);
    k.key(Qt::Key_Equal);
    EXPECT_EQ(k.typed(), "");
    EXPECT_TRUE(k.channel.commands.isEmpty());

    k.screen()->setFocus();
    k.client->setInteractive(false);
    for (Qt::Key key : {Qt::Key_3, Qt::Key_5, Qt::Key_Return, Qt::Key_Minus, Qt::Key_Escape})
        k.key(key);
    EXPECT_EQ(k.typed(), "");
    EXPECT_TRUE(k.channel.commands.isEmpty());
    k.digits("35");
    EXPECT_EQ(k.typed(), "");
    EXPECT_TRUE(k.channel.commands.isEmpty());

    k.client->setInteractive(true);
    k.digits("35");
    EXPECT_EQ(k.typed(), "35");
    k.key(Qt::Key_Backspace);
    EXPECT_EQ(k.typed(), "3");
}

// The whole kiosk on its real controller: digits typed while the passcode
// gate is up reach the gate; once it is cancelled, the same keys insert the
// song and the controller queues it.
TEST(KeyboardEntryWithController, GateTakesTheKeysThenTheKeyboardQueuesASong)
{
    test::prepareUi();
    const QString folder = appDocumentsFolder("songs");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString kar = MELORUN_FIXTURES_DIR "/kar/twinkle.kar";
    ASSERT_TRUE(QFile::copy(kar, folder + "/350001 - Twinkle Star - Band.kar"));
    ASSERT_TRUE(QFile::copy(kar, folder + "/350002 - Other Star - Choir.kar"));

    ControllerOptions options;
    options.mediaOutput = false;
    KioskController c(options);
    ASSERT_TRUE(ControllerProbe::waitForStartupScan(c));
    channelFactory() = controllerChannelFactory(c.homeChannel(), c.adminChannel());
    KioskRootHost host(&c, [&c](const QString& key, const QString& def) { return c.getString(key, def); },
                       builtInPasscode());
    KioskRoot root(std::move(host), new test::FrameLayer());
    test::showAt(&root, QSize(1280, 720));
    HomeClient& client = HomeClient::instance();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.songs().size() == 2; }, 5000));
    std::optional<SongSummary> twinkle;
    for (const SongSummary& s : client.songs())
        if (s.title == "Twinkle Star")
            twinkle = s;
    ASSERT_TRUE(twinkle);
    HomeScreen* screen = root.findChild<HomeScreen*>();
    ASSERT_TRUE(screen);

    c.setAdminRequested(true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(root.passcodeGate());
    EXPECT_FALSE(client.interactive());
    test::pressKey(&root, Qt::Key_1);
    test::pressKey(&root, Qt::Key_Return);
    EXPECT_EQ(root.passcodeGate()->state().typed(), "1");
    EXPECT_EQ(screen->state().fields().typedNumber, "");
    EXPECT_FALSE(screen->state().fields().remoteEntryActive);

    test::pressKey(&root, Qt::Key_Escape);  // cancels the gate
    QCoreApplication::processEvents();
    ASSERT_TRUE(client.interactive());
    for (QChar d : twinkle->songBookNumber)
        test::pressKey(&root, Qt::Key(Qt::Key_0 + d.digitValue()));
    EXPECT_EQ(screen->state().fields().typedNumber, twinkle->songBookNumber);
    test::pressKey(&root, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.queue().isEmpty(); }, 5000));
    EXPECT_EQ(c.queue().first().song.id, twinkle->id);
    EXPECT_EQ(screen->state().fields().typedNumber, "");
}

// ---- pictures ----

// A number typed on the phone while a song plays: the number display over
// the video, no panel open. Then the songbook card beside an open panel in
// number mode.
TEST(RemoteEntryLook, NumberOverTheVideoAndTheSongbookCard)
{
    Kiosk k;
    k.digits("357");
    ASSERT_TRUE(k.displayShown());
    test::grabToPng(k.window.get(), "remote_entry_number_display");

    QVariantMap state = kPlaying;
    state["karStyle"] = QVariantMap{{"songbookCard", true}};
    k.push(state);
    k.state().openSelect();
    k.state().setNumberMode(true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(k.screen()->songbookCard()->isVisible());
    // The card lies under the toolbar, clear of the number and of the panel.
    const QRect card = k.screen()->songbookCard()->geometry();
    EXPECT_GT(card.top(), k.screen()->toolbar()->geometry().bottom());
    EXPECT_FALSE(card.intersects(k.screen()->numberDisplay()->geometry()));
    EXPECT_LE(card.right(), 900);
    test::grabToPng(k.window.get(), "remote_entry_songbook_card");
}
