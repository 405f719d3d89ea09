/*
 * Prepares the Windows commands that check an installer's signature and open it, and judges the
 * output of the check. The script prints the signature status on one line and the signer's subject
 * on the next; windowsSignatureProblem() reads them in that order, takes the common name from the
 * subject and compares it with the expected publisher. An empty result means no problem was found,
 * and any other text is the reason for refusal. On systems other than Windows, the installer
 * object refuses both to verify and to open.
 */
#include "platform/update_installer.h"

#include <QtGlobal>

#include "base/errors.h"

namespace melorun {

QString windowsNativePath(const QString& path)
{
    QString native = path;
    return native.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QStringList windowsOpenFileArguments(const QString& path)
{
    // "start" takes a first quoted argument as the window title. The argument before the path
    // fills that place, so a quoted path is not mistaken for the title.
    return {QStringLiteral("/c"), QStringLiteral("start"), QString(), windowsNativePath(path)};
}

QStringList windowsSignatureCheckArguments()
{
    // The path is read from an environment variable and never becomes part of the script text, so
    // quotes or "$" in it have no effect. "Stop" turns errors into an early end, before a status
    // is printed.
    const QString script = QStringLiteral(
        "$ErrorActionPreference = 'Stop'\n"
        "$s = Get-AuthenticodeSignature -LiteralPath $env:%1\n"
        "[Console]::Out.WriteLine([string]$s.Status)\n"
        "if ($s.SignerCertificate) { [Console]::Out.WriteLine($s.SignerCertificate.Subject) }\n")
                               .arg(QLatin1String(kInstallerPathVariable));
    // -EncodedCommand takes the script as base64 of UTF-16LE, which no
    // command-line quoting can alter.
    QByteArray utf16;
    // Low byte first: "A" (0x0041) becomes the bytes 41 00. A character outside the basic plane is
    // two QChars and goes out as two units.
    for (QChar c : script) {
        utf16.append(char(c.unicode() & 0xff));
        utf16.append(char(c.unicode() >> 8));
    }
    return {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-ExecutionPolicy"),
            QStringLiteral("Bypass"), QStringLiteral("-EncodedCommand"), QString::fromLatin1(utf16.toBase64())};
}

// Walks the subject name by name and returns the value of the first CN, or an empty string when
// there is none. From O=Shop, CN="A ""B"", C" it passes over O, then reads A "B", C: the doubled
// quotes become single ones and the comma inside the quotes does not end the value.
QString certificateCommonName(const QString& subject)
{
    // Relative names separated by "," or ";"; a value may be quoted, with ""
    // standing for one quote inside.
    qsizetype i = 0;
    const qsizetype n = subject.size();
    while (i < n) {
        while (i < n && subject[i].isSpace())
            ++i;
        const qsizetype eq = subject.indexOf(QLatin1Char('='), i);
        // Without a further "=" no complete name is left, so the search ends.
        if (eq < 0)
            return QString();
        const QString key = subject.mid(i, eq - i).trimmed();
        i = eq + 1;
        while (i < n && subject[i].isSpace())
            ++i;
        QString value;
        if (i < n && subject[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (subject[i] == QLatin1Char('"')) {
                    // The pair must be tested before the closing quote, or the value would be cut
                    // off at its first inner quote.
                    if (i + 1 < n && subject[i + 1] == QLatin1Char('"')) {
                        value += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += subject[i++];
            }
            // Whatever stands between the closing quote and the separator is ignored.
            while (i < n && subject[i] != QLatin1Char(',') && subject[i] != QLatin1Char(';'))
                ++i;
        } else {
            const qsizetype start = i;
            while (i < n && subject[i] != QLatin1Char(',') && subject[i] != QLatin1Char(';'))
                ++i;
            value = subject.mid(start, i - start).trimmed();
        }
        if (key.compare(QLatin1String("CN"), Qt::CaseInsensitive) == 0)
            return value;
        ++i; // the separator
    }
    return QString();
}

QString windowsSignatureProblem(const QByteArray& output, const QString& publisher)
{
    // Trimming removes the carriage return of Windows line ends, and value() gives an empty string
    // for a line that is not there.
    const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
    const QString status = lines.value(0).trimmed();
    const QString subject = lines.value(1).trimmed();
    // Checked before anything else: a missing signer also yields an empty name, which must not
    // match an empty publisher.
    if (publisher.trimmed().isEmpty())
        return QStringLiteral("no publisher to check the signature against is set");
    if (status.isEmpty())
        return QStringLiteral("the signature check gave no result");
    if (status != QLatin1String("Valid"))
        return QStringLiteral("its code signature is not valid (%1)").arg(status);
    const QString signer = certificateCommonName(subject);
    // The match is exact, including letter case and spaces; the publisher is not trimmed for it.
    if (signer != publisher)
        return QStringLiteral("it is signed by \"%1\", not by \"%2\"").arg(signer, publisher);
    return QString();
}

#if !defined(Q_OS_WIN)

namespace {

// There is no Windows installer to run here: every check fails, so nothing
// downloaded is ever opened.
class UnsupportedUpdateInstaller : public UpdateInstaller {
public:
    QCoro::Task<void> verify(QString path, QString publisher) override
    {
        throw StateError(QStringLiteral(
            "The installer could not be verified: Windows code signatures can only be checked on Windows, "
            "so updates are not installed on this system."));
        // Never reached, but its presence makes this a coroutine, so the error is delivered
        // through the task; open() below throws straight to its caller.
        co_return;
    }

    void open(QString path) override
    {
        throw StateError(QStringLiteral("Installers can only be opened on Windows."));
    }
};

} // namespace

std::shared_ptr<UpdateInstaller> platformUpdateInstaller()
{
    // Created on the first call and then shared; it holds no state, so every caller can use the
    // same object.
    static const auto installer = std::make_shared<UnsupportedUpdateInstaller>();
    return installer;
}

#endif

} // namespace melorun
