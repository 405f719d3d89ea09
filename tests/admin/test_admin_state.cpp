/*
 * Checks how loosely typed channel maps become the console's typed records. The readers share one
 * policy: a missing key takes its default, a real number is cut to an integer, and a value of the
 * wrong kind throws StateError instead of being converted. Every read starts from scratch, so
 * nothing carries over from an earlier map. Records are compared whole where possible, which also
 * covers the fields a test does not mention.
 */
#include <gtest/gtest.h>

#include "admin/admin_state.h"
#include "base/errors.h"
#include "core/settings.h"

#include <QJsonDocument>

using namespace melorun;

namespace {

// Keeps the maps in the tests short; a repeated key would overwrite the earlier entry.
QVariantMap m(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap out;
    for (const auto& [k, v] : entries)
        out.insert(k, v);
    return out;
}

} // namespace

TEST(AdminStateReader, EmptyMapGivesTheConsoleDefaults)
{
    const AdminState s = AdminState::fromMap(QVariantMap());
    EXPECT_EQ(s.productionMode, "mp4");
    EXPECT_EQ(s.enabledProductionModes, QStringList({"mp4", "kar", "youtube"}));
    EXPECT_EQ(s.platform, "android");
    EXPECT_TRUE(s.coinOperated);
    EXPECT_TRUE(s.keypadVoice);
    EXPECT_EQ(s.rateCoinPulse, 5);
    EXPECT_EQ(s.rateSongsPerCoin, 2);
    EXPECT_EQ(s.randomScoreMin, 90);
    EXPECT_EQ(s.randomScoreMax, 100);
    EXPECT_EQ(s.scoreSeconds, 10);
    EXPECT_EQ(s.idleShutdownMinutes, 360);
    EXPECT_EQ(s.kioskStatus, "Unlocked");
    EXPECT_EQ(s.espConnectionState, "Not bound");
    // Compared with the function and not a literal, so the console's default follows the one in
    // core.
    EXPECT_EQ(s.adminPassword, builtInPasscode());
    EXPECT_TRUE(s.espDevices.isEmpty());
    // Ties the reader's defaults to the struct's own initial values: changing a default in only
    // one of the two places fails here.
    EXPECT_EQ(s, AdminState());
}

TEST(AdminStateReader, ReadsValuesTruncatesRealsAndKeepsNoPreviousValues)
{
    // One map mixes reals, a null, an empty string and partly filled lists, to show that none of
    // them makes the read fail.
    const AdminState s = AdminState::fromMap(m({{"incomePulseTotal", 7.9},
                                                {"rateCoinPulse", -3.7},
                                                {"platform", "windows"},
                                                {"coinOperated", false},
                                                {"productionMode", QVariant()}, // null takes the default
                                                {"enabledProductionModes", QVariantList{"kar"}},
                                                {"customSelectVideoName", ""},
                                                {"espDevices", QVariantList{m({{"address", "AA"}}),
                                                                            m({{"name", "Box"}, {"signal", -60.5}})}},
                                                {"dataProblems", QVariantList{m({{"file", "remote.json"},
                                                                                 {"action", "restored from the backup"}})}}}));
    EXPECT_EQ(s.incomePulseTotal, 7);
    // Cut toward zero: -3.7 becomes -3, where rounding down would give -4.
    EXPECT_EQ(s.rateCoinPulse, -3);
    EXPECT_TRUE(s.isWindows());
    EXPECT_FALSE(s.coinOperated);
    EXPECT_EQ(s.productionMode, "mp4");
    EXPECT_EQ(s.enabledProductionModes, QStringList{"kar"});
    ASSERT_EQ(s.espDevices.size(), 2);
    // Defaults apply inside list entries as well. The first device has no name or signal and gets
    // the standard name and 0; the second has no address and gets an empty one.
    EXPECT_EQ(s.espDevices[0], (EspDeviceEntry{"AA", "Domirel Karaoke", 0}));
    EXPECT_EQ(s.espDevices[1], (EspDeviceEntry{"", "Box", -60}));
    EXPECT_EQ(s.dataProblems, (QList<DataProblem>{{"remote.json", "restored from the backup"}}));
    // A second read from a map without those keys is back to the defaults.
    EXPECT_EQ(AdminState::fromMap(m({{"platform", "windows"}})).incomePulseTotal, 0);
}

