// The installer check and start: the Windows command lines and the reading
// of the signature check, and the fail-closed check elsewhere.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "platform/update_installer.h"
#include "support/qt_printers.h"
#include "support/async.h"

using namespace melorun;

TEST(UpdateInstaller, CmdOpensTheInstallerByItsWindowsPath)
{
    // The empty argument is the window title: start takes a first quoted argument as the title,
    // and a path with a blank, as in "A B", gets quoted. Slashes become backslashes.
    EXPECT_EQ(windowsOpenFileArguments(QStringLiteral("C:/Users/A B/AppData/Local/Temp/Melorun-update-x1/Melorun-update.msi")),
              (QStringList{QStringLiteral("/c"), QStringLiteral("start"), QString(),
                           QStringLiteral("C:\\Users\\A B\\AppData\\Local\\Temp\\Melorun-update-x1\\Melorun-update.msi")}));
}

TEST(UpdateInstaller, SignatureCheckTakesThePathFromTheEnvironment)
{
    const QStringList args = windowsSignatureCheckArguments();
    // The last two arguments must be the option and its value, since the script is read from the
    // end of the list.
    ASSERT_GE(args.size(), 2);
    EXPECT_TRUE(args.contains(QStringLiteral("-NoProfile")));
    EXPECT_EQ(args.at(args.size() - 2), QStringLiteral("-EncodedCommand"));
    const QByteArray utf16 = QByteArray::fromBase64(args.last().toLatin1());
    // The encoded script is little-endian UTF-16, two bytes a unit. Reading it through a cast
    // relies on a host of the same byte order.
    const QString script = QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16.constData()), utf16.size() / 2);
    // With the path in an environment variable, quotes or blanks in it cannot alter the script,
    // and -LiteralPath keeps brackets from acting as wildcards.
    EXPECT_TRUE(script.contains(QStringLiteral("Get-AuthenticodeSignature -LiteralPath $env:MELORUN_INSTALLER_PATH")))
        << script.toStdString();
    EXPECT_TRUE(script.contains(QStringLiteral("SignerCertificate.Subject")));
}

TEST(UpdateInstaller, ReadsTheSignerFromTheCertificateSubject)
{
    // The name may stand anywhere in the subject. Quotes protect commas, a doubled quote stands
    // for one, the key ignores case, and a semicolon also ends a value. Without a CN the result is
    // empty.
    const struct {
        const char* subject;
        const char* commonName;
    } cases[] = {
        {"CN=Melorun, O=Melorun, L=Manila, C=PH", "Melorun"},
        {"O=Melorun Ltd, CN=Melorun Ltd, C=PH", "Melorun Ltd"},
        {"CN=\"Melorun, Inc.\", O=\"Melorun, Inc.\"", "Melorun, Inc."},
        {"CN=\"Say \"\"hi\"\"\"", "Say \"hi\""},
        {"cn = Lower ; O=x", "Lower"},
        {"O=No Common Name", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(certificateCommonName(QString::fromUtf8(c.subject)), QString::fromUtf8(c.commonName)) << c.subject;
}

TEST(UpdateInstaller, OnlyAValidSignatureOfThePublisherPasses)
{
    const QString publisher = QStringLiteral("Melorun");
    // The first line holds the status, the second the subject; an empty result means no problem.
    EXPECT_EQ(windowsSignatureProblem("Valid\r\nCN=Melorun, O=Melorun, C=PH\r\n", publisher), QString());
    // A right name does not make up for a bad status, the name must match as a whole, and the
    // organisation does not count in its place.
    const QByteArray refused[] = {
        "",
        "NotSigned\r\n",
        "HashMismatch\r\nCN=Melorun\r\n",
        "UnknownError\r\nCN=Melorun\r\n",
        "Valid\r\nCN=Someone Else\r\n",
        "Valid\r\nCN=Melorun Tools\r\n",
        "Valid\r\nO=Melorun\r\n",
        "Valid\r\n",
    };
    for (const QByteArray& output : refused)
        EXPECT_FALSE(windowsSignatureProblem(output, publisher).isEmpty()) << output.constData();
    // Without an expected publisher even a valid signature is refused.
    EXPECT_FALSE(windowsSignatureProblem("Valid\r\nCN=Melorun\r\n", QString()).isEmpty());
}

#if !defined(Q_OS_WIN)
TEST(UpdateInstaller, FailsClosedWhereThereIsNoWindowsSignatureCheck)
{
    const auto installer = platformUpdateInstaller();
    try {
        // The check reports failure by throwing, so simply returning would count as verified.
        test::awaitTask(installer->verify(QStringLiteral("/tmp/Melorun-update.exe"), QStringLiteral("Melorun")));
        ADD_FAILURE() << "verified";
    } catch (const StateError& e) {
        EXPECT_TRUE(e.message.startsWith(QStringLiteral("The installer could not be verified"))) << e.message.toStdString();
    }
    // Opening refuses as well, so skipping the check does not start the installer.
    EXPECT_THROW(installer->open(QStringLiteral("/tmp/Melorun-update.exe")), StateError);
}
#endif
