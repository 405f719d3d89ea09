// Admin commands end to end through melorun-headless.
#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/data_folders.h"
#include "support/headless_process.h"
#include "support/loopback_http_server.h"
#include "support/test_pdf.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using melorun::appDataFolder;
using melorun::readWholeFile;
using melorun::writeFileAtomically;
using melorun::test::HeadlessProcess;
using melorun::test::HttpReply;
using melorun::test::LoopbackHttpServer;

namespace {

// Drives a melorun-headless process with admin commands and checks both its JSON answers and the
// files it leaves in the application data folder. A test builds a Tool, which writes the starting
// settings and then starts the process, and sends commands through result or failure. Settings are
// read back from disk right after an answer, so a command must have stored its changes before it
// replies. Tests that need a network start a loopback server first, because its address goes into
// those settings.
QString settingsFile() { return appDataFolder() + "/settings.json"; }

// Reads the file anew on each call. A missing or unreadable file gives an empty object, so a
// lookup then returns a default value such as an empty string or 0.
QJsonObject storedSettings() { return QJsonDocument::fromJson(readWholeFile(settingsFile())).object(); }

// A tool started over the given settings.json (none when empty).
struct Tool {
    HeadlessProcess process;
    explicit Tool(const QJsonObject& settings = {})
    {
        // The file must be in place before the process starts. With empty settings nothing is
        // written, and a file already there would stay.
        if (!settings.isEmpty())
            writeFileAtomically(settingsFile(), QJsonDocument(settings).toJson(QJsonDocument::Compact));
        // ASSERT cannot be used in a constructor, so after a failed start the test goes on and its
        // commands fail as well.
        EXPECT_TRUE(process.start());
    }
    QJsonObject admin(const QString& name, const QJsonObject& args = {})
    {
        const QJsonObject answer = process.call("admin", name, args);
        EXPECT_FALSE(answer.isEmpty()) << name.toStdString() << " got no answer";
        return answer;
    }
    QJsonValue result(const QString& name, const QJsonObject& args = {})
    {
        const QJsonObject answer = admin(name, args);
        // Looks for the key and not at the value, because null is a proper result for commands
        // such as setSongbookHistory.
        EXPECT_TRUE(answer.contains("result")) << name.toStdString() << ": "
                                               << QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
        return answer.value("result");
    }
    // The "code: message" of a failed command.
    QString failure(const QString& name, const QJsonObject& args = {})
    {
        // A command that succeeded has no error object and gives just ": ", which matches none of
        // the expected texts.
        const QJsonObject error = admin(name, args).value("error").toObject();
        return error.value("code").toString() + ": " + error.value("message").toString();
    }
};

} // namespace

TEST(AdminHeadless, SaveSettingsForcesKarChecksThePasscodeAndKeepsUnknownKeys)
{
    // A stored passcode is only checked when a save brings one.
    Tool tool(QJsonObject{{"adminPassword", "12"}});
    // The stored "12" is too short to pass the passcode check, so this save succeeds only because
    // it brings no passcode of its own.
    const QJsonObject state = tool.result("saveSettings", {{"productionMode", "youtube"}, {"myOwnKey", "kept"}}).toObject();
    EXPECT_EQ(state.value("productionMode").toString(), "kar");
    EXPECT_EQ(storedSettings().value("adminPassword").toString(), "12");
    EXPECT_EQ(storedSettings().value("productionMode").toString(), "kar");
    EXPECT_EQ(storedSettings().value("myOwnKey").toString(), "kept");

    tool.result("saveSettings", {{"adminPassword", "12345678"}});
    EXPECT_EQ(storedSettings().value("adminPassword").toString(), "12345678");

    const QByteArray before = readWholeFile(settingsFile());
    // Too short, a letter, too long, a trailing newline, a number and null. The newline matters
    // because a pattern ending in $ can match just before it, and the number because the passcode
    // has to be a string.
    for (const QJsonValue& bad : {QJsonValue("123"), QJsonValue("12a4"), QJsonValue("123456789"), QJsonValue("1234\n"), QJsonValue(1234),
                                 QJsonValue(QJsonValue::Null)}) {
        // coinOperated is valid by itself and goes along to show that one bad key refuses the
        // whole save.
        EXPECT_EQ(tool.failure("saveSettings", {{"adminPassword", bad}, {"coinOperated", true}}),
                  "INVALID_PASSCODE: The passcode must be 4 to 8 digits.")
            << QJsonDocument(QJsonArray{bad}).toJson().toStdString();
    }
    // Nothing of a refused save is stored, not even its other keys.
    EXPECT_EQ(readWholeFile(settingsFile()), before);
    EXPECT_EQ(tool.result("saveSettings", {{"coinOperated", true}}).toObject().value("adminPassword").toString(), "12345678");
    EXPECT_EQ(storedSettings().value("myOwnKey").toString(), "kept");
}

