/*
 * Records each print job before answering it from a script, and places this dialog and the
 * scripted file dialogs in the platform registry while their owner lives. The registered objects
 * are the ones the owner exposes, so answers can be added after construction.
 */
#include "support/fake_print_dialog.h"

#include "platform/services.h"

namespace melorun::test {

QCoro::Task<bool> FakePrintDialog::printPdf(QByteArray document, QString jobName, QPageLayout pageLayout)
{
    jobs.append({document, jobName, pageLayout});
    if (answers.isEmpty())
        co_return false;
    co_return answers.takeFirst();
}

ScriptedDialogs::ScriptedDialogs()
{
    PlatformServices::instance().provide<FileDialogs>(FileDialogs::kind, files);
    PlatformServices::instance().provide<PrintDialog>(PrintDialog::kind, print);
}

ScriptedDialogs::~ScriptedDialogs()
{
    PlatformServices::instance().remove<FileDialogs>();
    PlatformServices::instance().remove<PrintDialog>();
}

} // namespace melorun::test
