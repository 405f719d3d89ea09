/*
 * Drives the Songs section of the admin shell against a recording channel that answers commands
 * with canned replies and counts the calls. A test queues a reply or failure, acts through a tap
 * or a direct call on the section, then checks the texts shown and the arguments sent. The Console
 * fixture owns the shell and the fake clock, while the channel is shared by the whole process, so
 * each fixture clears it first. A reply has to be queued before the action that asks for it. The
 * helper tests at the top need no shell and check formatting and duplicate grouping directly.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QApplication>
#include <QHelpEvent>

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/sections/admin_song_list.h"
#include "admin/sections/songs_section.h"
#include "base/clock.h"
#include "base/errors.h"
#include "support/async.h"
#include "support/screen_fixture.h"

using namespace melorun;
using test::adminChannel;

namespace {

// Builds the map form in which the channel carries arguments and answers. A key given twice keeps
// its last value, because insert replaces.
QVariantMap m(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap out;
    for (const auto& [k, v] : entries)
        out.insert(k, v);
    return out;
}

// One song as the listLocalSongs answer carries it. All seven keys are written even when empty, so
// a test that leaves out the number or artist exercises the empty value and not a missing key.
QVariantMap song(qint64 id, const QString& title, const QString& number = {}, qint64 size = 2048,
                 const QString& artist = {}, const QString& type = "kar", const QString& fileName = {})
{
    return m({{"id", id}, {"title", title}, {"songBookNumber", number}, {"size", size}, {"artist", artist},
              {"mediaType", type}, {"fileName", fileName}});
}

LocalSongRow row(qint64 id, const QString& title, const QString& artist, qint64 size, const QString& type = "kar")
{
    // Goes through fromMap, so the grouping tests work on rows parsed from the same map shape the
    // section receives. The number and file name stay empty.
    return LocalSongRow::fromMap(song(id, title, {}, size, artist, type));
}

// The console on the recording channel, opened on the Songs section.
struct Console {
    // Declared before the shell, so the clock is still alive while the shell is being destroyed.
    FakeClock clock;
    std::unique_ptr<AdminShell> shell;

    // With openSongs false the shell stays on its first page, which lets a test push a state or
    // queue further replies before the Songs section is opened.
    explicit Console(const QVariantList& localSongs = {}, bool openSongs = true)
    {
        test::prepareUi();
        setCurrentClock(&clock);
        adminChannel().clear();
        // Queued before the shell exists, because opening the section asks for the list straight
        // away.
        adminChannel().reply("listLocalSongs", localSongs);
        shell = std::make_unique<AdminShell>(AdminClient::instance());
        test::showAt(shell.get(), QSize(1280, 720));
        QTest::qWait(20);
        if (openSongs) {
            shell->selectSection(AdminSection::songs);
            // Opening the section loads the local list exactly once, even though the Server tab is
            // the one shown. Tests that count listLocalSongs build on this 1.
            EXPECT_TRUE(QTest::qWaitFor([&] { return adminChannel().count("listLocalSongs") == 1 && !songs()->localLoading(); }, 2000));
        }
    }
    // The shell goes first, while the clock it may still read is installed. Only then is the
    // global clock pointer taken back, before the clock member itself dies.
    ~Console()
    {
        shell.reset();
        setCurrentClock(nullptr);
    }
    // Null when another section is the current page, so a test that leaves Songs has to check the
    // result before using it.
    SongsSection* songs() const { return qobject_cast<SongsSection*>(shell->currentPage()); }
    // A hidden bar reads as empty, whatever text it still holds. An empty result therefore means
    // that nothing is shown to the operator.
    QString message() const { return shell->messageBar()->isVisible() ? shell->messageBar()->text() : QString(); }
    bool waitMessage(const QString& text) const
    {
        return QTest::qWaitFor([&] { return message() == text; }, 2000);
    }
    // An absent tile gives an empty string, but a tile that is found must contain a "statValue"
    // label, since that pointer is used unchecked.
    QString tileValue(const char* tile) const
    {
        QWidget* t = test::findByName(shell.get(), tile);
        return t ? test::findByName<QLabel>(t, "statValue")->text() : QString();
    }
    // Every call loads the list again, also when the Library tab is already showing, so a test can
    // queue a new listLocalSongs reply and call this to bring it in.
    void library()
    {
        test::tap(test::findByName(shell.get(), "libraryTab"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !songs()->localLoading(); }, 2000));
        QTest::qWait(10);
    }
    // Taps a row of the shown list (or its bin) where a finger would.
    void tapRow(qint64 id, bool bin = false) const
    {
        // Both tabs have their own list, and the tap goes to the one on screen. The other one
        // would not be visible and the check below would stop the tap.
        AdminSongListView* view = songs()->showsServerTab() ? songs()->serverList() : songs()->localList();
        ASSERT_TRUE(view && view->isVisible());
        // The rectangle is in viewport coordinates, so the click is sent to the viewport and not
        // to the view. An id that the search hides or that is not loaded has no rectangle.
        const QRect r = view->rowRect(id);
        ASSERT_FALSE(r.isEmpty()) << "no row " << id;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          bin ? AdminSongRowDelegate::binRect(r).center() : r.center());
    }
    // A role of the visible row with the id in the shown list.
    QVariant rowData(qint64 id, int role) const
    {
        // Walks the rows that pass the current search. An id that is filtered out or unknown gives
        // an invalid value, which turns into an empty string in the comparisons.
        AdminSongListModel* model = songs()->showsServerTab() ? songs()->serverModel() : songs()->localModel();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->visibleEntry(row).id == id)
                return model->data(model->index(row), role);
        return QVariant();
    }
    QDialog* dialog() const { return test::waitForDialog(2000); }
    // The ASSERT macros need a void function and on failure leave only this function, not the test
    // that called it. The visible texts are printed to show which buttons the dialog did offer.
    void answer(QDialog* d, const QString& button)
    {
        ASSERT_TRUE(d);
        ASSERT_TRUE(test::tapText(d, button)) << test::visibleTexts(d).join(" | ").toStdString();
        QTest::qWait(20);
    }
};

// Keeps the order in which the ids were sent, so the tests check the order of ticking or of
// grouping as well as the set.
QList<qint64> ids(const QVariant& args)
{
    QList<qint64> out;
    for (const QVariant& v : args.toMap().value("ids").toList())
        out.append(v.toLongLong());
    return out;
}

} // namespace

TEST(SongsHelpers, SizesSyncValuesAndDuplicateGroups)
{
    // Kilobytes are rounded to whole numbers: 500 / 1024 is 0.49 and gives 0, 512 is exactly half
    // and goes up to 1, and 1536 is 1.5 and gives 2. One byte below 1048576 still counts in KB,
    // hence "1024 KB". From there on, megabytes carry one decimal.
    const QList<std::pair<qint64, QString>> sizes{
        {500, "0 KB"}, {512, "1 KB"}, {1536, "2 KB"}, {1048575, "1024 KB"}, {1048576, "1.0 MB"}, {3879731, "3.7 MB"}};
    for (const auto& [size, text] : sizes)
        EXPECT_EQ(formatFileSize(size), text) << size;
    // The tile reads from the failure flag, not from words in the status.
    EXPECT_EQ(songSyncValue(false), "Ready");
    EXPECT_EQ(songSyncValue(true), "Error");
    // The optional parts of the answer add their own sentences: "stopped" changes the opening
    // word, "skippedFiles" adds the names already on the device, and "failures" adds reasons. The
    // last case reports 7 failed and lists six of them, but the text names only the first five, A
    // to E, so a long list cannot flood the status line. The number 7 comes from the count, not
    // from the length of the list.
    const QList<std::pair<QVariantMap, QString>> summaries{
        {m({{"requested", 2}, {"downloaded", 2}, {"skipped", 0}, {"failed", 0}}),
         "Download finished. Downloaded 2, skipped 0, requested 2."},
        {m({{"requested", 9}, {"downloaded", 1}, {"skipped", 1}, {"failed", 0}, {"stopped", true}}),
         "Download stopped. Downloaded 1, skipped 1, requested 9."},
        {m({{"requested", 3}, {"downloaded", 1}, {"skipped", 2}, {"failed", 0},
            {"skippedFiles", QVariantList{"500731 - Good Over - Operator.kar", "Mine.kar"}}}),
         "Download finished. Downloaded 1, skipped 2, requested 3. Already on this device: "
         "500731 - Good Over - Operator.kar; Mine.kar."},
        {m({{"requested", 8}, {"downloaded", 1}, {"skipped", 0}, {"failed", 7},
            {"failures", QVariantList{m({{"title", "A"}, {"error", "Download failed: HTTP 404"}}),
                                      m({{"title", "B"}, {"error", "x"}}), m({{"title", "C"}, {"error", "x"}}),
                                      m({{"title", "D"}, {"error", "x"}}), m({{"title", "E"}, {"error", "x"}}),
                                      m({{"title", "F"}, {"error", "x"}})}}}),
         "Download finished. Downloaded 1, skipped 0, requested 8. 7 failed - tap Download again to retry them. "
         "Failed: A (Download failed: HTTP 404); B (x); C (x); D (x); E (x)."},
    };
    for (const auto& [answer, text] : summaries)
        EXPECT_EQ(downloadSummary(answer), text);

    // Case, spaces and punctuation do not count; size then id picks the kept copy.
    const QList<QList<LocalSongRow>> groups = duplicateGroups({
        row(1, "My Song", "Band", 100),
        row(5, "my-song", "band", 300),
        row(3, "MY SONG!", "Band", 300),
        row(7, "My Song", "Band", 999, "mp4"), // another media type
        row(8, "", "Band", 300),               // no title: never grouped
        row(9, "  ", "Band", 300),
        row(10, "Don't Stop", "A-ha", 5),
        row(11, "dont stop", "a ha", 6),
        row(12, "My Songs", "Band", 300), // differs in a letter
    });
    // Ids 10 and 11 form one group and ids 1, 3 and 5 the other. The mp4 copy, the two blank
    // titles and "My Songs" each stay out.
    ASSERT_EQ(groups.size(), 2);
    // Within the group, 11 comes before 10 because its 6 bytes beat 5. The first row of a group is
    // the copy that is kept.
    EXPECT_EQ(groups[0].first().id, 11); // "dont stop" sorts before "my song"
    EXPECT_EQ(groups[0].size(), 2);
    QList<qint64> order;
    for (const LocalSongRow& r : groups[1])
        order.append(r.id);
    // 3 and 5 tie at 300 bytes, so the lower id leads, and the 100 byte copy comes last. With 3 in
    // front, 5 and 1 are the ones to delete.
    EXPECT_EQ(order, (QList<qint64>{3, 5, 1}));
    // Letters and digits of every script count; accents stay as written.
    struct Pair {
        LocalSongRow a, b;
        bool grouped;
    };
    // Deleting is the consequence of a match, so most of these pairs guard against a match that is
    // too broad. A comparison that kept only Latin letters and digits would, for example, reduce
    // both "Лето 2020" and "Зима 2020" to "2020" and offer one of two different songs for
    // deletion.
    const QList<Pair> pairs{
        {row(1, "Love ラブ", "Mika", 1), row(2, "Love 愛", "Mika", 1), false},
        {row(1, "Mưa", "Hà Anh", 1), row(2, "Mùa", "Hà Anh", 1), false},
        {row(1, "Yesterday", "ปาล์มมี่", 1), row(2, "Yesterday", "บอดี้สแลม", 1), false},
        {row(1, "Лето 2020", "Группа", 1), row(2, "Зима 2020", "Группа", 1), false},
        {row(1, "ข้าว", "", 1), row(2, "ขาว", "", 1), false}, // Thai: only a tone mark tells them apart
        {row(1, "東京", "", 1), row(2, "大阪", "", 1), false},
        {row(1, "東京", "", 1), row(2, "東京", "", 1), true},
        {row(1, "ЛЕТО 2020!", "группа", 1), row(2, "лето-2020", "Группа", 1), true},
        {row(1, "Émilie", "Ñu", 1), row(2, "ÉMILIE", "ñu", 1), true}, // case folds, accents stay
        {row(1, "!!!", "Band", 1), row(2, "...", "Band", 1), false}, // nothing left of the title
        // Symbols, emoji and joiners count; only blanks and punctuation do not.
        {row(1, "Prelude in C♯ Minor", "Rachmaninoff", 1), row(2, "Prelude in C♭ Minor", "Rachmaninoff", 1), false},
        {row(1, "Prelude in C♯ Minor", "Rachmaninoff", 1), row(2, "Prelude in C Minor", "Rachmaninoff", 1), false},
        {row(1, "Prelude in C♭ Minor", "Rachmaninoff", 1), row(2, "Prelude in C Minor", "Rachmaninoff", 1), false},
        {row(1, "Love ❤", "", 1), row(2, "Love 💔", "", 1), false},
        {row(1, "Love ❤", "", 1), row(2, "Love", "", 1), false},
        {row(1, "Me + You", "", 1), row(2, "Me & You", "", 1), false},
        // Persian, with and without the zero-width non-joiner.
        {row(1, "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645", "", 1),
         row(2, "\u0645\u06cc\u062e\u0648\u0627\u0647\u0645", "", 1), false},
        {row(1, "Love ❤", "", 1), row(2, "love❤!", "", 1), true},
        {row(1, "Straße", "", 1), row(2, "STRASSE", "", 1), true},                    // full case folding
        {row(1, "Cafe\u0301", "", 1), row(2, "Café", "", 1), true},                   // one text, two encodings
        {row(1, "Me\u00a0+\u2003You", "", 1), row(2, "Me+You", "", 1), true},        // every kind of blank
        {row(1, "«Oh» – “Yes”…", "", 1), row(2, "Oh Yes", "", 1), true},               // every kind of punctuation
    };
    // Two rows can make one group at most, so the expected size is 1 or 0.
    for (const Pair& p : pairs)
        EXPECT_EQ(duplicateGroups({p.a, p.b}).size(), p.grouped ? 1 : 0)
            << p.a.title.toStdString() << " / " << p.b.title.toStdString();
}

TEST(SongsSection, OpensOnTheServerTabAndFillsTheLibraryOnEveryTap)
{
    // The sizes are chosen for the subtitles: 1536 bytes show as "2 KB" and 2097152 as "2.0 MB".
    // The second song has no number, so its subtitle has neither the "#" part nor the dot.
    Console c({song(1, "Alpha", "123", 1536), song(2, "Beta Song", "", 2097152)});
    adminChannel().push("stateUpdate", m({{"localSongCount", 2}}));
    SongsSection* s = c.songs();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->showsServerTab());
    EXPECT_EQ(s->localSongs().size(), 2);
    EXPECT_TRUE(test::findByText(c.shell.get(), "Load server songs to choose what to download."));

    c.library();
    // One load came from opening the section and the second from the tap on the Library tab.
    EXPECT_EQ(adminChannel().count("listLocalSongs"), 2);
    EXPECT_EQ(c.tileValue("songLibrary"), "2");
    EXPECT_EQ(c.rowData(1, AdminSongListModel::SubtitleRole).toString(), "#123 · 2 KB");
    EXPECT_EQ(c.rowData(2, AdminSongListModel::SubtitleRole).toString(), "2.0 MB");
    // Pushes change the count, not the list.
    adminChannel().push("stateUpdate", m({{"localSongCount", 7}}));
    // The tile follows the count in the pushed state while the rows stay as they were loaded, so
    // the two may differ until the next load.
    EXPECT_EQ(c.tileValue("songLibrary"), "7");
    EXPECT_EQ(s->localSongs().size(), 2);

    // An empty library and a search without matches say so.
    adminChannel().reply("listLocalSongs", QVariantList{});
    c.library();
    // This text belongs to a library without songs. With songs loaded but none matching, the other
    // text below appears, so the operator is not told to download what is already there.
    EXPECT_TRUE(test::findByText(c.shell.get(), "No songs on this device yet. Download some from the Server tab."));
    adminChannel().reply("listLocalSongs", QVariantList{song(1, "Alpha")});
    c.library();
    s->setLocalQuery("zzz");
    EXPECT_TRUE(test::findByText(c.shell.get(), "No songs match your search."));
}

// Titles come from file names and the kiosk server. Resting the pointer on a
// row shows its title as written: markup in it is never laid out (an image
// 30,000 pixels square froze the console and took gigabytes).
TEST(SongsSection, ARowsTooltipShowsItsTitleAsPlainText)
{
    const QString title = "<img src=x width=30000 height=30000>Evil";
    Console c({song(1, title, "123")});
    c.library();
    AdminSongListView* view = c.songs()->localList();
    ASSERT_TRUE(view && view->isVisible());
    const QPoint at = view->rowRect(1).center() - QPoint(100, 0);
    // The tooltip event is sent directly to the viewport, which spares the test the hover delay
    // and any dependence on the real pointer.
    QHelpEvent hover(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &hover);
    ASSERT_TRUE(QToolTip::isVisible());
    // The tip has to hold the same escaped form that plainToolTip makes of the raw title.
    EXPECT_EQ(QToolTip::text(), plainToolTip(title));
    QLabel* tip = nullptr;
    // Qt shows a tooltip in a top-level label of its own, which carries this object name. It has
    // to be fetched for its real size, as QToolTip only gives the text.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == "qtooltip_label")
            tip = qobject_cast<QLabel*>(w);
    ASSERT_TRUE(tip);
    // The literal text in a small tip, not a picture 30,000 pixels square.
    EXPECT_LT(tip->sizeHint().width(), QFontMetrics(tip->font()).horizontalAdvance(title) + 60);
    EXPECT_LT(tip->sizeHint().height(), 100);
    test::grabToPng(tip, "songs_row_tooltip");
    // The tip is a window of its own shared by the application, so it is hidden before the next
    // test looks for one.
    QToolTip::hideText();
}

TEST(SongsSection, YouTubeModeShowsOnlyTheNotice)
{
    // The section is not opened yet, so the mode is already known when its page first shows.
    Console c({}, false);
    adminChannel().push("stateUpdate", m({{"productionMode", "youtube"}}));
    c.shell->selectSection(AdminSection::songs);
    QTest::qWait(20);
    EXPECT_EQ(c.tileValue("youtubeTile"), "Streaming");
    EXPECT_FALSE(test::findByText(c.shell.get(), "Library"));
    EXPECT_FALSE(test::findByText(c.shell.get(), "Server"));
}

TEST(SongsSection, SearchSelectionAndDeleteSelected)
{
    // Only Gamma has "45" in its number and no title contains it, so a hit on that query proves
    // that numbers are searched.
    Console c({song(1, "Alpha", "100"), song(2, "Alpine", "200"), song(3, "Beta", "300"), song(4, "Gamma", "451")});
    c.library();
    SongsSection* s = c.songs();
    // The number is searched, the artist is not; the query is trimmed.
    s->setLocalQuery("  ALP ");
    // "  ALP " becomes "alp" without regard to case and matches Alpha and Alpine.
    EXPECT_EQ(s->visibleLocalSongs().size(), 2);
    s->setLocalQuery("45");
    EXPECT_EQ(s->visibleLocalSongs().size(), 1);
    c.tapRow(4);
    s->setLocalQuery("alp");
    ASSERT_TRUE(test::tapText(c.shell.get(), "Select All"));
    // The selection keeps the order of ticking. Gamma was ticked first and stays although the
    // search now hides it, then Select All adds the two visible rows.
    EXPECT_EQ(s->selectedLocalIds(), (QList<qint64>{4, 1, 2}));
    EXPECT_TRUE(test::findByText(c.shell.get(), "Delete Selected (3)"));
    // Clearing under a search keeps the ticks that the search hides.
    ASSERT_TRUE(test::tapText(c.shell.get(), "Clear Selection"));
    // Clearing takes away only the visible 1 and 2.
    EXPECT_EQ(s->selectedLocalIds(), (QList<qint64>{4}));
    ASSERT_TRUE(test::tapText(c.shell.get(), "Select All"));

    // Cancel ends the flow; Delete sends the whole selection.
    ASSERT_TRUE(test::tapText(c.shell.get(), "Delete Selected (3)"));
    QDialog* d = c.dialog();
    ASSERT_TRUE(test::findByText(d, "3 selected song(s) will be removed from this device."));
    c.answer(d, "Cancel");
    EXPECT_EQ(adminChannel().count("deleteLocalSongs"), 0);

    adminChannel().reply("deleteLocalSongs", qint64(3));
    // The reply is changed before the deletion, because the reload that follows it has to find the
    // three songs gone.
    adminChannel().reply("listLocalSongs", QVariantList{song(3, "Beta", "300")});
    ASSERT_TRUE(test::tapText(c.shell.get(), "Delete Selected (3)"));
    c.answer(c.dialog(), "Delete");
    EXPECT_TRUE(c.waitMessage("3 song(s) deleted."));
    // The hidden Gamma is sent too. The number on the button and in the question was 3, so what is
    // sent matches what was confirmed.
    EXPECT_EQ(ids(adminChannel().lastArgs("deleteLocalSongs")), (QList<qint64>{4, 1, 2}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->localSongs().size() == 1; }, 2000));
    // The reload returned only id 3, so 4, 1 and 2 have no row any more and must not linger in the
    // selection for a later Delete.
    EXPECT_TRUE(s->selectedLocalIds().isEmpty()); // deleted ids left the selection

    // The row's bin deletes that one song, named by its title.
    s->setLocalQuery("");
    adminChannel().reply("deleteLocalSongs", qint64(1));
    c.tapRow(3, true);
    QDialog* one = c.dialog();
    ASSERT_TRUE(test::findByText(one, "Beta will be removed from this device."));
    c.answer(one, "Delete");
    EXPECT_TRUE(c.waitMessage("1 song(s) deleted."));
    // The bin sends its own row's id and leaves the ticks out of it.
    EXPECT_EQ(ids(adminChannel().lastArgs("deleteLocalSongs")), (QList<qint64>{3}));
}

TEST(SongsSection, LibraryButtonsReportTheControllersAnswers)
{
    struct Case {
        QString button;
        QString command;
        QVariant answer;
        QString message;
    };
    // Each button appears with the answers that change its wording. A count of zero, or one that
    // is missing from the answer, adds no clause: the first import has no "failed" and no
    // "numbered" and ends after the added songs, although two were skipped.
    const QList<Case> cases{
        {"Refresh Songs", "refreshLocalSongs", qint64(42), "Songs refreshed (42)."},
        {"Fix Names & Add Numbers", "fixSongFileNames", m({{"renamed", 3}, {"unchanged", 9}}),
         "Renamed 3 file(s), 9 already fine."},
        {"Fix Names & Add Numbers", "fixSongFileNames",
         m({{"renamed", 1}, {"unchanged", 0}, {"numbered", 2}, {"conflicts", 1}}),
         "Renamed 1 file(s), 0 already fine, 2 song(s) given a new number, 1 left as is (a file with the clean name "
         "already exists)."},
        {"Add From Local", "importLocalSongs", m({{"found", 5}, {"added", 3}, {"skipped", 2}}),
         "Added 3 song(s) from that folder."},
        {"Add From Local", "importLocalSongs",
         m({{"found", 6}, {"added", 3}, {"skipped", 1}, {"failed", 2}, {"numbered", 3}}),
         "Added 3 song(s) from that folder. 2 failed. 3 song(s) without a number were numbered."},
        {"Add From Local", "importLocalSongs", m({{"found", 0}}),
         "No song files (.kar .mid .midi .mp3 .mp4) found in that folder."},
    };
    Console c({song(1, "Alpha")});
    c.library();
    for (const Case& k : cases) {
        // The calls are counted anew for each case, and hiding the bar makes sure that waitMessage
        // sees this case's message and not the one left by the case before.
        adminChannel().clear();
        c.shell->messageBar()->hide();
        adminChannel().reply(k.command, k.answer);
        ASSERT_TRUE(test::tapText(c.shell.get(), k.button));
        EXPECT_TRUE(c.waitMessage(k.message)) << k.message.toStdString() << " / " << c.message().toStdString();
        // Every change reloads the folders card and the list.
        EXPECT_TRUE(QTest::qWaitFor([&] { return adminChannel().count("getLibraryFolders") == 1; }, 2000));
        EXPECT_EQ(adminChannel().count(k.command), 1);
        EXPECT_EQ(adminChannel().count("listLocalSongs"), 1);
    }

    // A cancelled folder dialog reloads the list and says nothing.
    adminChannel().clear();
    c.shell->messageBar()->hide();
    // An invalid value is the answer for a cancelled dialog. It differs from a map with "found" 0,
    // which does show a message.
    adminChannel().reply("importLocalSongs", QVariant());
    ASSERT_TRUE(test::tapText(c.shell.get(), "Add From Local"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return adminChannel().count("listLocalSongs") == 1; }, 2000));
    // Leaves time for a late message, since an empty bar right after the reload would prove
    // little.
    QTest::qWait(20);
    EXPECT_EQ(c.message(), "");
}

TEST(SongsSection, FailuresShowTheirMessageAndEndTheLoading)
{
    Console c({song(1, "Alpha")});
    c.library();
    SongsSection* s = c.songs();
    adminChannel().fail("listLocalSongs", CommandError("IO_ERROR", "Library unreadable."));
    // The task is run directly and awaited, so the checks that follow see its final state without
    // polling.
    test::awaitTask(s->loadLocalSongs());
    EXPECT_EQ(c.message(), "Library unreadable.");
    EXPECT_FALSE(s->localLoading());
    QWidget* spinner = test::findByName(c.shell.get(), "loadingSpinner");
    // Both outcomes are accepted: the spinner may be gone or merely hidden.
    EXPECT_FALSE(spinner && spinner->isVisible());
    EXPECT_EQ(s->localSongs().size(), 1); // the previous list stays

    adminChannel().fail("fixSongFileNames", CommandError("IO_ERROR", ""));
    test::awaitTask(s->fixNames());
    // A failure without text still needs something to show, so the general sentence takes its
    // place.
    EXPECT_EQ(c.message(), "Something went wrong.");
    adminChannel().fail("importLocalSongs", CommandError("DIALOG_FAILED", "No folder dialog."));
    test::awaitTask(s->addFromLocal());
    EXPECT_EQ(c.message(), "No folder dialog.");

    // A failed rescan shows nothing and does not reload.
    c.shell->messageBar()->hide();
    adminChannel().clear();
    adminChannel().fail("refreshLocalSongs", CommandError("SCAN_FAILED", "Scan failed."));
    // Unlike the three calls above, this one passes the error on to its caller instead of showing
    // it. The absence of a reload matters as well, as it would present the old list as if the
    // rescan had worked.
    EXPECT_THROW(test::awaitTask(s->refreshSongs()), CommandError);
    EXPECT_EQ(c.message(), "");
    EXPECT_EQ(adminChannel().count("listLocalSongs"), 0);
}

TEST(SongsSection, RemoveDuplicateDeletesEveryCopyButTheLargest)
{
    // Three spellings of one title by the same singer, plus one song on its own. Ids 3 and 5 share
    // the largest size, so the lower id 3 is kept.
    Console c({song(1, "My Song", "", 100, "Band"), song(5, "my-song", "", 300, "Band"),
               song(3, "MY SONG!", "", 300, "Band"), song(4, "Other", "", 300, "Band")});
    c.library();
    adminChannel().reply("deleteLocalSongs", qint64(2));
    ASSERT_TRUE(test::tapText(c.shell.get(), "Remove Duplicate"));
    QDialog* d = c.dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->width(), 420);
    // The two numbers count different things: one song that has copies, and two files that go.
    EXPECT_TRUE(test::findByText(d, "Found 1 song(s) that appear more than once (same title and singer). 2 file(s) will "
                                    "be deleted from this device; the largest copy of each is kept."));
    // The heading takes its spelling from the kept copy, id 3, and its count includes that copy.
    EXPECT_TRUE(test::findByText(d, "MY SONG! - Band  (3 copies)"));
    EXPECT_TRUE(test::findByText(d, "This cannot be undone."));
    c.answer(d, "Remove 2");
    EXPECT_TRUE(c.waitMessage("2 duplicate song(s) removed."));
    // These are the rows of the group after the first, in group order: largest first, then lower
    // id.
    EXPECT_EQ(ids(adminChannel().lastArgs("deleteLocalSongs")), (QList<qint64>{5, 1}));
    // Only the calls from the deletion onwards are of interest. The list has to be loaded after
    // the deletion, or it would still show the removed files.
    QStringList after = adminChannel().names().mid(adminChannel().names().indexOf("deleteLocalSongs"));
    after.removeAll("getLibraryFolders"); // the folders card reloads beside the list
    EXPECT_EQ(after, (QStringList{"deleteLocalSongs", "listLocalSongs"}));

    // A library of one song has no duplicates.
    adminChannel().reply("listLocalSongs", QVariantList{song(1, "Only")});
    ASSERT_TRUE(test::tapText(c.shell.get(), "Remove Duplicate"));
    // With nothing to remove, the answer goes to the message bar.
    EXPECT_TRUE(c.waitMessage("No duplicate songs found."));
}

// The question names every file that would be deleted, by its file name,
// under the copy of its group that is kept, for as many groups as there are.
TEST(SongsSection, RemoveDuplicateListsEveryFileToDeleteBesideTheCopyKept)
{
    // Long stretches without a space, so that plain wrapping at blanks would not be enough to keep
    // the name inside the dialog.
    const QString longName = QStringLiteral("Supercalifragilisticexpialidocious_Extended_Dance_Remix_Version_2024"
                                            "_Remastered_Karaoke_Edition - The Very Long Band Name.kar");
    QVariantList rows{song(1, "My Song", "", 100, "Band", "kar", "My Song - Band.kar"),
                      song(5, "my-song", "", 300, "Band", "kar", "music/my-song - band.kar"),
                      song(3, "MY SONG!", "", 300, "Band", "kar", "MY SONG! - Band.kar"),
                      song(6, "Supercalifragilistic", "", 10, "", "kar", longName),
                      song(7, "supercalifragilistic", "", 20, "", "kar", "supercalifragilistic.kar")};
    // Fifteen pairs, "Song a" to "Song o". The ids step by ten per pair and so stay unique, and
    // copy 1 is one byte larger than copy 0, which makes it the one kept.
    for (int g = 0; g < 15; ++g)
        for (int copy = 0; copy < 2; ++copy)
            rows.append(song(100 + g * 10 + copy, QStringLiteral("Song %1").arg(QChar('a' + g)), "", 100 + copy, "", "kar",
                             QStringLiteral("Song %1 (copy %2).kar").arg(QChar('a' + g)).arg(copy)));
    Console c(rows);
    c.library();
    ASSERT_TRUE(test::tapText(c.shell.get(), "Remove Duplicate"));
    QDialog* d = c.dialog();
    ASSERT_TRUE(d);
    // Group by group: the kept file, then the files to delete.
    QStringList expected{"keep MY SONG! - Band.kar", "delete music/my-song - band.kar", "delete My Song - Band.kar"};
    for (int g = 0; g < 15; ++g)
        expected << QStringLiteral("keep Song %1 (copy 1).kar").arg(QChar('a' + g))
                 << QStringLiteral("delete Song %1 (copy 0).kar").arg(QChar('a' + g));
    expected << "keep supercalifragilistic.kar" << "delete " + longName;
    QStringList listed;
    // The accessible name is compared because it carries the plain file name, free of whatever the
    // label needs for its layout. The labels are found in the order in which the dialog added
    // them.
    for (QLabel* label : d->findChildren<QLabel*>()) {
        if (label->objectName() == "keptFile" || label->objectName() == "deletedFile")
            listed << (label->objectName() == "keptFile" ? "keep " : "delete ") + label->accessibleName();
    }
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(test::findByText(d, "MY SONG! - Band  (3 copies)"));
    // 2 from "My Song", 1 from each of the 15 pairs and 1 from the long name make 18.
    EXPECT_TRUE(test::findByText(d, "Remove 18"));
    EXPECT_EQ(d->width(), 420);
    test::grabToPng(d, "songs_duplicates");
    // The last group, with a long name wrapped inside the dialog.
    auto* scroll = d->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    // At the bottom of the scroll range the last group comes into the picture, which is the one
    // with the long name.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    test::grabToPng(d, "songs_duplicates_end");
    c.answer(d, "Cancel");
    EXPECT_EQ(adminChannel().count("deleteLocalSongs"), 0);
}

// A library copied in twice: thousands of groups are one plain list that
// still names every file, kept and deleted, rather than a label per file.
TEST(SongsSection, RemoveDuplicateListsThousandsOfGroupsInOnePlainList)
{
    // 2000 pairs with ids from 1 to 4000. The number is padded to four digits, so the titles sort
    // in the order of g. In each pair the file in "copy1" is one byte larger and is therefore
    // kept.
    QVariantList rows;
    for (int g = 0; g < 2000; ++g)
        for (int copy = 0; copy < 2; ++copy)
            rows.append(song(g * 2 + copy + 1, QStringLiteral("Song %1").arg(g, 4, 10, QChar('0')), "", 100 + copy, "",
                             "kar", QStringLiteral("copy%1/Song %2.kar").arg(copy).arg(g, 4, 10, QChar('0'))));
    Console c(rows);
    c.library();
    ASSERT_TRUE(test::tapText(c.shell.get(), "Remove Duplicate"));
    QDialog* d = c.dialog();
    ASSERT_TRUE(d);
    auto* list = d->findChild<QPlainTextEdit*>("duplicateFiles");
    ASSERT_TRUE(list);
    const QStringList lines = list->toPlainText().split('\n');
    // The first two, one from the middle and the last, so that a list cut off at either end would
    // be noticed.
    for (int g : {0, 1, 1000, 1999}) {
        const QString n = QStringLiteral("%1").arg(g, 4, 10, QChar('0'));
        // The search is for a whole line, not for part of one. The songs have no artist, so the
        // heading goes from the title straight to the number of copies.
        const qsizetype heading = lines.indexOf("Song " + n + "  (2 copies)");
        ASSERT_GE(heading, 0) << n.toStdString();
        // The file lines are indented below their heading, and simplified() strips that indent for
        // the comparison. value() gives an empty string past the end, so a missing line fails the
        // check and does not crash.
        EXPECT_EQ(lines.value(heading + 1).simplified(), "Keep copy1/Song " + n + ".kar");
        EXPECT_EQ(lines.value(heading + 2).simplified(), "Delete copy0/Song " + n + ".kar");
    }
    // One line for each file to delete. Together with the samples above this covers the groups
    // that are not looked at one by one.
    EXPECT_EQ(lines.filter(QRegularExpression("^\\s+Delete\\s")).size(), 2000);
    // A label per file would mean thousands of widgets. The limit leaves room for the texts around
    // the list only.
    EXPECT_LT(d->findChildren<QLabel*>().size(), 20);
    EXPECT_TRUE(test::findByText(d, "Remove 2000"));
    test::grabToPng(d, "songs_duplicates_many");
    c.answer(d, "Cancel");
    EXPECT_EQ(adminChannel().count("deleteLocalSongs"), 0);
}

TEST(SongsSection, LeavingTheSectionDropsTheRestOfAFlow)
{
    Console c({song(1, "Alpha")});
    c.library();
    c.tapRow(1, true);
    QDialog* d = c.dialog();
    ASSERT_TRUE(d);
    // The section is left while its question is still open. The dialog pointer remains usable, and
    // the answer arrives when the page that asked is no longer current.
    c.shell->selectSection(AdminSection::income);
    QTest::qWait(10);
    c.answer(d, "Delete");
    // Even a confirmed Delete has no effect once the operator has moved on.
    EXPECT_EQ(adminChannel().count("deleteLocalSongs"), 0);

    // A load answered after leaving changes and says nothing.
    c.shell->selectSection(AdminSection::songs);
    // The page is looked up anew on each round, because songs() is null for as long as it is not
    // the current page.
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.songs() && !c.songs()->localLoading(); }, 2000));
    // The guarded pointer turns null by itself if the section change destroys the page, which a
    // plain pointer would not show.
    QPointer<SongsSection> s = c.songs();
    adminChannel().reply("loadServerSongs", QVariantList{m({{"id", 1}, {"title", "X"}})});
    c.shell->selectSection(AdminSection::income);
    if (s)
        test::awaitTask(s->loadServerSongs());
    if (s) { // the page may already be gone; if not, the answer did not reach it
        EXPECT_TRUE(s->serverSongs().isEmpty());
    }
    EXPECT_EQ(c.message(), "");
}

TEST(LibraryFoldersCard, ListsFoldersAndRemovesOne)
{
    Console c({song(1, "Alpha")}, false);
    // Queued before the section opens. The second folder has no "count", since its drive is not
    // there to be counted.
    adminChannel().reply("getLibraryFolders", QVariantList{m({{"path", "C:/Music"}, {"exists", true}, {"count", 12}}),
                                                           m({{"path", "E:/Karaoke"}, {"exists", false}})});
    c.shell->selectSection(AdminSection::songs);
    QTest::qWait(20);
    EXPECT_EQ(adminChannel().count("getLibraryFolders"), 0); // not until the Library tab shows
    c.library();
    LibraryFoldersCard* card = c.songs()->foldersCard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->isVisible(); }, 2000));
    EXPECT_TRUE(test::findByText(card, "12 song(s)"));
    EXPECT_TRUE(test::findByText(card, "Not found (drive disconnected?)"));

    // The answer to a removal is the list of folders that remain, and the card shows it as it is.
    adminChannel().reply("removeLibraryFolder", QVariantList{m({{"path", "E:/Karaoke"}, {"exists", false}})});
    test::tap(test::findByToolTip(card, "Remove from the library (files stay)"));
    // The three loads are the opening of the section, the Library tap and the reload after the
    // removal, as the songs of that folder have to leave the list.
    EXPECT_TRUE(QTest::qWaitFor([&] { return adminChannel().count("listLocalSongs") == 3 && !card->busy(); }, 2000));
    // Both folders carry the same tooltip and the tap hits the first of them. The path sent
    // confirms which one it was.
    EXPECT_EQ(adminChannel().lastArgs("removeLibraryFolder").toMap(), m({{"path", "C:/Music"}}));
    EXPECT_EQ(card->folders()->size(), 1);
    EXPECT_FALSE(test::findByText(card, "12 song(s)"));
}

TEST(LibraryFoldersCard, FailuresHideTheCardOrShowTheirMessage)
{
    Console c({song(1, "Alpha")});
    // The section is already open, but folders are first asked for when the Library tab shows, so
    // this failure is still in time.
    adminChannel().fail("getLibraryFolders", CommandError("SETTINGS", "x"));
    c.library();
    QTest::qWait(20);
    LibraryFoldersCard* card = c.songs()->foldersCard();
    EXPECT_FALSE(card->isVisible());
    // A failed load leaves no value at all, which is not the same as an empty list of folders. It
    // stays silent because the operator did not ask for it, whereas a failed removal below is
    // reported.
    EXPECT_FALSE(card->folders());
    EXPECT_EQ(c.message(), "");

    adminChannel().fail("removeLibraryFolder", CommandError("FOLDER_FAILED", "Settings not saved."));
    test::awaitTask(card->remove("e:/karaoke"));
    EXPECT_EQ(c.message(), "Settings not saved.");
    // The busy state has to end on failure too, or no further removal could be started.
    EXPECT_FALSE(card->busy());
}

TEST(SongsServerTab, LoadSortsTheListAndReportsInTheSyncTile)
{
    Console c;
    SongsSection* s = c.songs();
    // "beta" and "Beta" are equal without regard to case, so the artist decides: "a" comes before
    // "Z" only if case is ignored there too. The expected order is 2, 1, 3.
    const QVariantList list{m({{"id", 3}, {"title", "beta"}, {"artist", "Z"}}),
                            m({{"id", 1}, {"title", "Beta"}, {"artist", "a"}}),
                            m({{"id", 2}, {"title", "Alpha"}, {"artist", "x"}, {"isReady", false}})};
    adminChannel().reply("loadServerSongs", list);
    ASSERT_TRUE(test::tapText(c.shell.get(), "Load Server Songs"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->serverSongs().size() == 3 && !s->serverLoading(); }, 2000));
    QList<qint64> order;
    for (const ServerSongRow& r : s->serverSongs())
        order.append(r.id);
    EXPECT_EQ(order, (QList<qint64>{2, 1, 3}));
    EXPECT_EQ(s->syncStatus(), "Loaded 3 server song(s).");
    EXPECT_EQ(c.tileValue("songSync"), "Ready");
    EXPECT_EQ(c.tileValue("serverSongs"), "3");
    EXPECT_EQ(c.rowData(2, AdminSongListModel::BadgeRole).toString(), "Not ready");
    c.tapRow(2); // not ready: cannot be ticked
    EXPECT_TRUE(s->selectedServerIds().isEmpty());

    // A reload that drops a ticked song drops its tick; the count follows.
    c.tapRow(1);
    c.tapRow(3);
    EXPECT_TRUE(test::findByText(c.shell.get(), "2 selected"));
    // Songs 3 and 2 are returned and the ticked song 1 is left out. A tick kept for it would later
    // send an id that the list no longer shows.
    adminChannel().reply("loadServerSongs", QVariantList{list[0], list[2]});
    test::awaitTask(s->loadServerSongs());
    EXPECT_EQ(s->selectedServerIds(), (QList<qint64>{3}));
    EXPECT_TRUE(test::findByText(c.shell.get(), "1 selected"));

    // The status line also shows on the Library tab.
    c.library();
    EXPECT_EQ(c.tileValue("songSync"), "Ready");
}

TEST(SongsServerTab, EmptyAndFailedLoads)
{
    Console c;
    SongsSection* s = c.songs();
    adminChannel().reply("loadServerSongs", QVariantList{});
    test::awaitTask(s->loadServerSongs());
    // An empty answer is not a failure, so the status explains the likely cause while the tile
    // stays on "Ready".
    EXPECT_EQ(s->syncStatus(), "The server has no songs for this mode yet. Check Songs on the server (KAR/MIDI and "
                               "MP4 are listed separately).");
    EXPECT_EQ(c.tileValue("songSync"), "Ready");
    adminChannel().fail("loadServerSongs", CommandError("SERVER_SONGS_FAILED", "Server unreachable: error 7"));
    test::awaitTask(s->loadServerSongs());
    EXPECT_EQ(s->syncStatus(), "Server unreachable: error 7");
    EXPECT_EQ(c.tileValue("songSync"), "Error");
    EXPECT_FALSE(s->serverLoading());
    // Server failures are reported in the status line and the tile, so the message bar is not used
    // a second time for them.
    EXPECT_EQ(c.message(), ""); // not in the message bar
}

TEST(SongsServerTab, DownloadsSendIdsAndLimitAndSummarise)
{
    Console c;
    SongsSection* s = c.songs();
    adminChannel().reply("loadServerSongs",
                         QVariantList{m({{"id", 1}, {"title", "Alpha"}, {"artist", "Band"}}),
                                      m({{"id", 2}, {"title", "Beta"}, {"artist", "Crew"}, {"isReady", false}}),
                                      m({{"id", 3}, {"title", "Gamma"}, {"artist", "Band"}})});
    test::awaitTask(s->loadServerSongs());

    // Nothing to download.
    ASSERT_TRUE(test::tapText(c.shell.get(), "Download Selected"));
    // Nothing is ticked yet, so the request ends here with a hint and no command is sent.
    EXPECT_EQ(s->syncStatus(), "Select at least one server song to download.");
    // No title or artist matches this query, so Download All has no visible rows to take.
    s->setServerQuery("nothing");
    ASSERT_TRUE(test::tapText(c.shell.get(), "Download All"));
    EXPECT_EQ(s->syncStatus(), "Select at least one server song to download.");
    EXPECT_EQ(adminChannel().count("downloadSongs"), 0);

    // The Limit field keeps digits only; an empty one sends no limit.
    QLineEdit* limit = test::findByName<AdminTextField>(c.shell.get(), "limit")->lineEdit();
    limit->setFocus();
    QTest::keyClicks(limit, "1a2");
    EXPECT_EQ(s->limitText(), "12");
    // The section drops the letter from its own text at once, but the field may catch up a little
    // later, so its text is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return limit->text() == "12"; }, 1000));

    adminChannel().reply("downloadSongs", m({{"requested", 2}, {"downloaded", 1}, {"skipped", 0}, {"failed", 1}}));
    // Only the artist of songs 1 and 3 contains "band", so unlike the local search this one also
    // looks at the artist.
    s->setServerQuery("band");
    ASSERT_TRUE(test::tapText(c.shell.get(), "Download All")); // the visible rows only
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->syncStatus().startsWith("Download finished"); }, 2000));
    // The ids follow the list order of the visible rows, and the limit goes out as a number, not
    // as the typed text.
    EXPECT_EQ(adminChannel().lastArgs("downloadSongs").toMap(),
              m({{"ids", QVariantList{qint64(1), qint64(3)}}, {"limit", qint64(12)}}));
    EXPECT_EQ(s->syncStatus(), "Download finished. Downloaded 1, skipped 0, requested 2. 1 failed - tap Download "
                               "again to retry them.");
    // One failed song is enough for "Error", although the run itself finished and the command was
    // answered.
    EXPECT_EQ(c.tileValue("songSync"), "Error");

    s->setServerQuery("");
    // Ticked in the order 3, 1, which is the order expected in the arguments below.
    c.tapRow(3);
    c.tapRow(1);
    limit->selectAll();
    QTest::keyClick(limit, Qt::Key_Backspace);
    EXPECT_EQ(s->limitText(), "");
    // This answer has no "failed" key. A missing count is taken as zero, so the tile returns to
    // "Ready".
    adminChannel().reply("downloadSongs", m({{"requested", 2}, {"downloaded", 2}, {"skipped", 0}}));
    ASSERT_TRUE(test::tapText(c.shell.get(), "Download Selected"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->syncStatus().startsWith("Download finished. Downloaded 2"); }, 2000));
    // With an empty field the "limit" key is still sent, holding an invalid value. Zero would be a
    // different message to the controller.
    EXPECT_EQ(adminChannel().lastArgs("downloadSongs").toMap(),
              m({{"ids", QVariantList{qint64(3), qint64(1)}}, {"limit", QVariant()}}));
    EXPECT_EQ(s->syncStatus(), "Download finished. Downloaded 2, skipped 0, requested 2.");
    EXPECT_EQ(c.tileValue("songSync"), "Ready");
    EXPECT_EQ(s->selectedServerIds().size(), 2); // a download keeps the selection

    adminChannel().fail("downloadSongs", CommandError("NO_SELECTION", "None of these songs is on the server."));
    // Called with an id that is not in the list, so the refusal comes from the controller and its
    // text goes into the status line unchanged.
    test::awaitTask(s->downloadServerSongs({9}));
    EXPECT_EQ(s->syncStatus(), "None of these songs is on the server.");
}

TEST(SongsSection, Screenshots)
{
    QVariantList rows;
    // Every third song has no number, so the picture shows subtitles with and without one.
    for (int i = 0; i < 12; ++i)
        rows.append(song(i + 1, QStringLiteral("Song number %1 with a rather long title to see the cut").arg(i + 1),
                         i % 3 ? QStringLiteral("%1").arg(10000 + i * 37) : QString(), 1500000 + i * 400000));
    Console c(rows);
    adminChannel().reply("getLibraryFolders",
                         QVariantList{m({{"path", "C:/Users/kiosk/Music/Karaoke"}, {"exists", true}, {"count", 12}}),
                                      m({{"path", "E:/Karaoke Songs"}, {"exists", false}})});
    adminChannel().push("stateUpdate", m({{"localSongCount", 12}}));
    c.library();
    QTest::qWait(50);
    c.tapRow(2);
    test::grabToPng(c.shell.get(), "songs_library");

    test::tap(test::findByName(c.shell.get(), "serverTab"));
    adminChannel().reply("loadServerSongs",
                         QVariantList{m({{"id", 1}, {"title", "Alpha"}, {"artist", "Band"}}),
                                      m({{"id", 2}, {"title", "Beta"}, {"artist", "Crew"}, {"isReady", false}}),
                                      m({{"id", 3}, {"title", "Gamma"}, {"artist", "Band"}})});
    test::awaitTask(c.songs()->loadServerSongs());
    c.tapRow(3);
    QTest::qWait(50);
    test::grabToPng(c.shell.get(), "songs_server");
}

// A library of 20,000 songs: one list, the page its one scroll; a search and
// Select All act on the model at once.
TEST(SongsSection, TwentyThousandSongs)
{
    QVariantList rows;
    // Titles run from "Song 1" to "Song 20000", and each number has six digits, so the search
    // below matches through the title alone.
    for (int i = 0; i < 20000; ++i)
        rows.append(song(i + 1, QStringLiteral("Song %1 of the big library").arg(i + 1),
                         QString::number(100000 + i), 1500000 + i * 37));
    Console c(rows);
    // Can be queued after the console is open, because the folders are not asked for before the
    // Library tab shows.
    adminChannel().reply("getLibraryFolders",
                         QVariantList{m({{"path", "/media/kiosk/KARAOKE-DRIVE/All the songs of the kiosk/Karaoke collection 2026/Sorted by number/Karaoke "
                                                  "collection 2026/Sorted by number/part one of the first shelf of discs"},
                                         {"exists", true},
                                         {"count", 20000}})});
    adminChannel().push("stateUpdate", m({{"localSongCount", 20000}}));
    c.library();
    SongsSection* s = c.songs();
    ASSERT_EQ(s->localModel()->rowCount(), 20000);
    // The list is as tall as the page area, and the page and the list scroll
    // as one: the wheel moves the page until the list fills it, then the rows.
    AdminSongListView* list = s->localList();
    auto* page = test::findByName<QScrollArea>(c.shell.get(), "adminPageArea");
    QTest::qWait(50);
    // The list does not grow with its rows. It is limited to the height of the visible page area
    // less 32 pixels, so only the rows in view need to be drawn.
    EXPECT_EQ(list->height(), page->viewport()->height() - 32);
    test::grabToPng(c.shell.get(), "songs_library_20000_top");
    // Sends one wheel event straight to the given widget. A notch is 120 units by Qt's convention,
    // and a negative count turns the wheel down.
    auto wheel = [&](QWidget* over, int notches) {
        const QPoint at = over->rect().center();
        QWheelEvent e(at, over->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(over, &e);
    };
    const int pageMax = page->verticalScrollBar()->maximum();
    // Without room to scroll the page, the checks of who moves first would mean nothing.
    ASSERT_GT(pageMax, 0);
    wheel(list->viewport(), -1); // down, over the list: the page moves first
    EXPECT_GT(page->verticalScrollBar()->value(), 0);
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    // More notches than the page needs. Once it is at its end the rest goes to the rows, even with
    // the pointer over the page and not over the list.
    for (int i = 0; i < 40; ++i)
        wheel(page->viewport(), -1);
    EXPECT_EQ(page->verticalScrollBar()->value(), pageMax);
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
    // The scroll bar counts in pixels, so this puts row 5000 at the top, far from both ends, and
    // one notch up can be taken by the rows.
    list->verticalScrollBar()->setValue(5000 * list->rowDelegate()->rowHeight());
    QTest::qWait(50);
    test::grabToPng(c.shell.get(), "songs_library_20000");
    wheel(page->viewport(), 1); // up: the rows first, the page stays
    EXPECT_EQ(page->verticalScrollBar()->value(), pageMax);

    s->setLocalQuery("song 1999");
    EXPECT_EQ(s->localModel()->rowCount(), 11); // 1999 and 19990..19999
    ASSERT_TRUE(test::tapText(c.shell.get(), "Select All"));
    EXPECT_EQ(s->selectedLocalIds().size(), 11);
    s->setLocalQuery("");
    ASSERT_TRUE(test::tapText(c.shell.get(), "Select All"));
    // All rows are counted, not just the ones drawn. The 11 ticked before are among them and are
    // not counted twice.
    EXPECT_TRUE(test::findByText(c.shell.get(), "Delete Selected (20000)"));
    // The long folder path is cut in its middle on two lines; the tooltip holds it whole, as written.
    auto* path = test::findByName<ElidedPathLabel>(s->foldersCard(), "folderPath");
    ASSERT_TRUE(path);
    // The cut is computed for the current width. The first line ends after a whole folder name,
    // and the second starts with the ellipsis and keeps the end of the path, which is the part
    // that tells similar folders apart.
    const QStringList lines = path->linesFor(path->width());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(QChar(0x2026)));
    EXPECT_TRUE(lines[1].endsWith("part one of the first shelf of discs"));
    EXPECT_TRUE(lines[0].endsWith("/"));
    EXPECT_EQ(path->toolTip(), plainToolTip(path->path()));

    // The narrow console: the list still fills the page area.
    c.shell->resize(800, 600);
    QTest::qWait(50);
    EXPECT_EQ(list->height(), page->viewport()->height() - 32);
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    QTest::qWait(50);
    test::grabToPng(c.shell.get(), "songs_library_20000_800x600");
}
