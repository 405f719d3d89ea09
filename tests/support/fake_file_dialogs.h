#pragma once

#include <QList>
#include <QStringList>
#include <optional>

#include "platform/dialogs.h"

namespace melorun::test {

// File dialogs that answer from a script: each dialog takes the next
// scripted answer of its kind (cancel when the script is used up).
// pickFolder records the confirm text it was shown with; the file dialogs
// record their kind ("open", "openFiles", "save"), types and suggested name.
class FakeFileDialogs : public FileDialogs {
public:
    QList<std::optional<QString>> folderAnswers;
    QStringList confirmTexts;

    QList<std::optional<QString>> openAnswers;
    QList<QStringList> openFilesAnswers;
    QList<std::optional<QString>> saveAnswers;
    struct Shown {
        QString dialog;
        FileTypeGroup types;
        QString suggestedName;
    };
    QList<Shown> shown;

    QCoro::Task<std::optional<QString>> pickFolder(QString confirmText) override;
    QCoro::Task<std::optional<QString>> openFile(FileTypeGroup types) override;
    QCoro::Task<QStringList> openFiles(FileTypeGroup types) override;
    QCoro::Task<std::optional<QString>> saveFile(FileTypeGroup types, QString suggestedName) override;
};

} // namespace melorun::test
