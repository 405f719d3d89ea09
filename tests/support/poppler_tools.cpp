/*
 * Writes the PDF to a temporary file, runs a tool on it and collects both output streams. The text
 * and image helpers build on runPoppler() and turn a failed run into a null result, so a test can
 * tell it from real output by checking for null.
 */
#include "support/poppler_tools.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace melorun::test {

PopplerRun runPoppler(const QString& tool, QStringList arguments, const QByteArray& pdf)
{
    PopplerRun run;
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return run;
    // Removed with the file when the function returns, so the process has to be finished by then.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("book.pdf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return run;
    // Closing flushes the buffered bytes, without which the tool could read a truncated document.
    file.close();
    // The marker is replaced inside any argument that contains it, not only where it stands alone.
    arguments.replaceInStrings(QStringLiteral("{pdf}"), file.fileName());
    QProcess process;
    process.start(program, arguments);
    // A generous bound: the tools take well under a second on a test book,
    // but a loaded machine may be slow to start them.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return run;
    // Reached only after a normal exit with code 0; a tool that reports an error leaves output and
    // warnings empty.
    run.ran = true;
    run.output = process.readAllStandardOutput();
    run.warnings = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString pdftotext(const QByteArray& pdf, const QString& mode)
{
    // The final "-" makes the tool write to standard output, where runPoppler() collects it.
    const PopplerRun run = runPoppler(QStringLiteral("pdftotext"),
                                      {QStringLiteral("-enc"), QStringLiteral("UTF-8"), mode, QStringLiteral("{pdf}"),
                                       QStringLiteral("-")},
                                      pdf);
    return run.ran ? QString::fromUtf8(run.output) : QString();
}

QString withoutDirectionMarks(QString text)
{
    // Both ends are included; other marks, such as U+200F, stay in the text.
    text.removeIf([](QChar c) { return c.unicode() >= 0x202A && c.unicode() <= 0x202E; });
    return text;
}

QImage pdftoppmArea(const QByteArray& pdf, int dpi, const QRect& area)
{
    // Without an output name the PNG goes to standard output. The area scales with dpi: at 144,
    // one inch is 144 pixels.
    const PopplerRun run = runPoppler(
        QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
         QStringLiteral("1"), QStringLiteral("-x"), QString::number(area.x()), QStringLiteral("-y"),
         QString::number(area.y()), QStringLiteral("-W"), QString::number(area.width()), QStringLiteral("-H"),
         QString::number(area.height()), QStringLiteral("-png"), QStringLiteral("{pdf}")},
        pdf);
    return run.ran ? QImage::fromData(run.output, "PNG") : QImage();
}

} // namespace melorun::test