TEST(AdminHeadless, PdfPreviewAndSongbookHistory)
{
    Tool tool;
    EXPECT_EQ(tool.failure("renderPdfPage"), "NO_PDF: No PDF is open.");

    // The pages differ in width, so the 300 expected from the preview shows that its size is that
    // of the first page.
    const QByteArray pdf = melorun::test::makeTestPdf({{300, 400}, {320, 400}, {340, 400}});
    // Binary data travels through JSON as an object with base64 text under "$bytes", in the
    // commands and in the answers.
    const QJsonObject bytes{{"$bytes", QString::fromLatin1(pdf.toBase64())}};
    const QJsonObject preview = tool.result("openPdfPreview", {{"bytes", bytes}}).toObject();
    EXPECT_EQ(preview, (QJsonObject{{"pages", 3}, {"width", 300}, {"height", 400}}));
    const QJsonObject png = tool.result("renderPdfPage", {{"index", 2}, {"width", 170}}).toObject();
    EXPECT_TRUE(QByteArray::fromBase64(png.value("$bytes").toString().toLatin1()).startsWith("\x89PNG"));

    const QString historyFile = appDataFolder() + "/songbook_history.json";
    // The "[]" below is the answer for a missing file, so a history left by something else would
    // make that check meaningless.
    ASSERT_FALSE(QFile::exists(historyFile));
    EXPECT_EQ(tool.result("getSongbookHistory").toString(), "[]");
    // The uneven spacing and the umlauts would change if the text were parsed and written out
    // again, so the byte comparison shows that it is stored as given.
    const QString text = R"({"version": 2,  "karaoke":[], "note":"Grüße"})";
    EXPECT_TRUE(tool.result("setSongbookHistory", {{"json", text}}).isNull());
    EXPECT_EQ(readWholeFile(historyFile), text.toUtf8());
    EXPECT_EQ(tool.result("getSongbookHistory").toString(), text);
}

TEST(AdminHeadless, ServerSongsFailureKeepsTheServersWords)
{
    LoopbackHttpServer server; // every path answers 404 "Not found" as plain text
    Tool tool(QJsonObject{{"apiBaseUrl", server.url("/api")}});
    EXPECT_EQ(tool.failure("loadServerSongs"), "SERVER_SONGS_FAILED: Request failed: HTTP 404");
}

TEST(AdminHeadless, VolumeIsClampedStoredAndUnmutes)
{
    Tool tool;
    EXPECT_EQ(tool.result("getVolume").toObject(), (QJsonObject{{"percent", 100}, {"muted", false}}));
    struct Case { QJsonObject args; int stored; };
    // 42.9 becomes 42, so fractions are cut off and not rounded. The case without a percent comes
    // after 42 was stored, which shows that it means 100 and does not keep the current volume.
    for (const Case& c : {Case{{{"percent", 150}}, 100}, Case{{{"percent", -5}}, 0}, Case{{{"percent", 42.9}}, 42},
                          Case{{}, 100}}) {
        EXPECT_EQ(tool.result("setVolume", c.args).toObject(), (QJsonObject{{"percent", c.stored}, {"muted", false}}));
        EXPECT_EQ(storedSettings().value("mediaVolume").toInt(), c.stored);
    }
}

