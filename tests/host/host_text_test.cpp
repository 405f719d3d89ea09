// The host's portable helpers: argument text conversion and the title-bar
// theme rule.
#include "host/engine_project.h"
#include "host/title_bar_theme.h"
#include "host/utf8_text.h"

#include <gtest/gtest.h>

using namespace melorun;

// An unpaired surrogate anywhere voids the whole result: the valid "a" before it is dropped too,
// rather than replaced or cut short.
TEST(HostText, ToUtf8ConvertsValidTextAndGivesEmptyForInvalid)
{
    struct Case {
        const char* name;
        std::u16string input;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"empty", u"", ""},
        {"ascii", u"--kiosk", "--kiosk"},
        {"two- and three-byte", u"K\u00e4r\u20ac", "K\xc3\xa4r\xe2\x82\xac"},
        {"surrogate pair", u"\U0001F3A4", "\xf0\x9f\x8e\xa4"},
        {"lone high surrogate", std::u16string(u"a") + char16_t(0xD83C) + u"b", ""},
        {"lone low surrogate", std::u16string(u"a") + char16_t(0xDFA4), ""},
        {"pair in reverse", std::u16string{char16_t(0xDFA4), char16_t(0xD83C)}, ""},
        {"high surrogate at the end", std::u16string(u"a") + char16_t(0xD83C), ""},
    };
    for (const Case& c : cases) {
        // The pointer overload finds the end by the terminating zero, the view carries its length;
        // both must give the same answer.
        EXPECT_EQ(toUtf8(c.input.c_str()), c.expected) << c.name;
        EXPECT_EQ(toUtf8(std::u16string_view(c.input)), c.expected) << c.name;
    }
    EXPECT_EQ(toUtf8(static_cast<const char16_t*>(nullptr)), "");
}

TEST(HostText, ToUtf8ConvertsAtMostTheFirst32767Units)
{
    const std::u16string longText(40000, u'a');
    // The limit counts UTF-16 units, not bytes or characters.
    EXPECT_EQ(toUtf8(longText.c_str()), std::string(32767, 'a'));

    // A pair that ends exactly at the limit stays whole ...
    const std::u16string fits = std::u16string(32765, u'a') + u"\U0001F3B5";
    // 32765 letters plus the pair's two units make exactly 32767.
    EXPECT_EQ(toUtf8(fits.c_str()), std::string(32765, 'a') + "\xf0\x9f\x8e\xb5");
    // ... one that the limit cuts leaves an unpaired surrogate: no text.
    const std::u16string cut = std::u16string(32766, u'a') + u"\U0001F3B5";
    // Here the total is 32768, so the cut keeps the high half of the pair and loses the low one.
    EXPECT_EQ(toUtf8(cut.c_str()), "");
}

TEST(HostText, CommandLineArgumentsSkipTheProgramAndBlankInvalidText)
{
    const char* argv[] = {
        "/opt/melorun/melorun",
        "--window",
        "S\xc3\xa1ng",           // valid UTF-8
        "\xff\xfe",              // not UTF-8
        "\xed\xa0\x80",          // an encoded surrogate
        "\xc0\xaf",              // an overlong encoding
        "",
    };
    // Seven entries give six: the program's path goes, while unreadable arguments stay as empty
    // strings, so later arguments keep their positions.
    const std::vector<std::string> expected{"--window", "S\xc3\xa1ng", "", "", "", ""};
    EXPECT_EQ(commandLineArgumentsUtf8(int(std::size(argv)), argv), expected);
    // A count of 1 covers the program alone.
    EXPECT_TRUE(commandLineArgumentsUtf8(1, argv).empty());
}

TEST(HostText, DarkTitleBarFollowsTheAppTheme)
{
    // The value is inverted: 0 asks for a dark bar, 1 and 2 do not.
    EXPECT_EQ(darkTitleBarValue(0u), 1u);
    EXPECT_EQ(darkTitleBarValue(1u), 0u);
    EXPECT_EQ(darkTitleBarValue(2u), 0u);
    // A missing setting stays missing instead of turning into a default.
    EXPECT_EQ(darkTitleBarValue(std::nullopt), std::nullopt);
}
