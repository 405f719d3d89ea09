/*
 * Tests song search at three levels: the matching and caching of the filter alone, the select-song
 * panel driven over a recording channel, and whole flows with a real controller or home screen.
 * The first two levels and the home-screen test share one library, in which a handful of known
 * songs stand among generated filler that the checked queries cannot hit, so expected ids can be
 * written out by hand. In the panel tests, on-screen key taps build the query, the query narrows
 * the list, a row tap selects a song and the insert button sends the selected ids over the
 * channel. Those steps depend on each other in that order, so a failure early in a test usually
 * explains the later ones.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include "base/data_folders.h"
#include "core/kiosk_controller.h"
#include "home/home_client.h"
#include "home/search_keyboard.h"
#include "home/select_song_panel.h"
#include "home/song_keypad.h"
#include "home/song_list.h"
#include "home/song_search.h"
#include "home/song_search_body.h"
#include "home/home_screen_state.h"
#include "platform/haptics.h"
#include "platform/services.h"
#include "support/async.h"
#include "support/controller_probe.h"
#include "support/home_kiosk.h"
#include "support/screen_fixture.h"

using namespace melorun;
using test::awaitTask;

namespace {

QVariantMap songMap(qint64 id, const QString& title, const QString& artist, const QString& number)
{
    return {{"id", id}, {"title", title}, {"artist", artist}, {"songBookNumber", number}};
}

// Songs the searches below are about; the filler around them never holds
// "queen", "night", "ann" or "35" anywhere.
const QVariantList kKnownSongs{
    songMap(1, "Queen Song", "Ann Lee", "120486"),
    songMap(2, "Bohemian Night", "QUEEN", "140862"),
    songMap(3, "night drive", "The Queens", "160248"),
    songMap(4, "Route 35", "Ann Lee", "180624"),
    songMap(5, "Evening Tide", "Band", "350001"),
    songMap(6, "Apple Tree", "Crew", "213500"),
    songMap(7, "Zebra Dance", "35 Degrees", "246800"),
};

// A library of a few hundred songs: the known ones among filler songs
// whose numbers use only the digits 0, 1, 2, 4, 6 and 8.
QVariantList library()
{
    // The word lists are part of the test data: a word containing one of the reserved search
    // strings would add filler ids to the exact results expected below.
    const QStringList first{"Blue", "Golden", "Silver", "Lonely", "Happy", "Broken", "Wild", "Sweet",
                            "Dancing", "Falling", "Summer", "Winter", "Crazy", "Little", "Secret"};
    const QStringList second{"Heart", "River", "Road", "Dream", "Rain", "Moon", "Fire", "Love",
                             "Sky", "Ocean", "Garden", "Train", "Letter", "Window", "Shadow", "Angel",
                             "Morning", "Bridge", "Mirror", "Valley"};
    const QStringList artists{"The Rovers", "Mila Stone", "Kit Harbor", "Los Vientos", "Orchid Row",
                              "Dale Fisher", "Neon Bay", "Ruby Vale"};
    const QString digits = "012468";
    // The copy shares its data with the constant until the first append detaches it, so the known
    // songs stay untouched and come first in the list.
    QVariantList out = kKnownSongs;
    for (int i = 0; i < 300; ++i) {
        QString number;
        // Writes the six lowest base-6 digits of v, lowest first, each mapped through the digit
        // string. For i = 0, v = 100000 leaves remainders 4, 4, 5, 0, 5, 0, which prepend to
        // "080866". The digits 3 and 5 never occur, so "35" cannot match a filler number. The
        // range of v spans less than 6^6, so no two filler songs share a number even though higher
        // digits are dropped.
        for (int k = 0, v = 100000 + i * 37; k < 6; ++k, v /= 6)
            number.prepend(digits.at(v % 6));
        // Ids start at 100 to stay clear of the known songs. Both title indexes repeat after 60
        // songs, so the 300 fillers have 60 distinct titles, each used five times; identify a
        // filler by id, not by title.
        out << songMap(100 + i, first.at(i % first.size()) + " " + second.at((i / 3) % second.size()),
                       artists.at(i % artists.size()), number);
    }
    return out;
}

// Each call builds a new list with its own buffer. The caching test relies on this to get a list
// with equal songs that is still a different list.
QList<SongSummary> summaries(const QVariantList& maps)
{
    QList<SongSummary> out;
    for (const QVariant& m : maps)
        out << SongSummary::fromMap(m);
    return out;
}

QList<qint64> idsOf(const QList<SongSummary>& songs)
{
    QList<qint64> out;
    for (const SongSummary& s : songs)
        out << s.id;
    return out;
}

// Compares neighbours in lower case, so "night drive" belongs before "Queen Song"; a plain
// comparison would put all capitals first. Equal titles are accepted in either order, which the
// repeated filler titles need. A list of none or one counts as ordered.
bool inTitleOrder(const QList<SongSummary>& songs)
{
    for (qsizetype i = 1; i < songs.size(); ++i)
        if (songs.at(i - 1).title.toLower() > songs.at(i).title.toLower())
            return false;
    return true;
}

const QVariantMap kFreePlay{{"hasPermission", true}, {"productionMode", "kar"}, {"coinOperated", false},
                            {"availableCredits", qint64(1073741824)}};

class CountingHaptics : public Haptics {
public:
    void selectionClick() override { ++clicks; }
    int clicks = 0;
};

// The select-song panel in search mode on the recording channel, with the
// library above.
struct SearchFixture {
    // Members are initialised in declaration order, so this one has to stay first: the UI setup
    // must run before the panel widget is built, and the shared channel must be emptied before the
    // client uses it. The value itself carries no information.
    bool ready = [] {
        test::prepareUi();
        test::homeChannel().clear();
        return true;
    }();
    // A reference to a channel shared between fixtures, which is why it is cleared above. Client,
    // screen and panel each use the one before, so they are built in this order and destroyed in
    // reverse.
    test::RecordingChannel& channel = test::homeChannel();
    HomeClient client{&channel};
    HomeScreenState screen{client};
    SelectSongPanel panel{screen, false};

    explicit SearchFixture(const QVariantMap& state = kFreePlay)
    {
        // State and songs are pushed after the client has been built on the channel, and before
        // the panel is shown, so the tests start with a filled list.
        channel.push("stateUpdate", state);
        channel.push("songsUpdated", library());
        screen.openSelect();
        test::showAt(&panel, QSize(380, 720));
    }

    SongSearchBody* body() const { return panel.searchBody(); }
    QString fieldText() const { return body()->field()->text(); }
    QList<qint64> listed() const { return idsOf(body()->list()->songs()); }
    // Takes key names, so letters are given in capitals although the field receives them in lower
    // case. A failed ASSERT leaves only this helper, not the calling test, which runs on with the
    // keys typed so far.
    void typeKeys(const QString& keys)
    {
        for (QChar k : keys) {
            const QString name = k == ' ' ? QString("Space") : QString(k);
            ASSERT_TRUE(body()->keyboard()->key(name)) << "no key " << name.toStdString();
            test::tap(body()->keyboard()->key(name));
        }
    }
    void tapRow(int row)
    {
        // Pending events are handled first so that the list has its current rows and layout before
        // a row's position is read; a rectangle taken too early could point at another row. The
        // rectangle is in viewport coordinates, hence the click on the viewport and not on the
        // list.
        QCoreApplication::processEvents();
        const QRect r = body()->list()->rowRect(row);
        ASSERT_TRUE(r.isValid());
        QTest::mouseClick(body()->list()->viewport(), Qt::LeftButton, {}, r.center());
        QCoreApplication::processEvents();
    }
};

} // namespace

// ---- matching ----

TEST(SongSearchMatching, TitleArtistAndNumberInTitleOrder)
{
    const QList<SongSummary> songs = summaries(library());
    struct Case {
        QString query;
        QList<qint64> ids;
    };
    // Ids are listed in title order, not id order: for "queen", song 2 (Bohemian Night) matches by
    // artist, song 3 (night drive) by artist, and song 1 (Queen Song) by title. The " 35" case
    // expects song 7, whose artist begins with 35, so a space must come before the artist in the
    // searched text, but not song 5, whose number begins with 35.
    const Case cases[] = {
        // A title and an artist alike, whatever the case.
        {"queen", {2, 3, 1}},
        {"QUEEN", {2, 3, 1}},
        {"Night", {2, 3}},
        {"ann lee", {1, 4}},
        // A number in part matches it anywhere in a number, title or artist.
        {"35", {6, 5, 4, 7}},
        {"350001", {5}},
        {"1350", {6}},
        // Not trimmed.
        {"queen ", {1}},
        {" 35", {4, 7}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        // A new object for each case keeps a result cached for one query from influencing the
        // next.
        SongSearch search;
        EXPECT_EQ(idsOf(search.filter(songs, c.query)), c.ids);
    }

    // Every search text holds spaces; nothing typed lists everything too.
    for (const QString& query : {QString(" "), QString()}) {
        SongSearch search;
        const QList<SongSummary> all = search.filter(songs, query);
        EXPECT_EQ(all.size(), songs.size());
        EXPECT_TRUE(inTitleOrder(all));
    }
    // YouTube mode does not search the library.
    SongSearch search;
    // The third argument turns filtering off: the query would match three songs, yet the full list
    // comes back.
    EXPECT_EQ(search.filter(songs, "queen", true).size(), songs.size());
}

TEST(SongSearchMatching, SortsOncePerListAndReusesTheLastResult)
{
    const QList<SongSummary> songs = summaries(library());
    SongSearch search;
    const QList<SongSummary> first = search.filter(songs, "q");
    search.filter(songs, "qu");
    const QList<SongSummary> again = search.filter(songs, "qu");
    // Three filter calls with two different queries have cost one sort, so sorting depends on the
    // list and not on the query.
    EXPECT_EQ(search.sortCount(), 1);
    // The same inputs give back the very result, not a new one.
    EXPECT_EQ(search.filter(songs, "qu").constData(), again.constData());
    // A copy of the list is the same list.
    const QList<SongSummary> copy = songs;
    search.filter(copy, "q");
    EXPECT_EQ(search.sortCount(), 1);

    // A new list with equal songs is sorted anew, and its new song is found.
    QList<SongSummary> next = summaries(library());
    next.append(SongSummary{999, "Queen Bee", "", "999999"});
    // Song 999 lands between 3 and 1 because "queen bee" sorts before "queen song".
    EXPECT_EQ(idsOf(search.filter(next, "queen")), (QList<qint64>{2, 3, 999, 1}));
    EXPECT_EQ(search.sortCount(), 2);
    // The result taken at the start still holds its three songs after the search has moved on to
    // other queries and another list.
    EXPECT_EQ(first.size(), 3);
}

// ---- the search mode of the panel ----

TEST(SongSearchPanel, OnScreenKeysTypeTheQueryAndNarrowTheList)
{
    auto haptics = std::make_shared<CountingHaptics>();
    // The counter is registered before the fixture builds the panel and is taken out again at the
    // end, because the services instance is shared with other tests.
    PlatformServices::instance().provide<Haptics>(Haptics::kind, haptics);
    SearchFixture f;
    ASSERT_TRUE(f.body()->isVisible());
    EXPECT_EQ(f.body()->field()->placeholderText(), "Title, Songbook, Artist");
    EXPECT_EQ(f.body()->list()->songs().size(), library().size());
    EXPECT_TRUE(inTitleOrder(f.body()->list()->songs()));

    f.typeKeys("QUEEN");
    EXPECT_EQ(f.fieldText(), "queen");
    // Position 5 is the end of "queen", where the next key has to insert.
    EXPECT_EQ(f.body()->field()->cursorPosition(), 5);
    EXPECT_TRUE(f.body()->field()->caretShown());
    EXPECT_EQ(f.listed(), (QList<qint64>{2, 3, 1}));
    EXPECT_EQ(haptics->clicks, 5);

    // Backspace, then a space and a digit: marks and digits come unchanged.
    test::tap(f.body()->keyboard()->key("Backspace"));
    EXPECT_EQ(f.fieldText(), "quee");
    f.typeKeys("N 3");
    EXPECT_EQ(f.fieldText(), "queen 3");
    EXPECT_TRUE(f.body()->showsNoSongs());
    EXPECT_TRUE(test::findByText(&f.panel, "No songs found."));

    // Clear shows the whole library again.
    test::tap(f.body()->keyboard()->key("Clear"));
    EXPECT_EQ(f.fieldText(), "");
    EXPECT_FALSE(f.body()->showsNoSongs());
    EXPECT_EQ(f.body()->list()->songs().size(), library().size());

    // Typing stops at 40 characters; backspace still works.
    for (int i = 0; i < 45; ++i)
        test::tap(f.body()->keyboard()->key("A"));
    // Of the 45 taps the last five are ignored, so one backspace leaves 39 characters. Had the
    // surplus been stored out of sight, the length would still be 40.
    EXPECT_EQ(f.fieldText(), QString(40, 'a'));
    test::tap(f.body()->keyboard()->key("Backspace"));
    EXPECT_EQ(f.fieldText().size(), 39);
    PlatformServices::instance().remove<Haptics>();
}

// Text reaches the field only from the on-screen keys: a keyboard typing
// into it after a tap changes nothing, and neither does a drag over it.
TEST(SongSearchPanel, FieldTakesNoTypingAndNoSelection)
{
    SearchFixture f;
    f.typeKeys("SONG");
    test::tap(f.body()->field());
    // Without focus the key presses below would never reach the field, and the test would pass
    // without proving anything.
    ASSERT_TRUE(f.body()->field()->hasFocus());
    // The three keys cover the ways a line edit can react: inserting, deleting and moving the
    // caret.
    test::pressKey(&f.panel, Qt::Key_X, Qt::NoModifier, "x");
    test::pressKey(&f.panel, Qt::Key_Backspace);
    test::pressKey(&f.panel, Qt::Key_Home);
    EXPECT_EQ(f.fieldText(), "song");
    EXPECT_EQ(f.body()->field()->cursorPosition(), 4);
    // In an ordinary QLineEdit a double-click selects the word under it, so this checks that
    // selection is blocked and not merely unused.
    QTest::mouseDClick(f.body()->field(), Qt::LeftButton);
    EXPECT_FALSE(f.body()->field()->hasSelectedText());
    EXPECT_FALSE(f.body()->field()->testAttribute(Qt::WA_InputMethodEnabled));
}

TEST(SongSearchPanel, TapSelectsAndInsertSendsTheSelectionKeepingTheQuery)
{
    SearchFixture f;
    f.typeKeys("35");
    ASSERT_EQ(f.listed(), (QList<qint64>{6, 5, 4, 7}));
    EXPECT_FALSE(f.panel.insertButton()->isEnabled());

    // Free play: a tap replaces the selection.
    f.tapRow(1);
    // Rows 1 and 2 hold songs 5 and 4 in the order asserted above. A selection that accumulated
    // would be {5, 4}; only the later tap may remain, and the panel and the list model have to
    // agree on it.
    f.tapRow(2);
    EXPECT_EQ(f.panel.selectedIds(), QSet<qint64>{4});
    EXPECT_EQ(f.body()->list()->songModel()->selectedIds(), QSet<qint64>{4});
    ASSERT_TRUE(f.panel.insertButton()->isEnabled());
    EXPECT_EQ(f.panel.insertButton()->text(), "ADD SONG");

    test::tap(f.panel.insertButton());
    // The ids travel as a list of qint64 inside a map, and the expected value is built with the
    // same type for the comparison.
    EXPECT_EQ(f.channel.lastArgs("insertSelected").toMap().value("songIds"), QVariant(QVariantList{qint64(4)}));
    EXPECT_TRUE(f.panel.selectedIds().isEmpty());
    EXPECT_EQ(f.fieldText(), "35");
    EXPECT_EQ(f.listed(), (QList<qint64>{6, 5, 4, 7}));
}

// Real song files, free play: the customer finds a song by its title on
// the on-screen keyboard, taps it and inserts it; the song is queued.
TEST(SongSearchWithController, InsertFromSearchQueuesTheSong)
{
    test::prepareUi();
    const QString folder = appDocumentsFolder("songs");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString kar = MELORUN_FIXTURES_DIR "/kar/twinkle.kar";
    // The songs differ only in file name, which supplies the titles checked later. The files have
    // to exist before the controller is created, since its startup scan finds them. QFile::copy
    // does not overwrite, so the folder must not already contain these names.
    ASSERT_TRUE(QFile::copy(kar, folder + "/350001 - Twinkle Star - Band.kar"));
    ASSERT_TRUE(QFile::copy(kar, folder + "/350002 - Other Star - Choir.kar"));
    ASSERT_TRUE(QFile::copy(kar, folder + "/350003 - Morning Light - Band.kar"));

    KioskController controller(ControllerOptions{.mediaOutput = false});
    ASSERT_TRUE(ControllerProbe::waitForStartupScan(controller));
    HomeClient client(controller.homeChannel());
    HomeScreenState screen(client);
    SelectSongPanel panel(screen, false);
    test::showAt(&panel, QSize(380, 720));
    awaitTask(client.ready());
    // The controller finishing its scan does not mean the client has the songs yet; they arrive
    // over the channel, so the test waits for all three before typing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.songs().size() == 3; }, 5000));
    ASSERT_FALSE(panel.numberMode());

    for (QChar k : QString("STAR"))
        test::tap(panel.searchBody()->keyboard()->key(QString(k)));
    const QList<SongSummary> found = panel.searchBody()->list()->songs();
    ASSERT_EQ(found.size(), 2);
    // The order is by title, not by number: Other Star has the higher number but comes first.
    // Morning Light is the song that the query has to leave out.
    EXPECT_EQ(found.at(0).title, "Other Star");
    EXPECT_EQ(found.at(1).title, "Twinkle Star");

    QCoreApplication::processEvents();
    QTest::mouseClick(panel.searchBody()->list()->viewport(), Qt::LeftButton, {},
                      panel.searchBody()->list()->rowRect(1).center());
    ASSERT_TRUE(panel.insertButton()->isEnabled());
    test::tap(panel.insertButton());

    // Two waits, because the insert first has to reach the controller's queue and the changed
    // state then has to come back to the client.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.queue().isEmpty(); }, 5000));
    EXPECT_EQ(controller.queue().first().song.id, found.at(1).id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.state().queue.isEmpty(); }, 5000));
    EXPECT_EQ(client.state().queue.first().song.title, "Twinkle Star");
}

// ---- picture ----

TEST(SongSearchLook, SearchModeBesideTheVideo)
{
    SearchFixture f;
    QWidget root;
    root.resize(1280, 720);
    auto* video = new test::FrameLayer(test::testVideoFrame(), &root);
    video->setGeometry(root.rect());
    f.panel.setParent(&root);
    f.panel.setGeometry(1280 - 380, 0, 380, 720);
    test::showAt(&root, QSize(1280, 720));
    // Fifteen filler titles end in "Love": five each of Dancing, Sweet and Wild. Row 1 therefore
    // exists and is a Dancing Love.
    f.typeKeys("LOVE");
    f.tapRow(1);
    EXPECT_EQ(f.panel.selectedIds().size(), 1);
    const QImage shot(test::grabToPng(&root, "song_search_landscape"));
    EXPECT_EQ(shot.size(), QSize(1280, 720));
    // The panel is a member of the fixture, but root now owns it as a child and is destroyed
    // first. Without this detach root would delete an object that was not allocated on the heap.
    // An ASSERT placed above in this test body could return before the detach.
    f.panel.setParent(nullptr);
}


// On the home screen: an insert from the search sends one "insertSelected";
// in landscape the panel then closes, in portrait it stays. The query stays
// for the next time the panel opens.
TEST(SongSearchOnTheHomeScreen, InsertClosesTheSidePanelOnly)
{
    for (const QSize size : {QSize(1280, 720), QSize(800, 1000)}) {
        const bool portrait = size.width() < size.height();
        SCOPED_TRACE(portrait ? "portrait" : "landscape");
        // A new kiosk for each size gives both passes an empty query and a closed panel to start
        // from.
        test::HomeKiosk k(kFreePlay, library(), size);
        k.state().openSelect();
        QCoreApplication::processEvents();
        SelectSongPanel* panel = k.screen()->selectPanel();
        ASSERT_TRUE(panel && panel->searchBody()->isVisible());
        for (QChar c : QString("QUEEN"))
            k.touch(panel->searchBody()->keyboard()->key(QString(c)));
        ASSERT_EQ(idsOf(panel->searchBody()->list()->songs()), (QList<qint64>{2, 3, 1}));
        QCoreApplication::processEvents();
        QWidget* viewport = panel->searchBody()->list()->viewport();
        // The click goes to the native window in window coordinates, so Qt itself picks the widget
        // under that point. Anything lying over the row would take the click and fail the test.
        QTest::mouseClick(k.window->windowHandle(), Qt::LeftButton, {},
                          viewport->mapTo(k.window.get(), panel->searchBody()->list()->rowRect(0).center()));
        QCoreApplication::processEvents();
        k.touch(panel->insertButton());
        // Comparing the whole list of calls also shows that opening the panel, typing and
        // selecting sent nothing over the channel.
        EXPECT_EQ(k.channel.names(), QStringList{"insertSelected"});
        EXPECT_EQ(k.channel.lastArgs("insertSelected").toMap().value("songIds"), QVariant(QVariantList{qint64(2)}));
        EXPECT_EQ(k.fields().selectPanelOpen, portrait);
        // The panel object outlives its closing in landscape, so its query can be read in both
        // passes.
        EXPECT_EQ(panel->searchBody()->query(), "queen");
    }
}
