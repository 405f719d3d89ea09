// Stored data end to end through melorun-headless: a save the disk cannot
// take is a failure with its reason, and the file on disk stays as it was.
#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/data_folders.h"
#include "support/headless_process.h"
#include "support/loopback_http_server.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using melorun::appDataFolder;
using melorun::readWholeFile;
using melorun::temporaryFileFor;
using melorun::appDocumentsFolder;
using melorun::test::HeadlessProcess;
using melorun::test::HttpReply;
using melorun::test::LoopbackHttpServer;

namespace {

QString dataPath(const QString& name) { return appDataFolder() + "/" + name; }

// Writes straight to the file, with no temporary file of its own, so it can plant damaged content.
// The file is closed on return, before a tool is started on it. A failed open ends only this
// helper: the calling test goes on with the failure recorded.
void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// An answer without an "error" gives an empty object, so a command that wrongly succeeds shows up
// as an empty code in the comparison.
QJsonObject errorOf(const QJsonObject& answer) { return answer.value("error").toObject(); }

// Parsed rather than raw, so a comparison does not depend on key order or spacing. A file that is
// missing or not valid JSON gives an empty object.
QJsonObject storedSettings() { return QJsonDocument::fromJson(readWholeFile(dataPath("settings.json"))).object(); }

} // namespace

TEST(StoredDataHeadless, ASaveTheDiskCannotTakeFailsWithItsReasonAndTheFileStaysAsItWas)
{
    // Kept as raw bytes: the later comparisons also catch a rewrite that holds the same values in
    // another layout.
    const QByteArray settings = R"({"adminPassword":"4321","incomePulseTotal":12345})";
    writeRaw(dataPath("settings.json"), settings);
    // Root ignores read-only modes; a folder where the writer's temporary file must go holds for root too.
    ASSERT_TRUE(QDir().mkpath(temporaryFileFor(dataPath("settings.json"))));

    HeadlessProcess tool;
    ASSERT_TRUE(tool.start());
    const QJsonObject refused = errorOf(tool.call("admin", "saveSettings", QJsonObject{{"adminPassword", "8765"}}));
    EXPECT_EQ(refused.value("code").toString(), "SAVE_FAILED");
    // Only the start of the message and the name of the temporary file are fixed; the wording
    // between them is left open.
    const QString message = refused.value("message").toString();
    EXPECT_TRUE(message.startsWith("Settings could not be saved: ")) << message.toStdString();
    EXPECT_TRUE(message.contains("settings.json.tmp")) << message.toStdString();
    EXPECT_EQ(readWholeFile(dataPath("settings.json")), settings);
    // Nothing of the refused save is kept: the passcode in force is still the stored one.
    EXPECT_EQ(errorOf(tool.call("admin", "resetIncome")).value("code").toString(), "SAVE_FAILED");
    // The answer to dismissDataProblems carries the kiosk's state, so it serves here to read what
    // the running tool holds in memory. The total must still be 12345, although resetIncome was
    // refused just before.
    const QJsonObject state = tool.call("admin", "dismissDataProblems").value("result").toObject();
    EXPECT_EQ(state.value("adminPassword").toString(), "4321") << QJsonDocument(state).toJson().toStdString();
    EXPECT_EQ(state.value("incomePulseTotal").toInt(), 12345);
    EXPECT_EQ(readWholeFile(dataPath("settings.json")), settings);

    // The print history likewise: the Song Book screen must not show a batch that was not stored.
    ASSERT_TRUE(QDir().mkpath(temporaryFileFor(dataPath("songbook_history.json"))));
    const QJsonObject history = errorOf(tool.call("admin", "setSongbookHistory", QJsonObject{{"json", "[]"}}));
    EXPECT_EQ(history.value("code").toString(), "SAVE_FAILED");
    EXPECT_TRUE(history.value("message").toString().startsWith("The print history could not be saved: "));
    // There was no history file before, so a refused save must not leave an empty or partial one.
    EXPECT_FALSE(QFile::exists(dataPath("songbook_history.json")));

    // With the folder gone the same running tool can save again; it is not restarted in between.
    ASSERT_TRUE(QDir(temporaryFileFor(dataPath("settings.json"))).removeRecursively());
    EXPECT_TRUE(tool.call("admin", "saveSettings", QJsonObject{{"adminPassword", "8765"}}).contains("result"));
    // The search is on raw text, so it also relies on the file being written without a space after
    // the colon.
    EXPECT_TRUE(readWholeFile(dataPath("settings.json")).contains(R"("adminPassword":"8765")"));
    // A new passcode is the backup's too: no restore brings the old one back.
    EXPECT_EQ(readWholeFile(dataPath("settings.json.bak")), readWholeFile(dataPath("settings.json")));
    EXPECT_EQ(tool.finish(), 0);
    // The data folder outlives the tool. Left in place, this folder would block the next history
    // save made there, such as the one in the test below.
    QDir(temporaryFileFor(dataPath("songbook_history.json"))).removeRecursively();
}

