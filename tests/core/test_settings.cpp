/*
 * Checks how a controller lays settings.json over its built-in defaults, how it stores them again,
 * and where the data and documents folders lie. Each settings test that needs a file writes it
 * before it builds the controller, then looks at the getters, the log or the stored bytes. The
 * tests share one data folder, so a settings file left by an earlier step is input for the next
 * controller.
 */
#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/data_folders.h"
#include "base/log.h"
#include "base/values.h"
#include "core/kiosk_controller.h"
#include "core/settings.h"

#include <QDir>
#include <QFile>

using namespace melorun;

namespace {
QString settingsPath() { return appDataFolder() + "/settings.json"; }

void writeSettings(const QByteArray& json) { writeFileAtomically(settingsPath(), json); }

// Collects log lines for as long as it lives. The sink holds this object's address, so the
// destructor has to remove it before the list goes away. Create it before the controller to catch
// lines logged during start-up.
struct LogCapture {
    QStringList lines;
    LogCapture() { setLogSink([this](const QString& l) { lines << l; }); }
    ~LogCapture() { setLogSink({}); }
};

ControllerOptions quiet()
{
    ControllerOptions o;
    o.mediaOutput = false;
    return o;
}
} // namespace

TEST(Settings, NoFileGivesDefaultsAndWritesNothingUntilAChange)
{
    KioskController c(quiet());
    EXPECT_FALSE(QFile::exists(settingsPath()));
    EXPECT_EQ(c.getString("productionMode"), "kar");
    EXPECT_EQ(c.getInt("rateCoinPulse"), 5);
    // The colour has its top bit set, so it has to come back as a positive 64-bit number and not
    // as a negative 32-bit one.
    EXPECT_EQ(c.getInt("karHighlightColor"), qint64(0xFFFF7A1A));
    EXPECT_TRUE(c.getBool("keypadVoice"));
    EXPECT_EQ(c.getString("adminPassword"), builtInPasscode());
    EXPECT_EQ(builtInPasscode().size(), 4);
    EXPECT_TRUE(isList(c.settings().value("libraryFolders")));
    c.settings().set("mediaVolume", qint64(40));
    c.storeSettings();
    EXPECT_TRUE(QFile::exists(settingsPath()));
}

TEST(Settings, FileValuesOverDefaultsWithCallerDefaultsForNull)
{
    // A null member counts as present but without a value: each caller's own default applies. The
    // fraction in 7.9 is cut off, not rounded, which gives 7.
    writeSettings(R"({"rateSongsPerCoin":null,"mediaVolume":7.9,"myOwnKey":{"x":[1,2]},"coinOperated":true})");
    KioskController c(quiet());
    EXPECT_EQ(c.songsPerCoin(), 1);                      // null: the credit arithmetic's default 1
    EXPECT_EQ(c.getInt("rateSongsPerCoin", 2), 2);       // the console's default 2
    EXPECT_EQ(c.getInt("mediaVolume"), 7);
    EXPECT_TRUE(c.isCoinOperated());
    EXPECT_TRUE(c.settings().contains("rateSongsPerCoin"));
    EXPECT_TRUE(isNull(c.settings().value("rateSongsPerCoin")));
}

TEST(Settings, UnknownKeysSurviveEveryStore)
{
    writeSettings(R"({"myOwnKey":{"x":[1,2]},"mediaVolume":50})");
    {
        KioskController c(quiet());
        c.settings().set("mediaVolume", qint64(60));
        c.storeSettings();
    }
    const QByteArray stored = readWholeFile(settingsPath());
    EXPECT_TRUE(stored.contains(R"("myOwnKey":{"x":[1,2]})")) << stored.constData();
    // The file began with myOwnKey, yet the stored text begins with the known settings in their
    // own order.
    EXPECT_TRUE(stored.startsWith(R"({"productionMode":"kar","coinOperated":false,)")) << stored.constData();
    EXPECT_FALSE(stored.contains('\n'));
    KioskController again(quiet());
    EXPECT_EQ(again.getInt("mediaVolume"), 60);
}

TEST(Settings, AFileThatIsNotAnObjectLogsOneLineAndKeepsDefaults)
{
    struct Case { QByteArray content; };
    for (const QByteArray& content : {QByteArray("[1,2,3]"), QByteArray("{broken"), QByteArray("\"text\"")}) {
        // Copies kept from the round before would break the count of one below, and a backup could
        // supply values where defaults are expected.
        for (const QString& kept : QDir(appDataFolder()).entryList({"settings.json.damaged-*", "settings.json.bak"}))
            QFile::remove(appDataFolder() + "/" + kept);
        writeSettings(content);
        LogCapture log;
        KioskController c(quiet());
        int failures = 0;
        for (const QString& l : log.lines)
            failures += l.startsWith("settings load failed: ");
        EXPECT_EQ(failures, 1) << content.constData() << " " << log.lines.join(" | ").toStdString();
        EXPECT_EQ(c.getInt("mediaVolume"), 100);
        // The operator's file is not overwritten: it is kept aside as it was.
        const QStringList kept = QDir(appDataFolder()).entryList({"settings.json.damaged-*"});
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(readWholeFile(appDataFolder() + "/" + kept[0]), content);
    }
}

TEST(DataFolders, LinuxFoldersFollowXdgAndWindowsRuleIsKept)
{
    const QString home = QDir::homePath();
    // The expected paths are built from the XDG variables, so the test run has to set both.
    EXPECT_EQ(appDataFolder(), qEnvironmentVariable("XDG_DATA_HOME") + "/Melorun");
    EXPECT_TRUE(QDir(appDataFolder()).exists());
    EXPECT_EQ(appDocumentsFolder("songs"), qEnvironmentVariable("XDG_DOCUMENTS_DIR") + "/Melorun/songs");
    EXPECT_TRUE(QDir(appDocumentsFolder("songs")).exists());

    EXPECT_EQ(windowsAppDataFolder("C:\\Users\\k\\AppData\\Roaming", "C:\\Temp"), "C:\\Users\\k\\AppData\\Roaming\\Melorun");
    // With no roaming folder the temporary folder takes its place.
    EXPECT_EQ(windowsAppDataFolder("", "C:\\Temp"), "C:\\Temp\\Melorun");
    EXPECT_EQ(windowsDocumentsFolder("C:\\Users\\k", "C:\\Temp\\Melorun", "songs"), "C:\\Users\\k\\Documents\\Melorun\\songs");
    EXPECT_EQ(windowsDocumentsFolder("", "C:\\Temp\\Melorun", "backgrounds"), "C:\\Temp\\Melorun\\Documents\\Melorun\\backgrounds");
}
