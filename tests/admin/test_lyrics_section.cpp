/*
 * Opens the admin console on its lyrics section against a scripted channel and checks what the
 * page loads, shows and sends. A test sets the channel's answers, builds the client and the shell,
 * works the page's widgets, then reads the edited style, the message bar and the recorded
 * commands. Edits change the page's style and preview at once, but go to the controller through a
 * tap on Save. The channel is shared, so answers are set before the shell opens and recorded calls
 * are cleared before they are counted.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QScopeGuard>
#include <QTest>
#include <memory>

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/sections/lyrics_section.h"
#include "base/clock.h"
#include "support/screen_fixture.h"

using namespace melorun;
using test::adminChannel;

namespace {

// Members are destroyed in reverse order, so the shell goes before the client it was built on. The
// page pointer owns nothing: it views the shell's current page and is null if that is not a
// LyricsSection.
struct Console {
    explicit Console(const QVariant& stored = QVariantMap{})
    {
        test::prepareUi();
        // Both answers must be in place before the shell is built, because the page asks for the
        // stored style as it opens.
        adminChannel().reply(QStringLiteral("getKarStyle"), stored);
        adminChannel().reply(QStringLiteral("saveSettings"), QVariantMap{}); // the kiosk snapshot
        client = std::make_unique<AdminClient>(&adminChannel());
        shell = std::make_unique<AdminShell>(*client, AdminSection::lyrics);
        test::showAt(shell.get(), QSize(1280, 720));
        page = qobject_cast<LyricsSection*>(shell->currentPage());
    }
    QString message() const { return shell->messageBar()->text(); }

    std::unique_ptr<AdminClient> client;
    std::unique_ptr<AdminShell> shell;
    LyricsSection* page = nullptr;
};

void type(LyricColorRow* row, const QString& text)
{
    // Clearing first makes the typed text replace the old one. The keys arrive one at a time, so
    // the field passes through unfinished texts on the way to the full colour.
    QLineEdit* edit = row->customField()->lineEdit();
    edit->clear();
    edit->setFocus();
    QTest::keyClicks(edit, text);
}


int g_saves = 0;

// A controller that answers only after 50 ms.
QCoro::Task<QVariant> heldAnswer(QString name)
{
    // The comparison adds 0 or 1. It runs before the coroutine first suspends, so a save is
    // counted when it is sent, not when it is answered.
    g_saves += name == QLatin1String("saveSettings");
    // The style is answered without delay and without values, which leaves the save as the answer
    // still pending in the test.
    if (name == QLatin1String("getKarStyle"))
        co_return QVariant();
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(50);
    co_await timer;
    co_return QVariantMap{};
}

} // namespace

// The parser ignores outer spaces and leading # signs, wants exactly six hex digits and adds full
// alpha: "ff8800" gives 0xFFFF8800. Five digits, seven digits or a G give no colour at all.
TEST(LyricsSection, HexColoursAndHeadings)
{
    const struct {
        QString text;
        std::optional<quint32> color;
    } colors[] = {
        {QStringLiteral("ff8800"), 0xFFFF8800}, {QStringLiteral("  #12abEF "), 0xFF12ABEF},
        {QStringLiteral("##A0B0C0"), 0xFFA0B0C0}, {QStringLiteral("#FFF00"), std::nullopt},
        {QStringLiteral("#1234567"), std::nullopt}, {QStringLiteral("#12345G"), std::nullopt},
    };
    for (const auto& c : colors)
        EXPECT_EQ(parseHexColor(c.text), c.color) << c.text.toStdString();
    // Alpha is dropped on the way back to text: 0x80a1b2c3 becomes #A1B2C3.
    EXPECT_EQ(hexColorText(0x80a1b2c3), QStringLiteral("#A1B2C3"));

    const struct {
        QString got, want;
    } texts[] = {
        {titleTimeHeading(0), QStringLiteral("Title time: off")},
        {titleTimeHeading(1), QStringLiteral("Title time: 1 second")},
        {titleTimeHeading(2), QStringLiteral("Title time: 2 seconds")},
        {leadInHeading(0), QStringLiteral("Show lyrics: always visible")},
        {leadInHeading(1), QStringLiteral("Show lyrics 1 second before they are sung")},
        {leadInHeading(5), QStringLiteral("Show lyrics 5 seconds before they are sung")},
        {holdTimeHeading(1200), QStringLiteral("Hold time 1.2 s")},
    };
    for (const auto& t : texts)
        EXPECT_EQ(t.got, t.want);
    // The second input is the next double above 1.2, the kind of value step arithmetic produces,
    // and it must still give 1200.
    for (const auto& [seconds, ms] : {std::pair{1.2, 1200}, {1.2000000000000002, 1200}, {0.3, 300}, {3.0, 3000}})
        EXPECT_EQ(holdMsForSeconds(seconds), ms) << seconds;
}

TEST(LyricsSection, LoadsTheStoredStyleAndSavesAllKeys)
{
    // Stored keys carry no "kar" prefix, while the saved ones below do. Keys missing here, such as
    // the singer colour, keep the KarStyle defaults.
    Console console(QVariantMap{{"lyric", qint64(0xFF3B82F6)}, {"holdMs", qint64(1500)}, {"cardSeconds", qint64(1)},
                                {"font", QStringLiteral("montserrat")}, {"layout", qint64(2)}});
    LyricsSection* page = console.page;
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->isLoading());
    ASSERT_TRUE(page->preview());
    EXPECT_EQ(page->style().lyric, 0xFF3B82F6u);
    EXPECT_TRUE(test::findByText(page, QStringLiteral("Hold time 1.5 s")));
    EXPECT_TRUE(test::findByText(page, QStringLiteral("Title time: 1 second")));
    // The lyrics row rings exactly the matching swatch.
    QList<bool> rings;
    for (ColorSwatch* s : page->colorRows()[0]->swatches())
        rings << s->isChosen();
    EXPECT_EQ(rings.count(true), 1);
    EXPECT_TRUE(rings[6]);
    EXPECT_TRUE(test::findByName<QPushButton>(page, QStringLiteral("font_montserrat"))->isChecked());

    // Edits through the form: a swatch, typed colours, a slider, a switch, a choice, a font.
    test::tap(page->colorRows()[1]->swatches()[3]);
    type(page->colorRows()[2], QStringLiteral(" 00ff7f "));
    EXPECT_EQ(page->colorRows()[2]->customField()->text(), QStringLiteral("#00FF7F"));
    type(page->colorRows()[3], QStringLiteral("#12345")); // five digits: nothing changes
    EXPECT_EQ(page->style().singer, KarStyle().singer);
    type(page->colorRows()[4], QStringLiteral("abcdef"));
    // The typed colour matches none of the swatches, so the row must not go on ringing one.
    for (ColorSwatch* s : page->colorRows()[4]->swatches())
        EXPECT_FALSE(s->isChosen());
    // The slider counts tenths of a second: 12 shows as 1.2 s and is saved as 1200 ms.
    page->holdSlider()->setValue(12);
    EXPECT_TRUE(test::findByText(page, QStringLiteral("Hold time 1.2 s")));
    page->cardSlider()->setValue(0);
    EXPECT_TRUE(test::findByText(page, QStringLiteral("Off")));
    ASSERT_TRUE(test::tapText(page, QStringLiteral("Large")));
    ASSERT_TRUE(test::tapText(page, QStringLiteral("Above lyrics")));
    test::tap(test::findByName<QPushButton>(page, QStringLiteral("font_frontman")));
    EXPECT_EQ(page->preview()->style(), page->style());

    // Drops the calls recorded while the page opened, so the count below covers the tap on Save
    // alone.
    adminChannel().clear();
    test::tap(page->saveButton());
    QTest::qWait(0);
    ASSERT_EQ(adminChannel().count(QStringLiteral("saveSettings")), 1);
    const QVariantMap sent = adminChannel().lastArgs(QStringLiteral("saveSettings")).toMap();
    // A save sends the whole style, not just the edits: karLayout is still the loaded 2, and
    // karSingerColor is the default that the five-digit text failed to change. Comparing whole
    // maps also catches a missing or an extra key.
    const QVariantMap want{
        {"karLyricColor", qint64(0xFF3B82F6)}, {"karHighlightColor", qint64(0xFFFF3B30)},
        {"karTitleColor", qint64(0xFF00FF7F)}, {"karSingerColor", qint64(0xFFFFB347)},
        {"karScoreColor", qint64(0xFFABCDEF)}, {"karLayout", qint64(2)},
        {"karLineLength", qint64(1)},          {"karHoldMs", qint64(1200)},
        {"karReadAhead", true},                {"karTextSize", qint64(2)},
        {"karOutline", qint64(1)},             {"karFont", QStringLiteral("frontman")},
        {"karCardSeconds", qint64(0)},         {"karLeadSeconds", qint64(5)},
        {"karCountdown", true},                {"karCountdownPos", qint64(1)},
        {"karTempoEnabled", false},            {"karSongbookCard", false},
    };
    EXPECT_EQ(sent, want);
    EXPECT_EQ(console.message(), QStringLiteral("Lyric settings saved."));
    EXPECT_FALSE(page->isSaving());
}

TEST(LyricsSection, LeadInOffKeepsTheCountdownAndResetSendsNothing)
{
    Console console(QVariantMap{{"countdown", false}});
    LyricsSection* page = console.page;
    page->leadSlider()->setValue(0);
    EXPECT_TRUE(test::findByText(page, QStringLiteral("Show lyrics: always visible")));
    EXPECT_TRUE(test::findByText(page, QStringLiteral("Always")));
    // With a lead-in of 0 the switch is locked but its value is left alone, so the stored false
    // must survive both the lock and a tap.
    EXPECT_FALSE(page->countdownSwitch()->isEnabled());
    EXPECT_FALSE(page->countdownSwitch()->isChecked());
    test::tap(page->countdownSwitch());
    EXPECT_FALSE(page->style().countdown);

    adminChannel().clear();
    ASSERT_TRUE(test::tapText(page, QStringLiteral("Reset to defaults")));
    // Reset brings the lead-in back to its default of 5 seconds, which is why the countdown switch
    // is enabled again. It changes the form alone, and the controller hears nothing until a save.
    EXPECT_EQ(page->style(), KarStyle());
    EXPECT_TRUE(page->countdownSwitch()->isEnabled());
    QTest::qWait(0);
    EXPECT_EQ(adminChannel().commands.size(), 0);
}

TEST(LyricsSection, FailuresShowTheirMessageOrTheFallback)
{
    test::prepareUi();
    // The message bar's time runs only when the test says: a slow start on
    // a loaded machine does not hide the message before it is read.
    FakeClock clock;
    setCurrentClock(&clock);
    // Declared after the clock and before the shell, so at the end the shell goes first, then the
    // current clock is reset, then the fake clock dies.
    const auto restore = qScopeGuard([] { setCurrentClock(nullptr); });
    adminChannel().fail(QStringLiteral("getKarStyle"), CommandError("ERR", "Settings unreadable."));
    AdminClient client(&adminChannel());
    AdminShell shell(client, AdminSection::lyrics);
    test::showAt(&shell, QSize(1280, 720));
    auto* page = qobject_cast<LyricsSection*>(shell.currentPage());
    ASSERT_TRUE(page && page->saveButton());
    EXPECT_FALSE(page->isLoading());
    // A failed read ends the loading state and leaves the defaults, so the page can still be
    // edited and saved.
    EXPECT_EQ(page->style(), KarStyle());
    EXPECT_EQ(shell.messageBar()->text(), QStringLiteral("Settings unreadable."));

    // An empty error text selects the fallback. The clock never advances, so the new message has
    // to replace the one still showing. The second round also proves that a failed save leaves the
    // button usable.
    for (const auto& [error, shown] : {std::pair{CommandError("ERR", "Disk full."), "Disk full."},
                                       {CommandError("ERR", ""), "Something went wrong."}}) {
        adminChannel().fail(QStringLiteral("saveSettings"), error);
        test::tap(page->saveButton());
        QTest::qWait(0);
        EXPECT_EQ(shell.messageBar()->text(), QString::fromLatin1(shown));
        EXPECT_FALSE(page->isSaving());
        EXPECT_FALSE(page->saveButton()->isBusy());
    }
}

TEST(LyricsSection, OneSaveAtATimeAndLateAnswersChangeNothing)
{
    test::prepareUi();
    WindowChannel channel(QStringLiteral("held"), [](const QString& name, const QVariant&) {
        return heldAnswer(name);
    });
    AdminClient client(&channel);
    AdminShell shell(client, AdminSection::lyrics);
    test::showAt(&shell, QSize(1280, 720));
    // Selecting another section may delete the page. QPointer then turns null instead of dangling.
    QPointer<LyricsSection> page = qobject_cast<LyricsSection*>(shell.currentPage());
    ASSERT_TRUE(page && page->saveButton());
    // The second tap comes while the first save is still waiting for its 50 ms answer, and must be
    // dropped: one call is counted, not two.
    test::tap(page->saveButton());
    test::tap(page->saveButton());
    EXPECT_TRUE(page->isSaving());
    EXPECT_TRUE(page->saveButton()->isBusy());
    EXPECT_EQ(g_saves, 1);
    shell.selectSection(AdminSection::income);
    // Waits well past the 50 ms, so the answer has arrived by now. The empty message bar shows
    // that the success text is not put over another section.
    QTest::qWait(150);
    EXPECT_EQ(shell.messageBar()->text(), QString());
    if (page) {
        EXPECT_FALSE(page->isSaving());
    }
}

TEST(LyricsSection, Screenshot)
{
    Console console(QVariantMap{{"font", QStringLiteral("ltkaraoke")}});
    EXPECT_FALSE(test::grabToPng(console.shell.get(), QStringLiteral("admin_lyrics")).isEmpty());
}