TEST(AdminHeadless, PermissionChecksAndRequests)
{
    Tool tool;
    const QJsonArray checks = tool.result("checkPermissions").toObject().value("checks").toArray();
    const QJsonArray expected{
        // The kiosk's own SoundFont is installed.
        QJsonObject{{"title", "SoundFont"}, {"granted", true},
                    {"detail", "No .sf2 found. Add one in Admin > Sound Font; KAR/MIDI songs need it."}},
        QJsonObject{{"title", "Song library"}, {"granted", false},
                    {"detail", "No songs found. Add a song folder in Admin > Songs."}},
        QJsonObject{{"title", "Background videos"}, {"granted", false},
                    {"detail", "No .mp4 background yet. Add one in Admin > Background."}},
        QJsonObject{{"title", "Coin acceptor (serial port)"}, {"granted", false},
                    {"detail", "No coin acceptor selected. Choose its serial port in Admin > Binding."}},
        QJsonObject{{"title", "Start with the system"}, {"granted", false},
                    {"detail", "The app will not start by itself after a restart."},
                    {"actionLabel", "Enable start with the system"}, {"action", "startOnBoot"}},
        QJsonObject{{"title", "Fullscreen"}, {"granted", false},
                    {"detail", "The app runs in a window. Turn it on to fill the screen above the taskbar."},
                    {"actionLabel", "Turn on fullscreen"}, {"action", "fullscreen"}},
    };
    // Compares the order as well, which the index lookups further down rely on.
    EXPECT_EQ(checks, expected);

    EXPECT_TRUE(tool.result("requestPermission", {{"type", "fullscreen"}}).isNull());
    EXPECT_TRUE(storedSettings().value("fullscreen").toBool());
    // An unknown type is answered with null like a known one, not with an error.
    EXPECT_TRUE(tool.result("requestPermission", {{"type", "camera"}}).isNull());
    // Choosing a port that is not connected changes only the detail text, and the check stays
    // ungranted.
    tool.result("bindEspDevice", {{"address", "/dev/ttyNOPE9"}});
    const QJsonArray after = tool.result("checkPermissions").toObject().value("checks").toArray();
    // Stops the test here if the list has another length, as the lines below index into it.
    ASSERT_EQ(after.size(), 6);
    EXPECT_TRUE(after[5].toObject().value("granted").toBool());
    EXPECT_FALSE(after[4].toObject().value("granted").toBool());
    EXPECT_FALSE(after[3].toObject().value("granted").toBool());
    EXPECT_EQ(after[3].toObject().value("detail").toString(), "The selected port /dev/ttyNOPE9 is not connected.");
}

TEST(AdminHeadless, UpdateCheckMessagesForEachKindOfRecord)
{
    LoopbackHttpServer server;
    Tool tool(QJsonObject{{"apiBaseUrl", server.url("/api")}});
    struct Case {
        QByteArray record;
        QString message;
        QString url;
    };
    // The records use both spellings of the version and address keys. Code 1 counts as current and
    // 2 as newer, and a record without a code is also reported as newer. The order matters: the
    // last two records have no address, so the one from the second must still be stored after the
    // loop.
    const Case cases[] = {
        {R"({"versionCode":1,"versionName":"1.0.0","windowsUrl":"https://example.invalid/a.exe"})",
         "Already up to date: 1.0.0 (1).", "https://example.invalid/a.exe"},
        {R"({"versionCode":2,"version":"1.1.0","windows_url":"https://example.invalid/Setup.MSI","changelog":"Faster."})",
         "Update ready: 1.1.0. Faster.", "https://example.invalid/Setup.MSI"},
        {R"({"versionName":"2.0.0"})", "A newer version (2.0.0) exists, but no Windows installer is published yet.", ""},
        {R"({})", "A newer version (unknown) exists, but no Windows installer is published yet.", ""},
    };
    for (const Case& c : cases) {
        // Setting the same path again replaces the previous answer, so one running tool can be
        // asked about each record in turn.
        server.on("/api/kiosk/update/latest.json", HttpReply::json(c.record));
        EXPECT_EQ(tool.result("checkForUpdate").toObject(), (QJsonObject{{"apkUrl", c.url}, {"message", c.message}}))
            << c.record.toStdString();
    }
    // A record without an installer leaves the last stored address.
    EXPECT_EQ(storedSettings().value("updateUrl").toString(), "https://example.invalid/Setup.MSI");

    // An error reply in JSON puts its code into the message, whereas the plain-text 404 for the
    // server songs is reported by its HTTP status.
    server.on("/api/kiosk/update/latest.json", HttpReply::json(R"({"code":"MAINTENANCE"})", 503));
    EXPECT_EQ(tool.failure("checkForUpdate"), "UPDATE_CHECK_FAILED: MAINTENANCE");
}
