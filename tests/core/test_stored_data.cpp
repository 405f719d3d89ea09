// The kiosk's data files against damage from outside and failed writes: a
// damaged file is kept aside byte for byte, its backup brings the values
// back, the operator is told, and nothing is written over the damaged copy.
#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/data_file.h"
#include "base/data_folders.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/log.h"
#include "core/kiosk_controller.h"
#include "core/remote_pairing.h"
#include "core/remote_server.h"
#include "core/settings.h"
#include "songs/song_numbers.h"
#include "support/async.h"
#include "support/controller_probe.h"
#include "support/loopback_phone.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>

using namespace melorun;
using test::awaitTask;

namespace {

// Holds the log lines written during its lifetime. The sink points at this object, so it must be
// removed before the object ends.
struct LogCapture {
    QStringList lines;
    LogCapture() { setLogSink([this](const QString& l) { lines << l; }); }
    ~LogCapture() { setLogSink({}); }
    QString all() const { return lines.join(" | "); }
};

QString dataPath(const QString& name) { return appDataFolder() + "/" + name; }

// Empties the data folder, hidden files and subfolders included, so that files from one round are
// not read by the next. The documents folders are not touched.
void clearDataFolder()
{
    QDir dir(appDataFolder());
    for (const QString& name : dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        QFileInfo info(dir.filePath(name));
        if (info.isDir())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
}

// Names, without the folder, of the copies set aside for a data file.
QStringList keptAside(const QString& name) { return QDir(appDataFolder()).entryList({name + ".damaged-*"}); }

// Writes straight to the path, without the temporary file and the backup of the kiosk's own
// writer, so a test can place damaged content. A failed assertion leaves only this function; the
// calling test goes on with the failure recorded.
void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Returns after the start-up scan has ended, so that no scan is still running while a test changes
// files or compares results.
std::unique_ptr<KioskController> startController()
{
    ControllerOptions o;
    o.mediaOutput = false;
    auto c = std::make_unique<KioskController>(o);
    EXPECT_TRUE(ControllerProbe::waitForStartupScan(*c));
    return c;
}

// Runs an admin command and returns "CODE: message" if it fails with a CommandError, or an empty
// text if it succeeds. Exceptions of other types pass through to the test.
QString failure(KioskController& c, const QString& name, const QVariantMap& args = {})
{
    try {
        awaitTask(c.adminChannel()->invoke(name, args));
    } catch (const CommandError& e) {
        return e.code + ": " + e.message;
    }
    return "";
}

// One data file: good content, the values a controller started over it must
// show, the defaults it shows without them, and a later write of it.
struct StoredFile {
    QString name;
    QByteArray good;
    // Valid JSON whose outermost value is not the object the file needs.
    QByteArray wrongKind;
    QByteArray wrongMember; // valid JSON with a member the kiosk relies on of another kind; empty: none checked
    // Run after a start with the good backup beside the damaged file.
    std::function<void(KioskController&)> expectGood;
    // Run after a start with no backup to fall back on.
    std::function<void(KioskController&)> expectDefaults;
    // Makes the kiosk write the file again after the recovery, to show that the copy set aside is
    // left alone.
    std::function<void(KioskController&)> laterWrite;
};

// The history is handed back as text and compared byte for byte, so spacing and member order count
// here.
const QByteArray kHistory =
    R"({"groups":{"karaoke":[{"id":1,"label":"Full list","date":"2026-03-01T10:00:00.000","first":1,"last":4,"keys":["216259","200421"]}],"mp3":[]},"style":{"showIcon":true}})";

// One row for each data file. To cover a further file, add a row with content that differs from
// the defaults; otherwise a restored backup could not be told from a fresh start.
QList<StoredFile> storedFiles()
{
    return {
        {"settings.json", R"({"adminPassword":"4321","incomePulseTotal":12345,"myOwnKey":"kept"})", "[1,2]",
         R"({"adminPassword":24681357,"incomePulseTotal":12345,"myOwnKey":"kept"})",
         [](KioskController& c) {
             // The wrongMember content holds this passcode as a number. That makes the whole file
             // count as damaged, although its other members could be read.
             EXPECT_EQ(c.getString("adminPassword"), "4321");
             EXPECT_EQ(c.getInt("incomePulseTotal"), 12345);
             EXPECT_EQ(c.getString("myOwnKey"), "kept");
         },
         [](KioskController& c) {
             EXPECT_EQ(c.getString("adminPassword"), builtInPasscode());
             EXPECT_EQ(c.getInt("incomePulseTotal"), 0);
         },
         [](KioskController& c) { c.commitSettings(c.settings()); }},
        // Songs gone from the library: the numbers they held are kept for them.
        {"local_numbers.json",
         R"({"#format":2,"/songs/b.kar":216259,"#gone /songs/b.kar":20260101,"/songs/a.kar":200421,)"
         R"("#gone /songs/a.kar":20260101,"/songs/c.kar":208340,"#gone /songs/c.kar":20260101})",
         R"(["/songs/b.kar",216259])", R"({"#format":2,"/songs/b.kar":216259,"/songs/a.kar":"200421"})",
         [](KioskController& c) {
             // The members that begin with # are not songs and must not turn up among the numbers.
             const QHash<QString, qint64> expected{{"/songs/b.kar", 216259}, {"/songs/a.kar", 200421}, {"/songs/c.kar", 208340}};
             EXPECT_EQ(c.localNumbers(), expected);
         },
         [](KioskController& c) { EXPECT_TRUE(c.localNumbers().isEmpty()); },
         [](KioskController&) {
             // Goes through the data file's own writer, with a plain object that has no #format
             // member.
             KioskController::localNumbersDataFile().write(R"({"/songs/new.kar":900000})");
         }},
        {"remote.json",
         R"({"code":"654321","tokens":{"zz-phone":"0123456789abcdef0123456789abcdef","aa-phone":"fedcba9876543210fedcba9876543210"},"names":{"zz-phone":"Phone Z","aa-phone":"Phone A"}})",
         R"(["654321"])", R"({"code":"654321","tokens":["0123456789abcdef0123456789abcdef"],"names":{}})",
         [](KioskController& c) {
             EXPECT_EQ(c.remotePairings().code(), "654321");
             // Pairing order, not the ids' sort order.
             EXPECT_EQ(c.remotePairings().deviceNames(), (QStringList{"Phone Z", "Phone A"}));
             EXPECT_EQ(c.remotePairings().tokenFor("aa-phone"), QString("fedcba9876543210fedcba9876543210"));
         },
         [](KioskController& c) {
             // Without a backup a new six-character code is made and no phone stays paired.
             EXPECT_NE(c.remotePairings().code(), "654321");
             EXPECT_EQ(c.remotePairings().code().size(), 6);
             EXPECT_TRUE(c.remotePairings().deviceNames().isEmpty());
         },
         [](KioskController& c) { c.remotePairings().issueToken("new-phone", "New"); }},
        {"songbook_history.json", kHistory, "\"just text\"", "",
         [](KioskController& c) {
             EXPECT_EQ(awaitTask(c.adminChannel()->invoke("getSongbookHistory", QVariantMap())).toString().toUtf8(), kHistory);
         },
         [](KioskController& c) {
             // Never taken for an empty history: asked again, still unreadable.
             for (int i = 0; i < 2; ++i)
                 EXPECT_EQ(failure(c, "getSongbookHistory"), "HISTORY_UNREADABLE: The print history could not be read.");
         },
         [](KioskController& c) {
             // Storing a new history works even though the old one could not be read, and ends the
             // unreadable state.
             EXPECT_EQ(failure(c, "setSongbookHistory", {{"json", R"({"groups":{}})"}}), "");
             EXPECT_EQ(awaitTask(c.adminChannel()->invoke("getSongbookHistory", QVariantMap())).toString(),
                       R"({"groups":{}})");
         }},
    };
}

// One way to spoil a file. The damaged bytes are made from the row's good content or from its
// prepared wrong content, or do not depend on the row.
struct Damage {
    const char* kind;
    std::function<QByteArray(const StoredFile&)> make;
    bool ofAMember = false; // only for files whose members are checked
};

// The fixed seed gives the same bytes on each run, so a failure can be repeated.
QByteArray randomBytes()
{
    QRandomGenerator generator(25);
    QByteArray bytes(300, '\0');
    for (char& b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

// An empty file counts as damage too, and not as a missing file. The NUL byte goes in after the
// first 12 bytes with the rest of the text kept, so a reader that stops at NUL would lose the
// tail.
const Damage kDamages[] = {
    {"truncated", [](const StoredFile& f) { return f.good.left(f.good.size() / 2); }},
    {"empty", [](const StoredFile&) { return QByteArray(); }},
    {"wrong JSON kind", [](const StoredFile& f) { return f.wrongKind; }},
    {"a member of the wrong kind", [](const StoredFile& f) { return f.wrongMember; }, true},
    {"random bytes", [](const StoredFile&) { return randomBytes(); }},
    {"embedded NUL", [](const StoredFile& f) { return f.good.left(12) + QByteArray(1, '\0') + f.good.mid(12); }},
};

} // namespace

// Runs each file against each damage, with and without a backup. Four files and six damages make
// 24 pairs; the history has no member check, which leaves 23 pairs and 46 starts.
TEST(StoredData, EveryDataFileSurvivesEveryKindOfDamage)
{
    for (const StoredFile& file : storedFiles()) {
        for (const Damage& damage : kDamages) {
            if (damage.ofAMember && file.wrongMember.isEmpty())
                continue;
            for (const bool withBackup : {true, false}) {
                SCOPED_TRACE((file.name + " / " + damage.kind + (withBackup ? " / with backup" : " / no backup")).toStdString());
                clearDataFolder();
                const QByteArray damaged = damage.make(file);
                // The damage and the backup have to be in place before the controller starts,
                // because recovery happens while it loads.
                writeRaw(dataPath(file.name), damaged);
                if (withBackup)
                    writeRaw(dataPath(file.name + ".bak"), file.good);

                // Created before the controller, since the line it looks for is logged during
                // start-up.
                LogCapture log;
                auto c = startController();

                const QStringList kept = keptAside(file.name);
                // Stops the test if there is no copy, because the checks that follow use the first
                // name in the list.
                ASSERT_EQ(kept.size(), 1) << keptAside(file.name).join(",").toStdString();
                EXPECT_EQ(readWholeFile(dataPath(kept[0])), damaged);
                // One log line names the damaged file and where it is kept.
                EXPECT_TRUE(log.all().contains(file.name + " could not be read") && log.all().contains(kept[0]))
                    << log.all().toStdString();

                const QString action = withBackup ? "restored from the backup"
                                                  : "started from defaults; the damaged file is kept as " + kept[0];
                // Comparing the whole list also shows that no other data file is reported,
                // although the others are missing from the folder.
                EXPECT_EQ(c->dataProblems(), (QList<DataProblem>{{file.name, action}}));
                const QVariantList reported = c->adminStateMap().value("dataProblems").toList();
                ASSERT_EQ(reported.size(), 1);
                // The admin screen gets the same problem as a map with file and action.
                EXPECT_EQ(reported[0].toMap(), (QVariantMap{{"file", file.name}, {"action", action}}));

                if (withBackup) {
                    file.expectGood(*c);
                    // The backup's content is also written back under the file's own name, so the
                    // next start does not depend on the backup.
                    EXPECT_EQ(readWholeFile(dataPath(file.name)), file.good); // put back in place
                } else {
                    file.expectDefaults(*c);
                }
                file.laterWrite(*c);
                // The later write must neither add a second copy nor change the first.
                EXPECT_EQ(keptAside(file.name), kept);
                EXPECT_EQ(readWholeFile(dataPath(kept[0])), damaged);
                // Only a file that read as good becomes the backup.
                if (QFile::exists(dataPath(file.name + ".bak"))) {
                    EXPECT_NE(readWholeFile(dataPath(file.name + ".bak")), damaged);
                }
            }
        }
    }
}

// Follows one file through a series of writes. Each new content moves the previous good one to the
// backup, so the backup is one step behind: after 1, 2 and 3 it holds 2.
TEST(StoredData, EveryWriteKeepsThePreviousGoodFileAsThePrivateBackup)
{
    clearDataFolder();
    const QString path = dataPath("settings.json");
    // The check passed in decides what counts as readable. It is applied to content about to be
    // written as well as to content on disk.
    const DataFile file(path, requireJsonObject, "settings load");
    file.write(R"({"v":1})");
    // The first write has no earlier file to back up.
    EXPECT_FALSE(QFile::exists(file.backupPath()));
    file.write(R"({"v":2})");
    file.write(R"({"v":3})");
    EXPECT_EQ(readWholeFile(path), R"({"v":3})");
    EXPECT_EQ(readWholeFile(file.backupPath()), R"({"v":2})");
    // The same content again leaves the older backup in place.
    file.write(R"({"v":3})");
    EXPECT_EQ(readWholeFile(file.backupPath()), R"({"v":2})");
    const auto privateMode = QFileDevice::ReadUser | QFileDevice::WriteUser; // as the owner sees it
    // The mask drops the separate owner bits and keeps those for user, group and others. Equality
    // therefore means that group and others have no access at all.
    EXPECT_EQ(QFile::permissions(path) & 0x0FFF, privateMode);
    EXPECT_EQ(QFile::permissions(file.backupPath()) & 0x0FFF, privateMode);
    // A finished write leaves no temporary file behind.
    EXPECT_FALSE(QFile::exists(temporaryFileFor(path)));

    // Content that would not read back is refused: the file and its backup stay.
    EXPECT_THROW(file.write("[3]"), StateError);
    EXPECT_EQ(readWholeFile(path), R"({"v":3})");
    EXPECT_EQ(readWholeFile(file.backupPath()), R"({"v":2})");

    // Damaged while the kiosk ran: set aside, never backed up over the good backup, never written over.
    writeRaw(path, "{\"v\":4");
    file.write(R"({"v":5})");
    EXPECT_EQ(readWholeFile(path), R"({"v":5})");
    // Content 3 was lost when the damaged bytes went over it, so 2 is still the latest good
    // content there is.
    EXPECT_EQ(readWholeFile(file.backupPath()), R"({"v":2})");
    ASSERT_EQ(keptAside("settings.json").size(), 1);
    EXPECT_EQ(readWholeFile(dataPath(keptAside("settings.json")[0])), "{\"v\":4");
}

// Start-up clears leftovers by name alone. The two lists mark the border of that rule, so a change
// to the name patterns has to keep both sides.
TEST(StoredData, AtStartOnlyWhatTheKiosksOwnWritersLeftIsRemoved)
{
    clearDataFolder();
    const QString songs = appDocumentsFolder("songs");
    const QString backgrounds = appDocumentsFolder("backgrounds");
    const QString fonts = appDocumentsFolder("soundfonts");
    // What a killed write or download leaves: exactly these names.
    const QStringList stale{dataPath("settings.json.tmp"), dataPath("settings.json.bak.tmp"), dataPath("remote.json.tmp"),
                            dataPath("local_numbers.json.tmp"), dataPath("songbook_history.json.bak.tmp"),
                            songs + "/.melorun-download-ab12cd34.part", backgrounds + "/.melorun-download-00000000.part",
                            fonts + "/.melorun-download-zz9zz9zz.part", songs + "/" + newDownloadPartName()};
    // The operator's own copies and notes, however much they look like ours.
    const QStringList kept{dataPath("settings.json.Backup"), dataPath("settings.json.old123"),
                           dataPath("remote.json.copy01"), dataPath("songbook_history.json.SAVED1"),
                           dataPath("settings.json.bak.Copy01"), dataPath("settings.json.a1B2c3"),
                           dataPath("settings.json.backup"), dataPath("notes.tmp"), dataPath("other.json.tmp"),
                           dataPath("settings.json.bak"), dataPath("settings.json.damaged-20260101-120000"),
                           songs + "/notes.part", songs + "/.part", backgrounds + "/readme.txt.part",
                           // A browser's partial downloads in a library folder.
                           songs + "/Zulu - Singer.kar.part", backgrounds + "/Sunset.MP4.part", fonts + "/Piano.sf2.part",
                           songs + "/.melorun-download-ABCD1234.part", songs + "/.melorun-download-ab12.part"};
    // All files get the same content, so only the name can decide which are removed.
    for (const QString& path : stale + kept)
        writeRaw(path, R"({"adminPassword":"9999"})");
    auto c = startController();
    for (const QString& path : stale)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    for (const QString& path : kept)
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    // Some of these lie in the documents folders, which clearDataFolder does not reach, and would
    // stay there for later tests.
    for (const QString& path : kept)
        QFile::remove(path);
}

namespace {
// The one problem listed for a file, or none.
std::optional<DataProblem> problemOf(const KioskController& c, const QString& file)
{
    std::optional<DataProblem> found;
    for (const DataProblem& p : c.dataProblems()) {
        EXPECT_FALSE(found && p.file == file) << "listed twice: " << file.toStdString();
        if (p.file == file)
            found = p;
    }
    return found;
}

// Reads from disk, not from the controller's memory, to show what a restart would find.
QVariantMap storedMap(const QString& name) { return parseJson(readWholeFile(dataPath(name))).toMap(); }

// A file that cannot be parsed gives an empty table, the same as one without numbers.
QHash<QString, qint64> storedNumbers()
{
    const auto record = parseSongNumbersJson(readWholeFile(dataPath("local_numbers.json")));
    return record ? record->numbers : QHash<QString, qint64>();
}
} // namespace

// Writes the kiosk makes on its own have nobody waiting for an answer. A failure is therefore
// listed for the operator, and the data stays in memory or the request is refused, until a later
// write succeeds.
TEST(StoredData, KioskWritesThatFailAreListedKeptAndWrittenAtTheNextChance)
{
    clearDataFolder();
    QTemporaryDir songs;
    writeRaw(songs.filePath("Zulu - Singer.kar"), "MThd");
    // One pulse for a coin keeps the sums simple, the remote server is needed for pairing, and the
    // library points at a temporary folder with one song.
    const QVariantMap settings{{"coinOperated", true}, {"rateCoinPulse", 1}, {"remoteEnabled", true},
                               {"libraryFolders", QVariantList{songs.path()}}};
    writeRaw(dataPath("settings.json"), compactJson(settings));
    auto c = startController();
    c->applyCoinCount(10); // the baseline

    struct KioskWrite {
        QString file;
        // The words with which the listed problem has to begin.
        QString what;
        std::function<void()> writeDuringTheFault; // runs twice
        std::function<void()> expectAfterTheFault; // after one more write
    };
    // Counts on across calls, so each attempt pairs as a new phone.
    int phones = 0;
    const auto pairPhone = [&] {
        test::LoopbackPhone phone(c->remoteServer()->port());
        const QString id = QString("phone-%1").arg(++phones);
        return phone.authByCode(c->remotePairings().code(), id);
    };
    const QList<KioskWrite> writes{
        {"settings.json", "Income",
         [&] {
             c->applyCoinCount(c->lastCoinCount() + 3);
             // The sum grew in memory only; the file still has no such member.
             EXPECT_FALSE(storedMap("settings.json").contains("incomePulseTotal"));
         },
         [&] {
             c->applyCoinCount(c->lastCoinCount() + 3);
             // The count starts at 10, which is not income. Two failed writes bring it to 13 and
             // 16, the last one to 19, so 3 + 3 + 3 = 9 pulses are stored and none is lost.
             EXPECT_EQ(c->getInt("incomePulseTotal"), 9); // what memory held, and the new pulses
             EXPECT_EQ(storedMap("settings.json").value("incomePulseTotal").toLongLong(), 9);
         }},
        {"remote.json", "The pairing",
         [&] {
             // Never "ok" with a token the kiosk would forget at its next start.
             const QJsonObject answer = pairPhone();
             EXPECT_EQ(answer.value("t").toString(), "denied");
             EXPECT_EQ(answer.value("why").toString(), "unavailable");
             EXPECT_TRUE(c->remotePairings().deviceNames().isEmpty());
         },
         [&] {
             EXPECT_EQ(pairPhone().value("t").toString(), "ok");
             // The first two phones were refused during the fault and must not appear later, so
             // only the third is stored.
             EXPECT_EQ(storedMap("remote.json").value("tokens").toMap().keys(), QStringList{"phone-3"});
         }},
        {"local_numbers.json", "Song numbers",
         [&] {
             // The name is taken from the count of numbers, so the two runs add two different
             // songs.
             writeRaw(songs.filePath(QString("Song %1 - Singer.kar").arg(c->localNumbers().size())), "MThd");
             awaitTask(c->refreshLocalSongs());
             EXPECT_LT(storedNumbers().size(), c->localNumbers().size());
         },
         [&] {
             awaitTask(c->refreshLocalSongs()); // a scan that numbers nothing new
             // One song from the start and two added during the fault make three. The scan finds
             // nothing new, yet it has to write the numbers that could not be stored before.
             const QHash<QString, qint64> stored = storedNumbers();
             EXPECT_EQ(stored, c->localNumbers());
             EXPECT_EQ(stored.size(), 3);
         }},
    };
    for (const KioskWrite& w : writes) {
        SCOPED_TRACE(w.file.toStdString());
        // A folder where the writer's temporary file must go makes every write fail, also for root.
        ASSERT_TRUE(QDir().mkpath(temporaryFileFor(dataPath(w.file))));
        // A new capture for each file keeps messages from the earlier ones out of the check.
        LogCapture log;
        w.writeDuringTheFault();
        // The second failure shows that a repeated problem is not listed twice.
        w.writeDuringTheFault();
        EXPECT_TRUE(log.all().contains(" save failed: ")) << log.all().toStdString();
        const std::optional<DataProblem> problem = problemOf(*c, w.file);
        ASSERT_TRUE(problem);
        EXPECT_TRUE(problem->action.startsWith(w.what + " could not be saved: ")) << problem->action.toStdString();
        // The message names the path that could not be written, which tells the operator where to
        // look.
        EXPECT_TRUE(problem->action.contains(temporaryFileFor(dataPath(w.file)))) << problem->action.toStdString();

        // Ends the fault; the next write must succeed without a restart.
        ASSERT_TRUE(QDir(temporaryFileFor(dataPath(w.file))).removeRecursively());
        w.expectAfterTheFault();
    }
    // Each listed once, however often it was met, until the operator dismisses them.
    EXPECT_EQ(c->dataProblems().size(), writes.size());
}

// Commands given by the operator do have someone waiting, so a failed save is returned as an error
// and the values in memory stay as they were.
TEST(StoredData, OperatorChangesThatCannotBeStoredFailAndChangeNothing)
{
    clearDataFolder();
    auto c = startController();
    const QString code = c->remotePairings().code();
    // Paired before the fault is set up, so that there is a phone which a half-done revoke could
    // lose.
    c->remotePairings().issueToken("phone-1", "Phone 1");
    const QByteArray pairings = readWholeFile(dataPath("remote.json"));
    ASSERT_TRUE(QDir().mkpath(temporaryFileFor(dataPath("remote.json"))));
    for (const char* command : {"remoteNewCode", "remoteRevokeAll"}) {
        EXPECT_TRUE(failure(*c, command).startsWith("SAVE_FAILED: The pairing could not be saved: ")) << command;
        EXPECT_EQ(c->remotePairings().code(), code);
        EXPECT_EQ(c->remotePairings().deviceNames(), QStringList{"Phone 1"});
    }
    // The file is compared as a whole, because a failed command must not leave a partly changed
    // one.
    EXPECT_EQ(readWholeFile(dataPath("remote.json")), pairings);

    ASSERT_TRUE(QDir().mkpath(temporaryFileFor(dataPath("settings.json"))));
    for (const auto& [command, args] : QList<QPair<QString, QVariantMap>>{
             {"saveSettings", {{"adminPassword", "8765"}}}, {"resetIncome", {}}, {"setVolume", {{"percent", 30}}}}) {
        EXPECT_TRUE(failure(*c, command, args).startsWith("SAVE_FAILED: Settings could not be saved: "))
            << command.toStdString();
    }
    // The failed commands asked for 8765 and a volume of 30. Neither may stay in memory, or the
    // kiosk would run with values that vanish at its next start.
    EXPECT_EQ(c->getString("adminPassword"), builtInPasscode());
    EXPECT_EQ(c->getInt("mediaVolume"), 100);
}

// Restoring a backup must not bring back a token, code or passcode that the operator has
// withdrawn. Such a change therefore has to reach the backup too, unlike an ordinary write, which
// leaves the previous content there.
TEST(StoredData, AccessTakenAwayDoesNotComeBackFromTheBackup)
{
    struct Case {
        QString command;
        QVariantMap args;
        QString damagedFile;
    };
    const Case cases[] = {
        {"remoteRevokeAll", {}, "remote.json"},
        {"remoteNewCode", {}, "remote.json"},
        {"saveSettings", {{"adminPassword", "8765"}}, "settings.json"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.command.toStdString());
        clearDataFolder();
        writeRaw(dataPath("settings.json"), R"({"remoteEnabled":true,"adminPassword":"4321"})");
        QString token;
        QString code;
        {
            auto c = startController();
            code = c->remotePairings().code();
            test::LoopbackPhone phone(c->remoteServer()->port());
            // The token is obtained through a real connection, as the phone itself would get it.
            token = phone.authByCode(code, "phone-1").value("token").toString();
            ASSERT_FALSE(token.isEmpty());
            // Later writes: the old access is now in the backups too.
            c->remotePairings().issueToken("phone-2", "Phone 2");
            // Assertions rather than expectations: if the old access is not in the backups at this
            // point, the rest of the test would prove nothing.
            ASSERT_EQ(failure(*c, "saveSettings", {{"coinOperated", true}}), "");
            ASSERT_TRUE(readWholeFile(dataPath("remote.json.bak")).contains(token.toUtf8()));
            ASSERT_TRUE(readWholeFile(dataPath("settings.json.bak")).contains(R"("adminPassword":"4321")"));

            ASSERT_EQ(failure(*c, row.command, row.args), "");
        }
        // The first controller is gone by now, so it cannot write over the damage. The next start
        // has to take the backup.
        writeRaw(dataPath(row.damagedFile), "{\"code\":");
        auto c = startController();
        ASSERT_EQ(c->dataProblems(), (QList<DataProblem>{{row.damagedFile, "restored from the backup"}}));

        test::LoopbackPhone phone(c->remoteServer()->port());
        // The phone comes back with its old token after the restart and the restore.
        const QJsonObject answer = phone.authByToken(token, "phone-1");
        if (row.damagedFile == "remote.json") {
            EXPECT_EQ(answer.value("t").toString(), "denied");
            EXPECT_EQ(answer.value("why").toString(), "unpaired");
            // Both commands cut off paired phones, but only remoteNewCode changes the code; after
            // remoteRevokeAll the same code can be used to pair again.
            EXPECT_EQ(c->remotePairings().code() == code, row.command == "remoteRevokeAll");
        } else {
            EXPECT_EQ(c->getString("adminPassword"), "8765");
        }
    }
}

// The history is read on each request, so the same fault could be met several times in one run.
TEST(StoredData, AProblemMetAgainIsListedOnce)
{
    // Two things in the file's place that are no ordinary file: a folder, and a link to a device
    // that delivers zero bytes without end. A reader that waits for the end of the file would not
    // return from the second.
    const std::function<bool(const QString&)> damages[] = {
        [](const QString& path) { return QDir().mkpath(path); },
        [](const QString& path) { return QFile::link("/dev/zero", path); },
    };
    for (const auto& damage : damages) {
        clearDataFolder();
        writeRaw(dataPath("songbook_history.json.bak"), kHistory);
        ASSERT_TRUE(damage(dataPath("songbook_history.json")));
        auto c = startController();
        // Each request still gets the backup's content.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(awaitTask(c->adminChannel()->invoke("getSongbookHistory", QVariantMap())).toString().toUtf8(), kHistory);
        EXPECT_EQ(c->dataProblems(), (QList<DataProblem>{{"songbook_history.json", "restored from the backup"}}));
    }
    clearDataFolder();
}

// The ids m, z, a are in neither rising nor falling order, so a store that sorts them in either
// direction would fail.
TEST(StoredData, PairedPhonesKeepTheirPairingOrderAcrossARestart)
{
    clearDataFolder();
    const QString file = dataPath("remote.json");
    {
        // The inner block ends the first store, so the second one can know the phones only from
        // the file.
        RemotePairingStore store(file);
        store.load();
        for (const QString id : {"m-phone", "z-phone", "a-phone"})
            store.issueToken(id, "Phone " + id.left(1).toUpper());
    }
    RemotePairingStore again(file);
    again.load();
    EXPECT_EQ(again.deviceNames(), (QStringList{"Phone M", "Phone Z", "Phone A"}));
    // A file written by the store itself must load without being reported as damaged.
    EXPECT_FALSE(again.loadProblem().has_value());
}

// Gives the names of one object's members in the order of the text, which a sorted map would lose.
// The path leads to that object; an empty path means the outermost one.
TEST(StoredData, JsonMemberNamesFollowTheText)
{
    struct Case {
        QByteArray text;
        QStringList path;
        QStringList names;
    };
    const Case cases[] = {
        {R"({"b":1,"a":{"y":[{"q":1}],"x":"}"},"c":null})", {}, {"b", "a", "c"}},
        {R"( { "b" : 1 , "a" : { "y" : [ { "q" : 1 } ] , "x" : "}" } } )", {"a"}, {"y", "x"}},
        {R"({"t":{"z\"q":1,"\u00e9":2,"z\"q":3}})", {"t"}, {"z\"q", "é"}},
        {R"({"t":[1,2]})", {"t"}, {}},
        {R"({"t":{"a":1})", {"t"}, {}}, // not valid JSON
    };
    for (const Case& c : cases)
        EXPECT_EQ(jsonMemberNames(c.text, c.path), c.names) << c.text.constData();
}
