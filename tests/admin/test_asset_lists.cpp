// What the Background and Sound Font sections show of links, cleaned server
// names, outside text and the built-in SoundFont, at both console sizes.
#include <gtest/gtest.h>

#include <QLabel>

#include "admin/sections/background_section.h"
#include "admin/sections/sound_font_section.h"
#include "asset_console.h"

using namespace melorun;
using namespace melorun::test;

namespace {

QVariantMap link(const QString& name, qint64 size)
{
    QVariantMap row = file(name, size);
    row.insert("link", true);
    return row;
}

// The label showing exactly that text, or null.
QLabel* labelWithText(QWidget* root, const QString& text)
{
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisible() && label->text() == text)
            return label;
    return nullptr;
}

const QSize kSizes[] = {QSize(1280, 720), QSize(800, 600)};

} // namespace

TEST(AssetLists, BackgroundsHeadBothListsMatchCleanedNamesAndKeepLinks)
{
    for (const QSize size : kSizes) {
        SCOPED_TRACE(size.width());
        AssetConsole con;
        // "sea <b>loop</b>.mp4" is a name any file may carry; a link has no bin.
        const QVariantList local{file("my clip_.mp4", 2097152), file("sea <b>loop</b>.mp4", 512000),
                                 link("shared.mp4", 1572864)};
        con.channel.replies.insert("listBackgrounds", local);
        con.open(AdminSection::background);
        auto* section = con.page<BackgroundSection>();
        ASSERT_TRUE(con.settle([&] { return section && !section->loading(); }));
        showAt(con.shell.get(), size);
        EXPECT_FALSE(findByText(section, "From the server")) << "no server heading before the server is asked";
        EXPECT_TRUE(findByText(section, "On this kiosk"));
        EXPECT_EQ(section->findChildren<QWidget*>("removeButton").size(), 2);
        QLabel* outside = labelWithText(section, "sea <b>loop</b>.mp4");
        ASSERT_TRUE(outside);
        EXPECT_EQ(outside->textFormat(), Qt::PlainText);

        // The server's "my clip?.mp4" is saved as "my clip_.mp4": already here.
        con.channel.replies.insert(
            "listServerBackgrounds",
            QVariantList{vmap({{"name", "my clip?.mp4"}, {"fileName", "my clip_.mp4"}, {"size", 2097152}, {"url", "u1"}}),
                         vmap({{"name", "dawn*.mp4"}, {"fileName", "dawn_.mp4"}, {"size", 1048576}, {"url", "u2"}})});
        ASSERT_TRUE(tapText(section, "Download from Server"));
        ASSERT_TRUE(con.settle([&] { return section->serverFiles().has_value(); }));
        EXPECT_TRUE(findByText(section, "From the server"));
        EXPECT_EQ(con.countText("Installed"), 1);
        EXPECT_EQ(con.countText("Download"), 1);
        grabToPng(con.shell.get(), QStringLiteral("background_lists_%1").arg(size.width()));
        grabToPng(section, QStringLiteral("background_lists_%1_whole").arg(size.width()));

        // The message names the file as it was saved, and its row turns "Installed".
        con.channel.replies.insert("downloadBackground", QString("dawn_.mp4"));
        con.channel.replies.insert("listBackgrounds", local + QVariantList{file("dawn_.mp4", 1048576)});
        ASSERT_TRUE(tapText(section, "Download"));
        ASSERT_TRUE(con.settle([&] { return con.message() == "dawn_.mp4 downloaded."; }));
        EXPECT_EQ(con.countText("Installed"), 2);
    }
}

TEST(AssetLists, SoundFontsNameTheBuiltInFontAndShowABrokenFileAsItIs)
{
    for (const QSize size : kSizes) {
        SCOPED_TRACE(size.width());
        AssetConsole con;
        // A 24-byte file that only looks like a SoundFont sorts first.
        con.channel.replies.insert("listSoundFonts", QVariantList{file("broken.sf2", 24), file("Piano <i>.sf2", 6000000),
                                                                  link("shared.sf2", 6000000)});
        con.open(AdminSection::soundFont, vmap({{"soundFont", ""}, {"builtInSoundFont", "TimGM6mb.sf2"}}));
        auto* section = con.page<SoundFontSection>();
        ASSERT_TRUE(con.settle([&] { return section && !section->loading(); }));
        showAt(con.shell.get(), size);
        EXPECT_EQ(con.statValue("soundFontTile"), "Built-in");
        QStringList marked;
        for (auto* row : section->findChildren<SoundFontChoiceRow*>())
            if (row->isMarked())
                marked << row->title();
        EXPECT_EQ(marked, QStringList{"Built-in (TimGM6mb.sf2)"});
        EXPECT_TRUE(findByText(section, "0 KB"));
        QLabel* outside = labelWithText(section, "Piano <i>.sf2");
        ASSERT_TRUE(outside);
        EXPECT_EQ(outside->textFormat(), Qt::PlainText);
        // Bins for the two files; the link and the built-in sound have none.
        EXPECT_EQ(section->findChildren<QWidget*>("removeButton").size(), 2);
        grabToPng(con.shell.get(), QStringLiteral("sound_font_broken_%1").arg(size.width()));
        grabToPng(section, QStringLiteral("sound_font_broken_%1_whole").arg(size.width()));
    }
    // A kiosk whose own font is missing says so instead of naming a file.
    AssetConsole con;
    con.channel.replies.insert("listSoundFonts", QVariantList{});
    con.open(AdminSection::soundFont, vmap({{"soundFont", ""}, {"builtInSoundFont", ""}}));
    ASSERT_TRUE(con.settle([&] { return con.page<SoundFontSection>() && !con.page<SoundFontSection>()->loading(); }));
    EXPECT_TRUE(findByText(con.page<SoundFontSection>(), "Built-in (not installed)"));
}

TEST(AssetLists, SkippedSoundFontsSayWhy)
{
    struct Case {
        qint64 added, rejected;
        QStringList reasons;
        const char* text;
    };
    const Case cases[] = {
        {0, 2, {"not a valid .sf2 file", "not a valid .sf2 file"}, "Nothing added, 2 skipped (not a valid .sf2 file)."},
        {1, 2, {"a file of that name is already there", "not a valid .sf2 file"},
         "1 sound font(s) added, 2 skipped (a file of that name is already there; not a valid .sf2 file)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoundFontSection::importMessage(c.added, c.rejected, c.reasons), c.text);
}