TEST(AdminStateReader, AValueOfTheWrongKindFailsTheWholeRead)
{
    // Each map has exactly one bad value, so a failure points at one rule. QVariant itself would
    // turn "5" into 5 or 1 into true; the reader must refuse both. Lists are checked down to their
    // elements and to the fields of nested maps.
    const QList<QVariantMap> bad{
        m({{"rateCoinPulse", "5"}}),
        m({{"coinOperated", 1}}),
        m({{"productionMode", 3}}),
        m({{"enabledProductionModes", "kar"}}),
        m({{"enabledProductionModes", QVariantList{"kar", 1}}}),
        m({{"espDevices", QVariantMap()}}),
        m({{"espDevices", QVariantList{"device"}}}),
        m({{"espDevices", QVariantList{m({{"signal", "strong"}})}}}),
        m({{"isDeviceOwner", "no"}}),
        m({{"customScoreVideoName", false}}),
        m({{"dataProblems", QVariantList{"settings.json"}}}),
        m({{"dataProblems", QVariantList{m({{"file", 1}})}}}),
    };
    // The map is printed as JSON on failure, since the loop alone would not tell which entry was
    // accepted.
    for (const QVariantMap& map : bad)
        EXPECT_THROW(AdminState::fromMap(map), StateError) << QString::fromUtf8(QJsonDocument::fromVariant(map).toJson()).toStdString();
    // The argument as a whole has to be a map; a plain string is refused too.
    EXPECT_THROW(AdminState::fromMap(QVariant(QStringLiteral("state"))), StateError);
}

TEST(AdminRecordReaders, DefaultsRequiredIdsAndKinds)
{
    EXPECT_EQ(DownloadProgress::fromMap(QVariantMap()),
              (DownloadProgress{"Downloading Songs", 0, 0, 0, 0, 0, ""}));
    // 2.5 is cut to 2, as in the state reader, and the fields left out stay at zero.
    EXPECT_EQ(DownloadProgress::fromMap(m({{"title", "Scanning"}, {"current", 2.5}, {"total", 4}, {"failed", 1}})),
              (DownloadProgress{"Scanning", 2, 4, 0, 0, 1, ""}));
    EXPECT_THROW(DownloadProgress::fromMap(m({{"total", "4"}})), StateError);

    // An id may arrive as a real, so 3.0 reads as 3. It is the one field a song row cannot do
    // without, because the missing id below throws while the other fields take defaults.
    EXPECT_EQ(LocalSongRow::fromMap(m({{"id", 3.0}})), (LocalSongRow{3, "", "", 0, "", "", ""}));
    EXPECT_EQ(LocalSongRow::fromMap(m({{"id", 4}, {"title", "T"}, {"songBookNumber", "10001"}, {"size", 99},
                                       {"artist", "A"}, {"mediaType", "kar"}, {"fileName", "T - A.kar"}})),
              (LocalSongRow{4, "T", "10001", 99, "A", "kar", "T - A.kar"}));
    EXPECT_THROW(LocalSongRow::fromMap(m({{"title", "no id"}})), StateError);
    EXPECT_THROW(LocalSongRow::fromMap(QVariant(5)), StateError);

    // A server song counts as ready unless the map says otherwise.
    EXPECT_EQ(ServerSongRow::fromMap(m({{"id", 9}})), (ServerSongRow{9, "", "", true}));
    EXPECT_EQ(ServerSongRow::fromMap(m({{"id", 9}, {"isReady", false}, {"songBookNumber", "1"}})).isReady, false);
    EXPECT_THROW(ServerSongRow::fromMap(m({{"id", 9}, {"songBookNumber", 1}})), StateError);
    // A null id is treated like a missing one and throws, whereas a null optional field in the
    // state reader takes its default.
    EXPECT_THROW(ServerSongRow::fromMap(m({{"id", QVariant()}})), StateError);

    EXPECT_EQ(BackgroundFile::fromMap(QVariantMap()), (BackgroundFile{"", 0}));
    // 1e3 is a double literal, so this also covers a size sent as a real.
    EXPECT_EQ(BackgroundFile::fromMap(m({{"name", "a.mp4"}, {"size", 1e3}})), (BackgroundFile{"a.mp4", 1000}));

    // The empty report can be told apart from one that carries results, as the filled report
    // further down shows.
    EXPECT_TRUE(PermissionReport::fromMap(QVariantMap()).isEmpty());
    const PermissionReport r =
        PermissionReport::fromMap(m({{"video", true}, {"checks", QVariantList{m({{"title", "Start on boot"}})}}}));
    EXPECT_TRUE(r.video);
    ASSERT_EQ(r.checks.size(), 1);
    // Checks stay as maps and are read by key, but each entry still has to be a map: the plain "x"
    // below throws.
    EXPECT_EQ(r.checks[0].value("title"), "Start on boot");
    EXPECT_FALSE(r.isEmpty());
    EXPECT_THROW(PermissionReport::fromMap(m({{"checks", QVariantList{"x"}}})), StateError);
    EXPECT_THROW(PermissionReport::fromMap(m({{"homeRole", "yes"}})), StateError);
}
