/*
 * Checks the path from stored settings to a drawn style: the controller copies its settings into a
 * map as they are, and KarStyle::fromMap then limits or replaces what is out of range.
 */
#include <gtest/gtest.h>

#include "core/kiosk_controller.h"
#include "songs/kar_style.h"

using namespace melorun;

namespace {
ControllerOptions quiet()
{
    ControllerOptions o;
    o.mediaOutput = false;
    return o;
}
} // namespace

TEST(KarStyleMap, DefaultSettingsGiveTheDefaultStyle)
{
    KioskController c(quiet());
    const QVariantMap map = c.karStyleMap();
    QStringList keys = KarStyle::keys();
    // QMap returns its keys in ascending order, so the expected list must be sorted to compare
    // equal.
    keys.sort();
    EXPECT_EQ(map.keys(), keys);
    EXPECT_EQ(map.value("highlight"), QVariant(qint64(4294933018)));
    EXPECT_EQ(KarStyle::fromMap(map), KarStyle());
}

TEST(KarStyleMap, SettingsPassUnclampedAndMissingColoursReadAsZero)
{
    KioskController c(quiet());
    SettingsStore& s = c.settings();
    s.set("karHoldMs", qint64(9000));
    s.set("karFont", QStringLiteral("comic"));
    s.set("karSongbookCard", true);
    s.set("karLyricColor", QVariant());
    s.set("karLeadSeconds", QVariant());
    s.set("karScoreColor", qint64(0xFF00FF00));
    const QVariantMap map = c.karStyleMap();
    EXPECT_EQ(map.value("holdMs"), QVariant(qint64(9000)));
    EXPECT_EQ(map.value("font"), QVariant(QStringLiteral("comic")));
    EXPECT_EQ(map.value("lyric"), QVariant(qint64(0)));
    EXPECT_EQ(map.value("leadSeconds"), QVariant(qint64(5)));
    // Only here are bad values corrected: 9000 becomes 3000 and the unknown font falls back to the
    // default, while the missing lyric colour stays 0.
    EXPECT_EQ(KarStyle::fromMap(map),
              KarStyle().copyWith({.lyric = 0, .songbookCard = true, .score = 0xFF00FF00, .holdMs = 3000}));
}
