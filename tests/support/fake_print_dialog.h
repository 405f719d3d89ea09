#pragma once

#include <QByteArray>
#include <QList>
#include <QPageLayout>
#include <QString>
#include <memory>

#include "platform/print_dialog.h"
#include "support/fake_file_dialogs.h"

namespace melorun::test {

// A print dialog that answers from a script (nothing printed when the script
// is used up) and records every job it was shown.
class FakePrintDialog : public PrintDialog {
public:
    QList<bool> answers;
    struct Job {
        QByteArray document;
        QString jobName;
        QPageLayout pageLayout;
    };
    QList<Job> jobs;

    QCoro::Task<bool> printPdf(QByteArray document, QString jobName, QPageLayout pageLayout) override;
};

// Scripted file and print dialogs in the platform registry for the life of
// the object.
struct ScriptedDialogs {
    ScriptedDialogs();
    ~ScriptedDialogs();
    std::shared_ptr<FakeFileDialogs> files = std::make_shared<FakeFileDialogs>();
    std::shared_ptr<FakePrintDialog> print = std::make_shared<FakePrintDialog>();
};

} // namespace melorun::test