TEST(StoredDataHeadless, AnUnreadableHistoryIsReportedUntilOneIsStoredAgain)
{
    // The text breaks off inside a string, with its array and objects still open, so it cannot be
    // parsed as JSON.
    const QByteArray cut = R"({"groups":{"karaoke":[{"id":1,"label":"Full list","first":1,"last":4,"keys":["2162)";
    writeRaw(dataPath("songbook_history.json"), cut);

    HeadlessProcess tool;
    ASSERT_TRUE(tool.start());
    tool.attach("admin");
    tool.call("admin", "ready");
    // The problems are read from the pushed state, which is waited for after "ready" and not taken
    // from that command's answer.
    const QJsonObject state = tool.waitForPush("admin", "stateUpdate").value("payload").toObject();
    const QJsonArray problems = state.value("dataProblems").toArray();
    ASSERT_EQ(problems.size(), 1) << QJsonDocument(state).toJson().toStdString();
    // The end of the name varies, so the copy is found by pattern. No match gives an empty name,
    // and the comparison of the action text below then fails.
    const QString kept = QDir(appDataFolder()).entryList({"songbook_history.json.damaged-*"}).value(0);
    EXPECT_EQ(problems[0].toObject(), (QJsonObject{{"file", "songbook_history.json"},
                                                   {"action", "started from defaults; the damaged file is kept as " + kept}}));
    EXPECT_EQ(readWholeFile(dataPath(kept)), cut);

    // Asked twice, because the first refusal must not clear the condition and let the second call
    // answer with an empty history.
    for (int i = 0; i < 2; ++i) {
        const QJsonObject error = errorOf(tool.call("admin", "getSongbookHistory"));
        EXPECT_EQ(error.value("code").toString(), "HISTORY_UNREADABLE");
        EXPECT_EQ(error.value("message").toString(), "The print history could not be read.");
    }
    // Storing a new history ends the error. The JSON travels as a string and must come back
    // character for character, while the damaged copy keeps its old bytes.
    EXPECT_TRUE(tool.call("admin", "setSongbookHistory", QJsonObject{{"json", R"({"groups":{}})"}}).contains("result"));
    EXPECT_EQ(tool.call("admin", "getSongbookHistory").value("result").toString(), R"({"groups":{}})");
    EXPECT_EQ(readWholeFile(dataPath(kept)), cut);

    // Dismissed by the operator: the console stops showing it.
    const QJsonObject after = tool.call("admin", "dismissDataProblems").value("result").toObject();
    EXPECT_TRUE(after.value("dataProblems").toArray().isEmpty());
    EXPECT_EQ(tool.finish(), 0);
}

