// Admin commands in process, with scripted dialogs and recording platform fakes.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "base/atomic_file.h"
#include "base/data_folders.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/values.h"
#include "core/kiosk_controller.h"
#include "core/remote_server.h"
#include "platform/pdf_pages.h"
#include "songs/sound_fonts.h"
#include "support/async.h"
#include "support/controller_probe.h"
#include "support/fake_platform.h"
#include "support/fake_print_dialog.h"
#include "support/loopback_http_server.h"
#include "support/pty_helper.h"
#include "support/recording_channel.h"
#include "support/test_pdf.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace melorun;
using test::awaitTask;

namespace {

// Makes a song record with no file behind it, for tests that place songs straight into the
// controller. For example, song(2, "Two", "", true) has the file name "Two.mp3", the artist "By
// Two" and no number.
LocalSong song(qint64 id, const QString& title, const QString& number, bool mp3 = false)
{
    LocalSong s;
    s.id = id;
    s.title = title;
    s.artist = "By " + title;
    s.fileName = title + (mp3 ? ".mp3" : ".kar");
    s.path = "/songs/" + s.fileName;
    s.number = s.songBookNumber = number;
    s.isMp3 = mp3;
    return s;
}

// A running controller with its fakes and a recorder of what it pushes to both screens. The order
// of the members matters: they are destroyed from last to first, so the controller goes while the
// platform, the dialogs and the recorder still exist.
struct AdminKiosk {
    test::FakePlatform platform;
    test::ScriptedDialogs dialogs;
    test::PushRecorder pushes;
    std::unique_ptr<KioskController> c;

    explicit AdminKiosk(const QVariantMap& settings = {})
    {
        // Written before the controller is made, so that it starts with these values. With an
        // empty map nothing is written, and a settings file already in place would be used as it
        // is.
        if (!settings.isEmpty())
            writeFileAtomically(KioskController::settingsFile(), compactJson(settings));
        ControllerOptions o;
        o.mediaOutput = false;
        c = std::make_unique<KioskController>(o);
        EXPECT_TRUE(ControllerProbe::waitForStartupScan(*c));
        // The recorder is attached after the start-up scan, so pushes made during that scan do not
        // disturb the exact lists and counts checked by the tests.
        pushes.attach(c->homeChannel(), "home");
        pushes.attach(c->adminChannel(), "admin");
    }

    // Goes through the channel as a screen would and runs until the answer is there. A failing
    // command throws out of here, which is what failure() relies on.
    QVariant admin(const QString& name, const QVariant& args = QVariantMap()) { return awaitTask(c->adminChannel()->invoke(name, args)); }

    // "CODE: message" of a failing command; "" when it did not fail with a CommandError.
    QString failure(const QString& name, const QVariant& args = QVariantMap())
    {
        try {
            admin(name, args);
        } catch (const CommandError& e) {
            // CommandError is caught ahead of the general case, and other exceptions get a prefix
            // of their own. A test that expects a code therefore cannot pass on some unrelated
            // exception.
            return e.code + ": " + e.message;
        } catch (...) {
            return "other error: " + errorText(std::current_exception());
        }
        return "";
    }

