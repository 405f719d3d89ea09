#pragma once

// Checking and opening a downloaded kiosk installer. The installer is a
// Windows program: Windows checks its code signature and opens it through
// "cmd"; elsewhere there is nothing safe to open, so the check fails.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>

namespace melorun {

class UpdateInstaller {
public:
    virtual ~UpdateInstaller() = default;

    // Completes when the file carries a valid code signature of the given
    // publisher; fails with a StateError saying why it does not.
    virtual QCoro::Task<void> verify(QString path, QString publisher) = 0;

    // Opens the verified installer with the program the system associates
    // with it, without waiting for it. Throws StateError when it cannot start.
    virtual void open(QString path) = 0;
};

// This system's implementation (Windows: signature check and "cmd";
// elsewhere: a check that always fails).
std::shared_ptr<UpdateInstaller> platformUpdateInstaller();

// ---- the Windows command lines, as pure functions ----

// A Windows path with backslashes.
QString windowsNativePath(const QString& path);

// "cmd" arguments that open a file with its associated program:
// "/c", "start", "" (the window title) and the path.
QStringList windowsOpenFileArguments(const QString& path);

// The environment variable that hands the installer path to the signature
// check; the path never becomes part of the script text.
inline constexpr const char* kInstallerPathVariable = "MELORUN_INSTALLER_PATH";

// "powershell" arguments of the signature check. It prints two lines: the
// signature status ("Valid" when the signature and its chain are good) and
// the subject of the signing certificate.
QStringList windowsSignatureCheckArguments();

// Reads that output: empty when the signature is valid and the common name
// (CN) of the signer is exactly publisher, else the reason it is not.
QString windowsSignatureProblem(const QByteArray& output, const QString& publisher);

// The common name (CN) of a certificate subject such as
// 'CN="Melorun, Inc.", O=Melorun, C=US'; empty when there is none.
QString certificateCommonName(const QString& subject);

} // namespace melorun