TEST(StoredDataHeadless, EveryCommandThatChangesStoredSettingsChangesNothingWhenTheyCannotBeStored)
{
    // Gives checkForUpdate an answer with an installer address, so that it gets as far as having
    // something to store. The handler is in place before the tool starts.
    LoopbackHttpServer server;
    server.on("/api/kiosk/update/latest.json",
              HttpReply::json(R"({"versionCode":2,"versionName":"1.1.0","windowsUrl":"http://127.0.0.1:9/setup.exe"})"));
    QTemporaryDir library;
    QTemporaryDir otherLibrary;
    // Four bytes are enough here: the file only has to be counted as a song, which the check for
    // one song below confirms.
    writeRaw(library.filePath("123456 - Zulu - Singer.kar"), "MThd");
    const QString font = appDocumentsFolder("soundfonts") + "/Piano.sf2";
    writeRaw(font, "RIFF");
    const QString autostart = qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/melorun.desktop";
    writeRaw(dataPath("settings.json"),
             QJsonDocument(QJsonObject{{"adminPassword", "4321"},
                                       {"incomePulseTotal", 12345},
                                       {"mediaVolume", 80},
                                       {"soundFont", "Piano.sf2"},
                                       {"apiBaseUrl", server.url("/api")},
                                       {"libraryFolders", QJsonArray{library.path()}}})
                 .toJson(QJsonDocument::Compact));

    HeadlessProcess tool;
    ASSERT_TRUE(tool.start());
    // A bound coin box, stored whole: the file every refused command must leave as it is.
    ASSERT_TRUE(tool.call("admin", "bindEspDevice", QJsonObject{{"address", "/dev/melorun-box"}, {"name", "Box"}})
                    .contains("result"));
    // Taken after the bind, which itself rewrites the settings. An earlier copy would lack the
    // coin box and differ from the file in every row.
    const QByteArray before = readWholeFile(dataPath("settings.json"));
    const QByteArray backupBefore = readWholeFile(dataPath("settings.json.bak"));
    const QStringList stateKeys{"adminPassword", "coinOperated", "incomePulseTotal", "startOnBoot", "fullscreen",
                                "espBound", "espDeviceAddress", "espDeviceName", "soundFont", "updateUrl"};
    // Asks the running tool rather than the file, so a refused change left in memory shows.
    // Volume, folders and songs come from commands of their own, and the songs are counted by a
    // fresh scan. A key missing from the state is left out of the result, so its later appearance
    // counts as a difference.
    const auto kioskState = [&] {
        const QJsonObject state = tool.call("admin", "dismissDataProblems").value("result").toObject();
        QJsonObject picked;
        for (const QString& key : stateKeys)
            picked.insert(key, state.value(key));
        picked.insert("volume", tool.call("admin", "getVolume").value("result").toObject().value("percent"));
        picked.insert("folders", tool.call("admin", "getLibraryFolders").value("result"));
        picked.insert("songs", tool.call("admin", "refreshLocalSongs").value("result"));
        return picked;
    };
    const QJsonObject stateBefore = kioskState();
    // Without a song at the start, an unchanged count would prove nothing about
    // removeLibraryFolder.
    ASSERT_EQ(stateBefore.value("songs").toInt(), 1);

    ASSERT_TRUE(QDir().mkpath(temporaryFileFor(dataPath("settings.json"))));
    struct Row {
        QString command;
        QJsonObject args;
        QString folderChosen; // the answer of the folder dialog; empty: none
    };
    // The values differ from the stored ones, for example volume 30 against 80 and passcode 8765
    // against 4321, so a change that slipped through is visible.
    const QList<Row> rows{
        {"saveSettings", {{"adminPassword", "8765"}, {"coinOperated", true}}, ""},
        {"resetIncome", {}, ""},
        {"setVolume", {{"percent", 30}}, ""},
        {"requestPermission", {{"type", "startOnBoot"}}, ""},
        {"requestPermission", {{"type", "fullscreen"}}, ""},
        {"bindEspDevice", {{"address", "/dev/melorun-other-box"}, {"name", "Other"}}, ""},
        {"unbindEspDevice", {}, ""},
        {"addLibraryFolder", {}, otherLibrary.path()},
        {"removeLibraryFolder", {{"path", library.path()}}, ""},
        {"deleteSoundFont", {{"name", "Piano.sf2"}}, ""},
        {"checkForUpdate", {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE((row.command + " " + QJsonDocument(row.args).toJson(QJsonDocument::Compact)).toStdString());
        // The answer must be queued before the command that opens the folder dialog. Only
        // addLibraryFolder needs one.
        if (!row.folderChosen.isEmpty())
            tool.send(QJsonObject{{"harness", "dialogs"}, {"answers", QJsonArray{row.folderChosen}}});
        const QJsonObject error = errorOf(tool.call("admin", row.command, row.args));
        EXPECT_EQ(error.value("code").toString(), "SAVE_FAILED");
        const QString message = error.value("message").toString();
        EXPECT_TRUE(message.startsWith("Settings could not be saved: ") && message.contains("settings.json.tmp"))
            << message.toStdString();
        // Checked after each row, so the trace names the command that touched the file.
        EXPECT_EQ(readWholeFile(dataPath("settings.json")), before);
        // The backup may have taken the file as it stands, never the refused change.
        const QByteArray backup = readWholeFile(dataPath("settings.json.bak"));
        EXPECT_TRUE(backup == backupBefore || backup == before) << backup.toStdString();
    }
    // Nothing of them in memory, and none of their side effects: no autostart
    // entry, the folder's songs still there after a rescan, the font kept.
    EXPECT_EQ(kioskState(), stateBefore);
    EXPECT_FALSE(QFile::exists(autostart));
    EXPECT_TRUE(QFile::exists(font));

    // Once the disk takes writes again, a save writes its own keys and nothing of the refused commands.
    ASSERT_TRUE(QDir(temporaryFileFor(dataPath("settings.json"))).removeRecursively());
    ASSERT_TRUE(tool.call("admin", "saveSettings", QJsonObject{{"maintenanceMode", true}}).contains("result"));
    // The expected file is the one from before plus a single key. A leftover such as volume 30 or
    // the second folder, written along with this save, would make the objects differ.
    QJsonObject expected = QJsonDocument::fromJson(before).object();
    expected.insert("maintenanceMode", true);
    EXPECT_EQ(storedSettings(), expected);
    EXPECT_FALSE(QFile::exists(autostart));
    EXPECT_EQ(tool.finish(), 0);
    // The font lies in the documents folder, not in a QTemporaryDir that deletes itself, so it is
    // removed by hand.
    QFile::remove(font);
}