    // Read from disk at each call, so it shows what a restart would find and not what the
    // controller holds in memory.
    QVariantMap stored() const { return parseJson(readWholeFile(KioskController::settingsFile())).toMap(); }
};

QString writeFile(const QString& path, const QByteArray& bytes)
{
    // Parent folders are made as needed, and the path is returned so that a call can stand
    // directly in a list of dialog answers.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
    return path;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from one that is empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString fixture(const QString& relative) { return QStringLiteral(MELORUN_FIXTURES_DIR "/") + relative; }

} // namespace

TEST(AdminCommands, SmallCommandsAnswerAsListed)
{
    AdminKiosk k;
    k.c->setAdminOpen(true);
    EXPECT_TRUE(isNull(k.admin("closeAdmin")));
    EXPECT_FALSE(k.c->adminOpen());
    EXPECT_EQ(k.admin("getKarStyle").toMap(), k.c->karStyleMap());
    EXPECT_TRUE(isNull(k.admin("pickVideo", QVariantMap{{"path", "/x.mp4"}})));
    EXPECT_EQ(k.admin("removeVideo").toMap(), k.c->adminStateMap());
    EXPECT_TRUE(isNull(k.admin("requestBluetoothPermission")));
    // The arguments here are a list and not a map, and the command must answer as usual without
    // using them.
    EXPECT_EQ(k.admin("getVolume", QVariantList{1, 2}).toMap(), (QVariantMap{{"percent", 100}, {"muted", false}}));
    EXPECT_EQ(k.failure("searchYoutube"), "NOT_AVAILABLE: This is not available on Windows yet (searchYoutube).");
    EXPECT_EQ(k.failure("downloadAndInstallUpdate"),
              "UPDATE_DOWNLOAD_FAILED: No Windows update address is set. Use Check for update first.");
}

TEST(AdminSettings, SaveRunsTheWholeSequenceAndResetIncomeStoresZero)
{
    AdminKiosk k({{"incomePulseTotal", 42}});
    // Drops the calls made while the kiosk started, so that the autostart call found below belongs
    // to the save.
    k.platform.log->calls.clear();
    const QVariantMap state = k.admin("saveSettings", QVariantMap{{"remoteEnabled", true}, {"startOnBoot", true},
                                                                  {"mixInstruments", QVariant()}})
                                  .toMap();
    EXPECT_TRUE(state.value("remoteEnabled").toBool());
    EXPECT_TRUE(state.value("startOnBoot").toBool());
    ASSERT_NE(k.c->remoteServer(), nullptr) << "the phone-remote server follows the setting";
    // The null sent for mixInstruments has to be stored as a null. Checking the key first matters,
    // because a missing key would also read back as null.
    EXPECT_TRUE(k.stored().contains("mixInstruments"));
    EXPECT_TRUE(isNull(k.stored().value("mixInstruments")));
    test::spin(20);
    EXPECT_TRUE(k.platform.log->calls.contains("autostart on " + QCoreApplication::applicationFilePath()));
    // One save gives exactly one update for each screen, the home screen first.
    EXPECT_EQ(k.pushes.names(), (QStringList{"home:stateUpdate", "admin:stateUpdate"}));

    k.admin("saveSettings", QVariantMap{{"remoteEnabled", false}});
    EXPECT_EQ(k.c->remoteServer(), nullptr);

    k.pushes.clear();
    // The zero is checked in three places: the answer, the settings file and the push to the
    // operator screen. A value changed in memory alone would return as 42 after a restart.
    EXPECT_EQ(k.admin("resetIncome").toMap().value("incomePulseTotal").toLongLong(), 0);
    EXPECT_EQ(k.stored().value("incomePulseTotal").toLongLong(), 0);
    EXPECT_EQ(k.pushes.last("admin", "stateUpdate").toMap().value("incomePulseTotal").toLongLong(), 0);
}

// The operator's power action is scheduled, then Melorun closes its window;
// when the system refuses it, Melorun stays open.
TEST(AdminSystem, PowerActionRestartsOnlyForRestartThenCloses)
{
    struct Case { QVariantMap args; QString call; };
    // The type must match exactly. No type at all and "Restart" with a capital letter both lead to
    // a shutdown; only "restart" restarts.
    for (const Case& c : {Case{{{"type", "restart"}}, "power restart 5 Melorun"}, Case{{}, "power shutdown 5 Melorun"},
                          Case{{{"type", "Restart"}}, "power shutdown 5 Melorun"}}) {
        AdminKiosk k;
        k.platform.log->calls.clear();
        EXPECT_TRUE(isNull(k.admin("powerAction", c.args)));
        test::spin(10);
        // The filter leaves out unrelated platform calls. The list compares order as well, so
        // closing the window before the power action was scheduled would fail here.
        EXPECT_EQ(k.platform.log->calls.filter(QRegularExpression("^(power|window)")),
                  (QStringList{c.call, "window close"}));
    }
    AdminKiosk k;
    test::spin(10);
    k.platform.log->calls.clear();
    // The fake now refuses. The command still answers null, so the refusal shows only in the
    // missing "window close" call.
    k.platform.log->fail = true;
    EXPECT_TRUE(isNull(k.admin("powerAction", QVariantMap{{"type", "restart"}})));
    test::spin(10);
    EXPECT_EQ(k.platform.log->calls.filter(QRegularExpression("^(power|window)")),
              QStringList{"power restart 5 Melorun"});
}

TEST(AdminSystem, PermissionRowsFollowTheKiosk)
{
    AdminKiosk k;
    // Reduces the answer to its granted flags in row order, so that a whole state of the kiosk can
    // be compared in one line.
    auto granted = [&] {
        QList<bool> out;
        for (const QVariant& row : k.admin("checkPermissions").toMap().value("checks").toList())
            out << row.toMap().value("granted").toBool();
        return out;
    };
    // A kiosk whose own SoundFont is missing, until it is installed.
    setBuiltInSoundFontPath(QDir::tempPath() + "/no-such-folder/TimGM6mb.sf2");
    // The path is held outside the kiosk and would carry over into later tests; the guard resets
    // it however this test ends.
    const auto restore = qScopeGuard([] { setBuiltInSoundFontPath(QString()); });
    EXPECT_EQ(granted(), (QList<bool>{false, false, false, false, false, false}));
    setBuiltInSoundFontPath(QStringLiteral(MELORUN_TEST_SOUNDFONT));
    ControllerProbe::setLocalSongs(*k.c, {song(1, "One", "100001")});
    writeFile(appDocumentsFolder("backgrounds") + "/Loop.MP4", "video");
    EXPECT_TRUE(isNull(k.admin("requestPermission", QVariantMap{{"type", "startOnBoot"}})));
    EXPECT_TRUE(k.stored().value("startOnBoot").toBool());
    test::spin(10);
    // The SoundFont, the song and the background video turn on the first three rows, and the saved
    // setting turns on the fifth. The fourth is the coin acceptor, for which no port is bound
    // here. Loop.MP4 counts although its extension is in capitals.
    EXPECT_EQ(granted(), (QList<bool>{true, true, true, false, true, false}));
}

TEST(AdminCoinBox, PermissionCheckAcceptsABoxBoundThroughALinkThatIsConnected)
{
    test::Pty pty;
    ASSERT_TRUE(pty.isOpen());
    ASSERT_TRUE(pty.holdSlave());
    QTemporaryDir dir;
    // The way a stable /dev/serial/by-id name points at the device.
    const QString link = dir.filePath("usb-Domirel_Coin_Box-if00");
    // The settings will hold the name of the link, which differs from the device path. The
    // permission row must still come out as granted for the box that is connected through it.
    ASSERT_TRUE(QFile::link(pty.path(), link));
    AdminKiosk k;
    k.admin("bindEspDevice", QVariantMap{{"address", link}});
    ASSERT_EQ(k.c->coinAcceptor()->status(), "Connected");
    const QVariantList checks = k.admin("checkPermissions").toMap().value("checks").toList();
    ASSERT_EQ(checks.size(), 6);
    EXPECT_EQ(checks[3].toMap().value("title").toString(), "Coin acceptor (serial port)");
    EXPECT_TRUE(checks[3].toMap().value("granted").toBool());
    EXPECT_EQ(checks[4].toMap().value("title").toString(), "Start with the system");
}

TEST(AdminCoinBox, BindUnbindAndScanThePort)
{
    test::Pty pty;
    ASSERT_TRUE(pty.isOpen());
    AdminKiosk k;
    EXPECT_TRUE(isNull(k.admin("bindEspDevice", QVariantMap{{"address", pty.path()}})));
    EXPECT_EQ(k.stored().value("espAddress").toString(), pty.path());
    // With no name in the arguments the address serves as the name; the later call that passes
    // "Coin box" replaces it.
    EXPECT_EQ(k.stored().value("espName").toString(), pty.path());
    EXPECT_EQ(k.c->coinAcceptor()->status(), "Connected");
    EXPECT_TRUE(k.pushes.last("admin", "stateUpdate").toMap().value("espBound").toBool());

    ASSERT_TRUE(pty.write("7\n"));
    // The report arrives through the event loop, so the test waits for it. The 7 also makes the
    // reset to -1 visible after the second binding.
    ASSERT_TRUE(QTest::qWaitFor([&] { return k.c->lastCoinCount() == 7; }, 10000));
    k.admin("bindEspDevice", QVariantMap{{"address", pty.path()}, {"name", "Coin box"}});
    EXPECT_EQ(k.c->lastCoinCount(), -1) << "the first report of a new binding is a baseline";
    EXPECT_EQ(k.stored().value("espName").toString(), "Coin box");
    ASSERT_TRUE(pty.write("9\n"));
    // Waiting for 9 proves that the port is being read again after the same address was bound a
    // second time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return k.c->lastCoinCount() == 9; }, 10000));

    k.admin("unbindEspDevice");
    EXPECT_EQ(k.stored().value("espAddress").toString(), "");
    EXPECT_EQ(k.stored().value("espName").toString(), "");
    EXPECT_EQ(k.c->coinAcceptor()->status(), "Not bound");
    // Unbinding keeps the last count, unlike binding, which sets it back to -1.
    EXPECT_EQ(k.c->lastCoinCount(), 9);
    EXPECT_FALSE(k.pushes.last("admin", "stateUpdate").toMap().value("espBound").toBool());

    k.pushes.clear();
    k.admin("scanEspDevices");
    EXPECT_EQ(k.pushes.count("admin", "stateUpdate"), 1);
    // The number of serial ports depends on the machine, so the pushed list is compared with a
    // fresh listing and not with a fixed count.
    EXPECT_EQ(k.pushes.last("admin", "stateUpdate").toMap().value("espDevices").toList().size(),
              listSerialPorts().size());
}

TEST(SongbookDocuments, RowsGroupsAndKeys)
{
    AdminKiosk k;
    ControllerProbe::setLocalSongs(*k.c, {song(1, "One", "123456"), song(2, "Two", "", true)});
    const QVariantList rows = k.admin("listSongbook").toList();
    ASSERT_EQ(rows.size(), 2);
    // The key is the song's number when it has one and otherwise its file name, which is why the
    // second row has "Two.mp3". The group follows the mp3 flag.
    EXPECT_EQ(rows[0].toMap(), (QVariantMap{{"title", "One"}, {"number", "123456"}, {"key", "123456"},
                                            {"artist", "By One"}, {"group", "karaoke"}}));
    EXPECT_EQ(rows[1].toMap(), (QVariantMap{{"title", "Two"}, {"number", ""}, {"key", "Two.mp3"},
                                            {"artist", "By Two"}, {"group", "mp3"}}));
}

TEST(SongbookDocuments, PreviewMeasuresAndRendersTheKeptPdf)
{
    AdminKiosk k;
    EXPECT_EQ(k.failure("renderPdfPage"), "NO_PDF: No PDF is open.");

    QByteArray pdf = test::makeTestPdf({{300, 400}, {600, 400}, {340, 400}});
    auto preview = [&](const QByteArray& bytes) { return k.admin("openPdfPreview", QVariantMap{{"bytes", bytes}}).toMap(); };
    // The size reported is that of the first page, although the second is twice as wide.
    EXPECT_EQ(preview(pdf), (QVariantMap{{"pages", 3}, {"width", 300}, {"height", 400}}));
    struct Case { qint64 index; QVariant width; QSize size; };
    // The height follows the page's shape. With no width given, 800 is used: 800 * 400 / 300 is
    // 1067 after rounding. On the second page 800 * 400 / 600 gives 533. A width of 99999 is cut
    // to 4096, and 4096 * 400 / 340 gives 4819.
    for (const Case& c : {Case{0, QVariant(), {800, 1067}}, Case{1, 800, {800, 533}}, Case{2, 99999, {4096, 4819}}}) {
        QImage image;
        ASSERT_TRUE(image.loadFromData(k.admin("renderPdfPage", QVariantMap{{"index", c.index}, {"width", c.width}}).toByteArray(), "PNG"));
        EXPECT_EQ(image.size(), c.size) << c.index;
    }
    // Pages count from 0, so 3 is one past the last. The largest index has its low 32 bits all
    // zero: cut down to a 32-bit integer it would become 0 and wrongly draw the first page.
    for (qint64 index : {qint64(-1), qint64(3), qint64(1) << 40})
        EXPECT_EQ(k.failure("renderPdfPage", QVariantMap{{"index", index}}), "RENDER_FAILED: Could not draw that page.");

    // Page objects the text does not name as such still count, and text that
    // names more pages than the rasteriser reads counts as well.
    QByteArray hidden = pdf;
    // The replacement has the same length as the original text, so the byte offsets stored in the
    // PDF stay right and the document can still be read.
    hidden.replace("/Type /Page\n", "/Typf /Page\n");
    ASSERT_EQ(countPdfPageObjects(hidden), 0);
    EXPECT_EQ(preview(hidden).value("pages").toLongLong(), 3);
    // Both spellings of the mark count, with and without the space. There is no real document
    // here, so the answer of 2 comes from the text alone.
    EXPECT_EQ(preview("%PDF-1.4 /Type /Page /Type/Page").value("pages").toLongLong(), 2);
    EXPECT_EQ(preview("no pages here"), (QVariantMap{{"pages", 1}, {"width", 595}, {"height", 842}}));
    // The unreadable bytes were kept as the open document. The failure is therefore about drawing
    // the page, not NO_PDF as at the start of the test.
    EXPECT_EQ(k.failure("renderPdfPage"), "RENDER_FAILED: Could not draw that page.");
}

TEST(SongbookDocuments, PickSaveAndPrintThroughTheDialogs)
{
    AdminKiosk k;
    QTemporaryDir dir;
    const QByteArray pdf = test::makeTestPdf({{595.28, 841.89}});
    auto& files = *k.dialogs.files;
    const FileTypeGroup pdfTypes{"PDF", {"pdf"}};

    // No answer has been queued, which the fake treats as a cancelled dialog. Cancelling a pick
    // gives null, while cancelling a save below is an error with a code.
    EXPECT_TRUE(isNull(k.admin("pickPdf")));
    files.openAnswers = {writeFile(dir.filePath("book.pdf"), pdf)};
    EXPECT_EQ(k.admin("pickPdf").toByteArray(), pdf);

    EXPECT_EQ(k.failure("savePdf", QVariantMap{{"bytes", pdf}}), "CANCELLED: Save cancelled.");
    // The second path lies in a folder that does not exist, so writing fails after the dialog was
    // answered. That failure is no CommandError, hence the "other error" prefix.
    files.saveAnswers = {dir.filePath("Songbook KARAOKE.pdf"), dir.filePath("missing/folder/x.pdf")};
    EXPECT_EQ(k.admin("savePdf", QVariantMap{{"bytes", pdf}, {"name", "Songbook KARAOKE"}}).toString(),
              dir.filePath("Songbook KARAOKE.pdf"));
    EXPECT_EQ(fileBytes(dir.filePath("Songbook KARAOKE.pdf")), pdf);
    EXPECT_TRUE(k.failure("savePdf", QVariantMap{{"bytes", pdf}}).startsWith("other error: Cannot open file"));
    // Two picks and three saves. A cancelled dialog counts as shown, so the entry at index 2 is
    // the first save, which had no name and was offered "songbook.pdf".
    ASSERT_EQ(files.shown.size(), 5);
    for (const auto& shown : files.shown)
        EXPECT_EQ(shown.types, pdfTypes);
    EXPECT_EQ(files.shown[2].suggestedName, "songbook.pdf");
    EXPECT_EQ(files.shown[3].suggestedName, "Songbook KARAOKE.pdf");

    EXPECT_EQ(k.failure("printPdf", QVariantMap{{"bytes", pdf}, {"paper", "letter"}, {"pages", 9}}),
              "PRINT_FAILED: Nothing was printed.");
    k.dialogs.print->answers = {true};
    EXPECT_TRUE(isNull(k.admin("printPdf", QVariantMap{{"bytes", pdf}, {"name", "Songbook MP3"}, {"paper", "long"}})));
    const auto& jobs = k.dialogs.print->jobs;
    // The refused job is recorded too, so the first entry is the one that ended in PRINT_FAILED
    // and the second is the one that was accepted.
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(jobs[0].jobName, "songbook");
    EXPECT_EQ(jobs[1].jobName, "Songbook MP3");
    EXPECT_EQ(jobs[1].document, pdf);
    const QPageLayout layout = jobs[1].pageLayout;
    // The job asked for the paper "long", yet the dialog starts from A4 portrait with margins of
    // 20 mm.
    EXPECT_EQ(layout.pageSize().id(), QPageSize::A4);
    EXPECT_EQ(layout.orientation(), QPageLayout::Portrait);
    EXPECT_EQ(layout.fullRect(QPageLayout::Millimeter), QRectF(0, 0, 210, 297));
    EXPECT_EQ(layout.margins(QPageLayout::Millimeter), QMarginsF(20, 20, 20, 20));
}

TEST(AdminAssets, ImportBackgroundsUnderSafeNamesOnce)
{
    AdminKiosk k;
    QTemporaryDir source;
    const QByteArray video = fileBytes(fixture("media/background_loop.mp4"));
    // The "#" and the "é" each become an underscore while the space stays, which gives "a_b
    // _.mp4". The other name has brackets and a capital extension, and is kept as it is.
    const QString odd = writeFile(source.filePath("a#b é.mp4"), video);
    const QString plain = writeFile(source.filePath("Plain (1).MP4"), "second");
    auto& files = *k.dialogs.files;

    // Two answers serve three calls: both files, then the first one again, then nothing left,
    // which counts as cancelled. The repeat is recognised by its cleaned name in the folder.
    files.openFilesAnswers = {{odd, plain}, {odd}};
    EXPECT_EQ(k.admin("importBackgrounds").toLongLong(), 2);
    EXPECT_EQ(files.shown.last().types, (FileTypeGroup{"MP4 video", {"mp4"}}));
    const QString folder = appDocumentsFolder("backgrounds");
    EXPECT_EQ(fileBytes(folder + "/a_b _.mp4"), video);
    EXPECT_EQ(k.pushes.count("admin", "stateUpdate"), 1);
    EXPECT_EQ(k.admin("importBackgrounds").toLongLong(), 0) << "a name already in the folder is not copied again";
    EXPECT_EQ(k.admin("importBackgrounds").toLongLong(), 0) << "cancelled";

    // Neither may be listed: one has the wrong extension, the other is a folder that merely
    // carries the right one.
    writeFile(folder + "/notes.txt", "x");
    QDir().mkpath(folder + "/sub.mp4");
    // Capitals sort before small letters, so "Plain (1).MP4" comes ahead of "a_b _.mp4".
    EXPECT_EQ(k.admin("listBackgrounds").toList(),
              (QVariantList{QVariantMap{{"name", "Plain (1).MP4"}, {"size", 6}},
                            QVariantMap{{"name", "a_b _.mp4"}, {"size", qint64(video.size())}}}));
}

TEST(AdminAssets, DeleteActsOnlyOnFilesDirectlyInTheFolder)
{
    AdminKiosk k;
    struct Kind { QString command, folder, ext; };
    for (const Kind& kind : {Kind{"deleteBackground", "backgrounds", ".mp4"}, Kind{"deleteSoundFont", "soundfonts", ".sf2"}}) {
        const QString folder = appDocumentsFolder(kind.folder);
        // This file sits one level above the asset folder, where "../keep" would lead if the name
        // were used as a path. The link made below points at it as well.
        const QString outside = writeFile(QFileInfo(folder).absolutePath() + "/keep" + kind.ext, "outside");
        QDir().mkpath(folder + "/dir" + kind.ext);
        QFile::link(outside, folder + "/link" + kind.ext);
        struct Case { QString name; bool deleted; QString file; };
        // Both kinds of slash separate the parts of a name, and only the last part is used:
        // "sub/b.mp4" deletes b.mp4 in the folder itself. Names that end in nothing, a dot or two
        // dots, and names of folders, links or absent files, delete nothing.
        const Case cases[] = {
            {"a" + kind.ext, true, "a" + kind.ext},
            {"../keep" + kind.ext, false, ""},  // only the last part counts, and it is not in the folder
            {"sub/b" + kind.ext, true, "b" + kind.ext},
            {"C:\\Users\\x\\c" + kind.ext, true, "c" + kind.ext},
            {"", false, ""}, {".", false, ""}, {"..", false, ""}, {"x/..", false, ""},
            {"dir" + kind.ext, false, ""}, {"link" + kind.ext, false, ""}, {"missing" + kind.ext, false, ""},
        };
        if (kind.folder == "backgrounds") {
            // The only video is chosen as background; once deleted it is forgotten.
            writeFile(folder + "/a" + kind.ext, "inside");
            // The choice must be made before the cases run, because the first of them deletes this
            // very video.
            ASSERT_TRUE(k.c->playbackEngine().pickBackground(folder).has_value());
        }
        for (const Case& c : cases) {
            // Written afresh just before the command, so that a file found missing afterwards was
            // deleted by this case.
            if (!c.file.isEmpty())
                writeFile(folder + "/" + c.file, "inside");
            EXPECT_EQ(k.admin(kind.command, QVariantMap{{"name", c.name}}).toBool(), c.deleted) << c.name.toStdString();
            if (!c.file.isEmpty()) {
                EXPECT_FALSE(QFile::exists(folder + "/" + c.file)) << c.name.toStdString();
            }
        }
        // Checked after all cases: neither the "../keep" name nor the link may have reached the
        // file outside.
        EXPECT_EQ(fileBytes(outside), "outside");
        EXPECT_TRUE(QFileInfo(folder + "/dir" + kind.ext).isDir());
        EXPECT_TRUE(QFileInfo(folder + "/link" + kind.ext).isSymLink());
        // The deleted video is no longer the background (the next broadcast may choose another).
        if (kind.folder == "backgrounds") {
            EXPECT_NE(k.c->playbackEngine().backgroundPath().value_or(QString()), folder + "/a" + kind.ext);
        }
    }
}

TEST(AdminAssets, SoundFontImportChecksTheFileAndDeleteClearsTheChoice)
{
    AdminKiosk k({{"soundFont", "TimGM6mb.sf2"}});
    QTemporaryDir source;
    const QString fake = writeFile(source.filePath("fake.sf2"), "not a soundfont at all");
    auto& files = *k.dialogs.files;
    // The first answer mixes a real font with a fake one, the second offers the same font again,
    // and the third call finds no answer and counts as cancelled.
    files.openFilesAnswers = {{QStringLiteral(MELORUN_TEST_SOUNDFONT), fake}, {QStringLiteral(MELORUN_TEST_SOUNDFONT)}};
    const auto skipped = [](const QString& name, const QString& reason) {
        return QVariantList{QVariantMap{{"name", name}, {"reason", reason}}};
    };
    EXPECT_EQ(k.admin("importSoundFonts").toMap(),
              (QVariantMap{{"added", 1}, {"rejected", 1}, {"skipped", skipped("fake.sf2", "not a valid .sf2 file")}}));
    EXPECT_EQ(files.shown.last().types, (FileTypeGroup{"SoundFont", {"sf2"}}));
    // A name already in the folder counts as rejected and is reported with a reason. Background
    // imports differ here: they answer with a bare count, which leaves such a file out.
    EXPECT_EQ(k.admin("importSoundFonts").toMap(),
              (QVariantMap{{"added", 0},
                           {"rejected", 1},
                           {"skipped", skipped("TimGM6mb.sf2", "a file of that name is already there")}}));
    EXPECT_EQ(k.admin("importSoundFonts").toMap(), (QVariantMap{{"added", 0}, {"rejected", 0}, {"skipped", QVariantList{}}}));
    const QVariantList fonts = k.admin("listSoundFonts").toList();
    ASSERT_EQ(fonts.size(), 1);
    EXPECT_EQ(fonts[0].toMap().value("name").toString(), "TimGM6mb.sf2");
    EXPECT_EQ(fonts[0].toMap().value("size").toLongLong(), QFileInfo(QStringLiteral(MELORUN_TEST_SOUNDFONT)).size());

    k.pushes.clear();
    EXPECT_TRUE(k.admin("deleteSoundFont", QVariantMap{{"name", "TimGM6mb.sf2"}}).toBool());
    // The deleted font was the chosen one, so the choice is cleared on disk and in the pushed
    // state. Otherwise the settings would go on naming a file that is gone.
    EXPECT_EQ(k.stored().value("soundFont").toString(), "");
    EXPECT_EQ(k.pushes.last("admin", "stateUpdate").toMap().value("soundFont").toString(), "");
    EXPECT_TRUE(k.admin("listSoundFonts").toList().isEmpty());
}

// A chosen font whose file cannot be deleted stays chosen: the command failed.
TEST(AdminAssets, AChosenSoundFontThatCannotBeDeletedStaysChosen)
{
    AdminKiosk k({{"soundFont", "Stuck.sf2"}});
    const QString path = writeFile(appDocumentsFolder("soundfonts") + "/Stuck.sf2", "font");
    // An immutable file cannot be deleted even by root, which file permissions would not ensure.
    // Setting the flag needs rights and a file system that supports it; a failure of the tool, or
    // its absence, gives a result other than 0 and skips the test.
    if (QProcess::execute("chattr", {"+i", path}) != 0)
        GTEST_SKIP() << "no immutable files here";
    // The flag has to come off before the file can be removed. The guard does both even when a
    // check ends the test early, so that no undeletable file is left behind.
    const auto unstick = qScopeGuard([&] {
        QProcess::execute("chattr", {"-i", path});
        QFile::remove(path);
    });
    k.pushes.clear();
    EXPECT_TRUE(k.failure("deleteSoundFont", QVariantMap{{"name", "Stuck.sf2"}}).contains("Could not delete Stuck.sf2"));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(k.stored().value("soundFont").toString(), "Stuck.sf2");
    // The recorder was cleared before the command, so an update was pushed although the deletion
    // failed, and it still names the font.
    EXPECT_EQ(k.pushes.last("admin", "stateUpdate").toMap().value("soundFont").toString(), "Stuck.sf2");
}

TEST(AdminAssets, ServerAssetsLandInTheirFoldersAndFailWithTheirCodes)
{
    test::LoopbackHttpServer server;
    server.on("/api/karaoke/backgrounds", test::HttpReply::json(R"({"backgrounds":[{"name":"Sea.mp4","size":3,"url":"u"}]})"));
    server.on("/files/Sea.mp4", test::HttpReply::bytes("mp4", "video/mp4"));
    // The base address ends in "/api", and the command adds the rest of the path that the server
    // was given above.
    AdminKiosk k({{"apiBaseUrl", server.url("/api")}});
    const QVariantList listed = k.admin("listServerBackgrounds").toList();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].toMap().value("name").toString(), "Sea.mp4");
    EXPECT_EQ(k.admin("downloadBackground", QVariantMap{{"name", "Sea.mp4"}, {"url", server.url("/files/Sea.mp4")}}).toString(),
              "Sea.mp4");
    EXPECT_EQ(fileBytes(appDocumentsFolder("backgrounds") + "/Sea.mp4"), "mp4");

    struct Case { QString command; QVariantMap args; QString code; };
    // No replies were set up for these requests, so they fail. Each command must report its own
    // code, which tells the operator screen what went wrong.
    const Case cases[] = {
        {"listServerSoundFonts", {}, "SERVER_FONTS_FAILED"},
        {"downloadSoundFont", {{"name", "a.sf2"}, {"url", server.url("/files/a.sf2")}}, "FONT_DOWNLOAD_FAILED"},
        {"downloadBackground", {{"name", "b.mp4"}, {"url", server.url("/files/b.mp4")}}, "BACKGROUND_DOWNLOAD_FAILED"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(k.failure(c.command, c.args).startsWith(c.code + ": ")) << k.failure(c.command, c.args).toStdString();
    // The same path answered properly before; now it gives an error page, and the message must
    // carry the HTTP status and not the page's text.
    server.on("/api/karaoke/backgrounds", test::HttpReply::html("<p>down</p>", 500));
    EXPECT_EQ(k.failure("listServerBackgrounds"), "SERVER_BACKGROUNDS_FAILED: Request failed: HTTP 500");
}

namespace {
QStringList folderPaths(const QVariant& info)
{
    QStringList paths;
    for (const QVariant& row : info.toList())
        paths << row.toMap().value("path").toString();
    return paths;
}
} // namespace

TEST(AdminLibrary, AddAndRemoveFoldersIgnoringCase)
{
    QTemporaryDir tree;
    const QString songs = tree.filePath("Songs");
    const QString more = tree.filePath("More");
    writeFile(songs + "/305118 - One - A.kar", "x");
    writeFile(songs + "/No Number.kar", "x");
    AdminKiosk k({{"libraryFolders", QVariantList{songs}}});
    ASSERT_EQ(k.c->localSongs().size(), 2);
    auto& files = *k.dialogs.files;

    // Already listed in other letter case: the setting stays, the rescan runs.
    writeFile(songs + "/305119 - Two - B.mp3", "x");
    // The rescan finds the two files from the start and the new one, so 3 are found, 1 is added
    // and 2 are skipped. None is numbered, because the new file brings 305119 in its name.
    files.folderAnswers = {songs.toUpper()};
    // The counts are of the chosen folder alone.
    EXPECT_EQ(k.admin("addLibraryFolder").toMap(),
              (QVariantMap{{"found", 3}, {"added", 1}, {"skipped", 2}, {"failed", 0}, {"numbered", 0}}));
    EXPECT_EQ(k.stored().value("libraryFolders").toList(), QVariantList{songs});
    EXPECT_EQ(files.confirmTexts, QStringList{"Use this folder for songs"});

    writeFile(more + "/Other.mp4", "x");
    files.folderAnswers = {more};
    // The library now holds four songs, but the counts cover only the folder just chosen.
    // Other.mp4 has no number in its name and is given one, hence "numbered" is 1.
    EXPECT_EQ(k.admin("importLocalSongs").toMap(),
              (QVariantMap{{"found", 1}, {"added", 1}, {"skipped", 0}, {"failed", 0}, {"numbered", 1}}));
    EXPECT_EQ(k.stored().value("libraryFolders").toList(), (QVariantList{songs, more}));
    EXPECT_TRUE(isNull(k.admin("addLibraryFolder"))) << "cancelled";
    EXPECT_EQ(folderPaths(k.admin("getLibraryFolders")), (QStringList{songs, more}));

    // The path differs from the stored one in letter case and still matches. The library falls to
    // one song, so the removal also rescans.
    const QVariantList info = k.admin("removeLibraryFolder", QVariantMap{{"path", songs.toUpper()}}).toList();
    EXPECT_EQ(info, (QVariantList{QVariantMap{{"path", more}, {"exists", true}, {"count", 1}}}));
    EXPECT_EQ(k.stored().value("libraryFolders").toList(), QVariantList{more});
    EXPECT_EQ(k.c->localSongs().size(), 1);

    // Removing the last folder leaves the default one.
    EXPECT_EQ(folderPaths(k.admin("removeLibraryFolder", QVariantMap{{"path", more}})),
              QStringList{appDocumentsFolder("songs")});
    // The default folder appears in the answer but is not written to the settings, where the list
    // stays empty.
    EXPECT_EQ(k.stored().value("libraryFolders").toList(), QVariantList());
}

TEST(AdminLibrary, ListDeleteAndRenameSongFiles)
{
    QTemporaryDir tree;
    const QString a = tree.filePath("a");
    const QString b = tree.filePath("b");
    writeFile(a + "/305118_One_-_Alpha.kar", "12345");
    writeFile(a + "/305119 - Two - Beta.kar", "x");
    writeFile(b + "/Three.mp3", "x");
    writeFile(b + "/Four_Song.kar", "x");
    AdminKiosk k({{"libraryFolders", QVariantList{a, b, tree.filePath("missing")}}});
    // The missing folder neither fails the scan nor adds to the count.
    ASSERT_EQ(k.admin("refreshLocalSongs").toLongLong(), 4);

    const QVariantList rows = k.admin("listLocalSongs").toList();
    ASSERT_EQ(rows.size(), 4);
    const QVariantMap first = rows[0].toMap();
    // The file's path is not among the keys; songs are addressed by id, as the delete command
    // below does.
    EXPECT_EQ(first.keys(), (QStringList{"artist", "fileName", "id", "mediaType", "size", "songBookNumber", "title"}));
    EXPECT_EQ(first.value("size").toLongLong(), 5);
    EXPECT_EQ(first.value("mediaType").toString(), "kar");
    EXPECT_EQ(first.value("fileName").toString(), "305118_One_-_Alpha.kar");

    // A file renamed to its clean name keeps its number.
    const auto numberOf = [&](const QString& fileName) {
        // Looks through the current library, so it can be asked again after a rename. An unknown
        // file name gives an empty string.
        for (const LocalSong& song : k.c->localSongs())
            if (song.fileName == fileName)
                return song.number;
        return QString();
    };
    const QString fourNumber = numberOf("Four_Song.kar");
    ASSERT_FALSE(fourNumber.isEmpty());
    // The two names with underscores are cleaned, while "305119 - Two - Beta.kar" and "Three.mp3"
    // already have their clean form.
    EXPECT_EQ(k.admin("fixSongFileNames").toMap(),
              (QVariantMap{{"renamed", 2}, {"unchanged", 2}, {"conflicts", 0}, {"numbered", 0}, {"duplicates", 0}}));
    EXPECT_TRUE(QFile::exists(a + "/305118 - One - Alpha.kar"));
    EXPECT_EQ(numberOf("Four Song.kar"), fourNumber);
    // The number moves to the new path and the old entry goes. Without the move, the next scan
    // would take the renamed file for a new song and give it another number.
    EXPECT_EQ(k.c->localNumbers().value(b + "/Four Song.kar"), fourNumber.toLongLong());
    EXPECT_FALSE(k.c->localNumbers().contains(b + "/Four_Song.kar"));

    qint64 threeId = -1;
    for (const LocalSong& song : k.c->localSongs())
        if (song.fileName == "Three.mp3")
            threeId = song.id;
    ASSERT_NE(threeId, -1);
    const qint64 unknownId = threeId + 1;
    // Two ids are sent and one is deleted: an id that matches no song is passed over and does not
    // fail the command.
    EXPECT_EQ(k.admin("deleteLocalSongs", QVariantMap{{"ids", QVariantList{threeId, unknownId}}}).toLongLong(), 1);
    EXPECT_FALSE(QFile::exists(b + "/Three.mp3"));
    EXPECT_EQ(k.c->localSongs().size(), 3);
    // With no ids given, nothing is deleted and the answer is 0.
    EXPECT_EQ(k.admin("deleteLocalSongs").toLongLong(), 0);
}
