// scripts/first-run-soundfont: the kiosk started by scripts/run plays its
// built-in SoundFont when that file is there, and nothing is copied; without
// it the kiosk gets the Debian General MIDI SoundFont when its soundfonts
// folder holds none, in the very folder the kiosk itself reads.
#include "base/data_folders.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

const QString kDebianSoundFont = QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2");

// Runs the script for a build whose built-in SoundFont is `builtIn`.
int runScript(const QString& builtIn)
{
    // The environment is read anew on each call, so variables a test has just changed with qputenv
    // reach the script.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MELORUN_BUILTIN_SOUNDFONT"), builtIn);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(MELORUN_SOURCE_DIR "/scripts/first-run-soundfont"));
    // A script that cannot start, overruns 60 seconds or crashes gives -1, so none of these passes
    // for exit code 0.
    if (!process.waitForFinished(60000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Creates missing parent folders and replaces an existing file. It returns void because
// ASSERT_TRUE needs that; a failed open leaves only this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(FirstRunSoundFont, CopiesNothingWhenTheBuiltInSoundFontIsThere)
{
    const QString home = melorun::test::Sandbox::instance()->home();
    const QString builtIn = home + "/built-in/TimGM6mb.sf2";
    writeFile(builtIn, "RIFF");
    const QString folder = melorun::appDocumentsFolder(QStringLiteral("soundfonts"));
    // With the folder gone beforehand, its absence afterwards shows that the script did not even
    // create it.
    QDir(folder).removeRecursively();
    ASSERT_EQ(runScript(builtIn), 0);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(FirstRunSoundFont, WithoutTheBuiltInCopiesTheDebianSoundFontIntoTheFolderTheKioskReads)
{
    const QString noBuiltIn = QStringLiteral("/nonexistent/TimGM6mb.sf2");
    if (!QFile::exists(kDebianSoundFont))
        GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    const QString home = melorun::test::Sandbox::instance()->home();
    const QByteArray sandboxDocuments = qgetenv("XDG_DOCUMENTS_DIR");

    struct Case {
        const char* name;
        std::function<void()> setUp;
    };
    // The cases share one environment and build on each other, so their order matters: the second
    // drops the variable set by the first, the third removes the file written by the second, and
    // the fourth adds USERPROFILE to what the third leaves.
    const std::vector<Case> cases{
        {"XDG_DOCUMENTS_DIR", [&] { qputenv("XDG_DOCUMENTS_DIR", (home + "/Stuff").toUtf8()); }},
        {"user-dirs.dirs",
         [&] {
             qunsetenv("XDG_DOCUMENTS_DIR");
             writeFile(home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
         }},
        {"home Documents",
         [&] {
             qunsetenv("XDG_DOCUMENTS_DIR");
             QFile::remove(home + "/.config/user-dirs.dirs");
         }},
        {"USERPROFILE", [&] { qputenv("USERPROFILE", (home + "/profile").toUtf8()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        // Asked after setUp, so the path follows the same environment the script inherits.
        const QString folder = melorun::appDocumentsFolder(QStringLiteral("soundfonts"));
        ASSERT_FALSE(QFile::exists(folder + "/TimGM6mb.sf2"));
        ASSERT_EQ(runScript(noBuiltIn), 0);
        EXPECT_TRUE(QFile::exists(folder + "/TimGM6mb.sf2"));
        EXPECT_EQ(QFileInfo(folder + "/TimGM6mb.sf2").size(), QFileInfo(kDebianSoundFont).size());
        // Hidden files are listed too, so a leftover dot file would also fail this.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"TimGM6mb.sf2"});
        // Later runs find a SoundFont and copy nothing.
        QFile::remove(folder + "/TimGM6mb.sf2");
        // The other name and upper-case ending check that the script recognises a SoundFont that
        // is not its own copy.
        writeFile(folder + "/Mine.SF2", "RIFF");
        ASSERT_EQ(runScript(noBuiltIn), 0);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Mine.SF2"});
    }
    // The variables outlive this test within the process, so they are put back for the tests that
    // follow.
    qunsetenv("USERPROFILE");
    qputenv("XDG_DOCUMENTS_DIR", sandboxDocuments);
}
