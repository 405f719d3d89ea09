/*
 * Drives the sound font page of the admin console against a scripted channel and checks both what
 * it shows and which commands it sends. Each test prepares replies, opens the page through
 * FontConsole, waits for the first list, then taps by visible text and compares marks, messages
 * and call counts. Replies can be held and released later, which lets a test look at the page
 * while a command is still unanswered. The first two tests need no page and check only the size
 * and import texts.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>

#include "admin/sections/asset_rows.h"
#include "admin/sections/sound_font_section.h"
#include "asset_console.h"

using namespace melorun;
using namespace melorun::test;

namespace {

struct FontConsole : AssetConsole {
    explicit FontConsole(QVariantList fonts = {}, QString chosen = {})
    {
        // The reply has to be in place before open(), because opening the section already asks for
        // the list.
        channel.replies.insert("listSoundFonts", fonts);
        open(AdminSection::soundFont, vmap({{"soundFont", chosen}, {"builtInSoundFont", "TimGM6mb.sf2"}}));
    }
    // Waits for the first list to arrive. The check for a section comes first because there may be
    // none yet, and ASSERT_TRUE leaves only this helper when it fails, not the calling test.
    void list() { ASSERT_TRUE(settle([&] { return section() && !section()->loading(); })); }
    SoundFontSection* section() const { return page<SoundFontSection>(); }
    // Collects all visible marked rows rather than the first one, so comparing with a one-item
    // list also fails when two rows are marked or none is.
    QStringList marked() const
    {
        QStringList out;
        for (auto* row : section()->findChildren<SoundFontChoiceRow*>())
            if (row->isVisible() && row->isMarked())
                out.append(row->title());
        return out;
    }
};

// The order matters: the removal test takes the last remove button as that of Tim.sf2 and keeps
// only the first entry in the list that follows.
const QVariantList kFonts{file("FluidR3.sf2", 148000000), file("Tim.sf2", 6000000)};

} // namespace

TEST(SoundFontSection, SizeTexts)
{
    struct Case {
        qint64 bytes;
        const char* font;
        const char* file;
    };
    // The unit is chosen from the byte count before rounding: 1048575 / 1024 is 1023.999, shown as
    // 1024 KB and not as 1.0 MB. Halves round up, so 512 bytes give 1 KB while 500 give 0 KB. The
    // two formatters part at larger sizes, where the font text drops the decimal: 150 MB against
    // 150.0 MB.
    const Case cases[] = {
        {500, "0 KB", "0 KB"},           {512, "1 KB", "1 KB"},
        {512000, "500 KB", "500 KB"},    {1048575, "1024 KB", "1024 KB"},
        {1048576, "1.0 MB", "1.0 MB"},   {1572864, "1.5 MB", "1.5 MB"},
        {157286400, "150 MB", "150.0 MB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(assetText::formatFontSize(c.bytes), c.font) << c.bytes;
        EXPECT_EQ(assetText::formatFileSize(c.bytes), c.file) << c.bytes;
    }
}

TEST(SoundFontSection, ImportMessages)
{
    struct Case {
        qint64 added, rejected;
        const char* text;
    };
    // The skipped part appears only when something was rejected, and "Nothing added" only together
    // with it. With both counts at zero the text is empty.
    const Case cases[] = {
        {2, 1, "2 sound font(s) added, 1 skipped (not a valid .sf2 file)."},
        {0, 1, "Nothing added, 1 skipped (not a valid .sf2 file)."},
        {1, 0, "1 sound font(s) added."},
        {0, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoundFontSection::importMessage(c.added, c.rejected), c.text);
}

TEST(SoundFontSection, ShowsTheStoredChoiceOnceAndMarksItsRow)
{
    struct Case {
        QVariantList fonts;
        QString chosen;
        QString tile, subtitle, marked;
        bool note;
    };
    const Case cases[] = {
        {{}, "", "Built-in", "TimGM6mb.sf2, the General MIDI sound the kiosk comes with.", "Built-in (TimGM6mb.sf2)", true},
        {kFonts, "Tim.sf2", "Custom", "Tim.sf2", "Tim.sf2", false},
        // The chosen file has gone from the folder: the built-in row is marked, nothing saved.
        {kFonts, "Gone.sf2", "Built-in", "TimGM6mb.sf2, the General MIDI sound the kiosk comes with.", "Built-in (TimGM6mb.sf2)", false},
    };
    for (const Case& c : cases) {
        // A new console for each case starts the command counts at zero again.
        FontConsole con(c.fonts, c.chosen);
        con.list();
        EXPECT_EQ(con.statValue("soundFontTile"), c.tile);
        EXPECT_TRUE(findByText(con.section(), c.subtitle)) << c.subtitle.toStdString();
        EXPECT_EQ(con.marked(), QStringList{c.marked});
        EXPECT_EQ(bool(findByText(con.section(), "No sound fonts yet. Import a General MIDI .sf2 file to improve the "
                                                 "sound of KAR/MIDI songs.")),
                  c.note);
        // One remove button for each listed file means that the built-in row has none.
        EXPECT_EQ(con.section()->findChildren<QWidget*>("removeButton").size(), c.fonts.size());
        EXPECT_EQ(con.channel.count("saveSettings"), 0);
        // A later push leaves the choice shown alone.
        con.client->handleMessage("stateUpdate", vmap({{"soundFont", "FluidR3.sf2"}}));
        // Gives the pushed state time to reach the page; without the wait the check could pass
        // before the push had any effect.
        QTest::qWait(20);
        EXPECT_EQ(con.marked(), QStringList{c.marked});
    }
}

TEST(SoundFontSection, ChoosingSavesTheNameAndMovesTheMarkAtOnce)
{
    struct Case {
        QString tap;
        QVariant saved;
        QString message;
        bool fail;
    };
    const Case cases[] = {
        {"FluidR3.sf2", "FluidR3.sf2", "Sound font selected. It plays from the next song.", false},
        {"Built-in (TimGM6mb.sf2)", "", "Using the built-in sound.", false},
        // A failed save shows its message; the mark stays on the new choice.
        {"FluidR3.sf2", "FluidR3.sf2", "Settings could not be saved.", true},
    };
    for (const Case& c : cases) {
        FontConsole con(kFonts, "Tim.sf2");
        con.list();
        if (c.fail)
            con.channel.failures.insert("saveSettings", CommandError("SAVE_FAILED", "Settings could not be saved."));
        con.channel.replies.insert("saveSettings", vmap({{"soundFont", c.saved}}));
        // With the answer held back, the mark can be seen to move before the save has been
        // confirmed.
        con.channel.held.insert("saveSettings");
        ASSERT_TRUE(tapText(con.section(), c.tap));
        const QString markedName = c.tap;
        // Nothing has been released yet, so this can only come true from the tap itself.
        EXPECT_TRUE(con.settle([&] { return con.marked() == QStringList{markedName}; }));
        con.channel.release();
        ASSERT_TRUE(con.settle([&] { return con.message() == c.message; })) << con.message().toStdString();
        // The built-in sound is saved as an empty name, not as its file name.
        EXPECT_EQ(con.channel.lastArgs("saveSettings").toMap(), vmap({{"soundFont", c.saved}}));
        EXPECT_EQ(con.marked(), QStringList{markedName});
        // The tile follows the new choice even when the save failed: the third case still expects
        // Custom.
        EXPECT_EQ(con.statValue("soundFontTile"), c.saved.toString().isEmpty() ? "Built-in" : "Custom");
    }
}

TEST(SoundFontSection, RemovingTheChosenFontAsksFirstThenMarksBuiltIn)
{
    FontConsole con(kFonts, "Tim.sf2");
    con.list();
    con.channel.replies.insert("deleteSoundFont", true);
    // Replaces the reply for the next load only in effect, since the first list is already shown.
    // It lacks Tim.sf2, as the folder would after the deletion.
    con.channel.replies.insert("listSoundFonts", QVariantList{kFonts.first()});
    // Cancel runs first on the same row, so the single deleteSoundFont counted below proves that
    // cancelling sent nothing.
    for (const QString press : {"Cancel", "Remove"}) {
        tap(con.section()->findChildren<QWidget*>("removeButton").last());
        QDialog* dialog = waitForDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(findByText(dialog, "Remove sound font?"));
        EXPECT_TRUE(findByText(dialog, "Tim.sf2"));
        ASSERT_TRUE(tapText(dialog, press));
        // Lets the dialog close before the next round taps the button behind it and looks for a
        // new dialog.
        QTest::qWait(50);
    }
    ASSERT_TRUE(con.settle([&] { return con.marked() == QStringList{"Built-in (TimGM6mb.sf2)"}; }));
    EXPECT_EQ(con.channel.count("deleteSoundFont"), 1);
    EXPECT_EQ(con.channel.lastArgs("deleteSoundFont").toMap(), vmap({{"name", "Tim.sf2"}}));
    // One load from opening the page and one after the deletion.
    EXPECT_EQ(con.channel.count("listSoundFonts"), 2);
    // Removing the chosen font moves the mark to the built-in row without this page saving a
    // setting.
    EXPECT_EQ(con.channel.count("saveSettings"), 0);
    EXPECT_EQ(con.message(), "");
    EXPECT_EQ(con.section()->fonts().size(), 1);
}

TEST(SoundFontSection, ImportShowsTheCountsAndLoadsAgain)
{
    FontConsole con;
    con.list();
    con.channel.replies.insert("importSoundFonts", vmap({{"added", 2}, {"rejected", 1}}));
    con.channel.replies.insert("listSoundFonts", kFonts);
    // Holding the import keeps the button in its busy state long enough to check it.
    con.channel.held.insert("importSoundFonts");
    auto* button = findByName<AdminActionButton>(con.section(), "importFonts");
    tap(button);
    EXPECT_TRUE(button->isBusy());
    con.channel.release();
    ASSERT_TRUE(con.settle([&] { return !con.section()->importing(); }));
    EXPECT_FALSE(button->isBusy());
    EXPECT_EQ(con.message(), "2 sound font(s) added, 1 skipped (not a valid .sf2 file).");
    EXPECT_EQ(con.section()->fonts().size(), 2);
    // Imported fonts are listed but not chosen; the mark stays where it was.
    EXPECT_EQ(con.marked(), QStringList{"Built-in (TimGM6mb.sf2)"});
}

TEST(SoundFontSection, ServerListMarksInstalledAndADownloadIsNotChosen)
{
    FontConsole con(kFonts, "");
    con.list();
    const QVariantMap wanted = vmap({{"name", "Arachno.sf2"}, {"size", 157286400}, {"url", "http://127.0.0.1/a"}});
    // Tim.sf2 is also in kFonts, so its server row counts as installed by name. Arachno.sf2 is the
    // only one left to download.
    con.channel.replies.insert("listServerSoundFonts",
                               QVariantList{vmap({{"name", "Tim.sf2"}, {"size", 6000000}, {"url", "u"}}), wanted});
    ASSERT_TRUE(tapText(con.section(), "Download from Server"));
    ASSERT_TRUE(con.settle([&] { return con.section()->serverFonts().has_value(); }));
    EXPECT_EQ(con.countText("Installed"), 1);
    EXPECT_TRUE(findByText(con.section(), "150 MB"));
    con.channel.held.insert("downloadSoundFont");
    ASSERT_TRUE(tapText(con.section(), "Download"));
    ASSERT_TRUE(con.settle([&] { return con.section()->downloading().contains("Arachno.sf2"); }));
    QTest::qWait(20);
    // The picture is taken while the download is held, so it shows the page with a download under
    // way.
    grabToPng(con.shell.get(), "sound_font_section");
    // Must be set before the release, because the page loads its list again once the download has
    // ended.
    con.channel.replies.insert("listSoundFonts", kFonts + QVariantList{file("Arachno.sf2", 157286400)});
    con.channel.release();
    ASSERT_TRUE(con.settle([&] { return con.message() == "Arachno.sf2 downloaded. Select it in the list below to use it."; }));
    // The server's whole entry goes back as the arguments, with name, size and url.
    EXPECT_EQ(con.channel.lastArgs("downloadSoundFont").toMap(), wanted);
    EXPECT_TRUE(con.section()->downloading().isEmpty());
    // The second Installed comes from the new local list, which now holds both server names.
    EXPECT_EQ(con.countText("Installed"), 2);
    EXPECT_EQ(con.marked(), QStringList{"Built-in (TimGM6mb.sf2)"});
    EXPECT_EQ(con.channel.count("saveSettings"), 0);

    // Failures: the message, the lists kept, the flags ended.
    con.channel.failures.insert("listServerSoundFonts", CommandError("SERVER_FONTS_FAILED", ""));
    ASSERT_TRUE(tapText(con.section(), "Download from Server"));
    // An error without a text of its own falls back to the general message.
    ASSERT_TRUE(con.settle([&] { return con.message() == "Something went wrong."; }));
    EXPECT_FALSE(con.section()->serverLoading());
    EXPECT_EQ(con.section()->serverFonts()->size(), 2);
}

TEST(SoundFontSection, AnswersArrivingAfterTheSectionWasLeftChangeNothing)
{
    FontConsole con(kFonts, "Tim.sf2");
    con.list();
    con.channel.replies.insert("listServerSoundFonts", QVariantList{vmap({{"name", "New.sf2"}, {"url", "u"}})});
    ASSERT_TRUE(tapText(con.section(), "Download from Server"));
    ASSERT_TRUE(con.settle([&] { return con.section()->serverFonts().has_value(); }));
    // Assigned only after the server list has arrived, so that first answer gets through and the
    // four requests below stay open.
    con.channel.held = {"importSoundFonts", "downloadSoundFont", "saveSettings", "listServerSoundFonts"};
    con.channel.replies.insert("importSoundFonts", vmap({{"added", 1}}));
    tapText(con.section(), "Download");
    tapText(con.section(), "Import Sound Font (.sf2)");
    tapText(con.section(), "FluidR3.sf2");
    tapText(con.section(), "Download from Server");
    // Leaves the page while its requests are unanswered; the release after it delivers the answers
    // to a page no longer shown.
    con.shell->selectSection(AdminSection::income);
    QTest::qWait(20);
    con.channel.release();
    QTest::qWait(100);
    EXPECT_EQ(con.message(), "");
    // A finished import would normally load the list again, as the import test shows. The count
    // stays at the one load from opening.
    EXPECT_EQ(con.channel.count("listSoundFonts"), 1);
}
