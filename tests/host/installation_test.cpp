// The installation as a packager or an operator runs it: cmake --install
// into a prefix of their choosing, then the desktop entry that starts the
// kiosk from the menu or a session.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#ifdef __linux__
TEST(Installation, TheDesktopEntryNamesTheProgramOfItsPrefix)
{
    QTemporaryDir folder;
    // A prefix with a blank: the Exec line must still name one program.
    const QString prefix = folder.filePath("Melorun Kiosk");
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(MELORUN_CMAKE_COMMAND, {"--install", MELORUN_BUILD_DIR, "--prefix", prefix});
    ASSERT_TRUE(install.waitForFinished(300000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    QFile entry(prefix + "/share/applications/melorun.desktop");
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << entry.fileName().toStdString();
    const QString text = QString::fromUtf8(entry.readAll());
    const QRegularExpressionMatch exec =
        QRegularExpression(QStringLiteral("^Exec=\"([^\"]*)\"$"), QRegularExpression::MultilineOption).match(text);
    ASSERT_TRUE(exec.hasMatch()) << text.toStdString();
    const QString program = exec.captured(1);
    EXPECT_TRUE(program.startsWith(prefix + "/")) << program.toStdString();
    const QFileInfo installed(program);
    EXPECT_TRUE(installed.isFile()) << program.toStdString();
    EXPECT_TRUE(installed.isExecutable()) << program.toStdString();
    // The data folder lies beside it, as the program expects.
    EXPECT_TRUE(QFileInfo::exists(installed.dir().filePath("data/libapp.so")));
    EXPECT_TRUE(text.contains("\nIcon=melorun\n"));
    EXPECT_TRUE(QFileInfo::exists(prefix + "/share/icons/hicolor/256x256/apps/melorun.png"));
}
#endif
