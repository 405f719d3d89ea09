#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <functional>

#include "platform/dialogs.h"
#include "platform/print_dialog.h"

namespace melorun::headless {

// Dialogs answered from a script: every dialog that opens writes a line
// {"dialog": KIND, …what it showed} and takes the next queued answer; with
// none queued it is cancelled and {"dialog": KIND, "unanswered": true} is
// written. Kinds: "folder", "open", "openFiles", "save", "print".
class ScriptedDialogs : public FileDialogs, public PrintDialog {
public:
    using LineWriter = std::function<void(const QJsonObject&)>;
    explicit ScriptedDialogs(LineWriter write) : m_write(std::move(write)) {}

    void queueAnswers(const QJsonArray& answers);

    QCoro::Task<std::optional<QString>> pickFolder(QString confirmText) override;
    QCoro::Task<std::optional<QString>> openFile(FileTypeGroup types) override;
    QCoro::Task<QStringList> openFiles(FileTypeGroup types) override;
    QCoro::Task<std::optional<QString>> saveFile(FileTypeGroup types, QString suggestedName) override;
    QCoro::Task<bool> printPdf(QByteArray document, QString jobName, QPageLayout pageLayout) override;

private:
    // Writes what the dialog showed and takes its answer (undefined when none).
    QJsonValue open(const QString& kind, QJsonObject shown);

    LineWriter m_write;
    QList<QJsonValue> m_answers;
};

} // namespace melorun::headless
