#pragma once

#include <QList>
#include <QStringList>
#include <optional>

#include "platform/dialogs.h"

namespace melorun::test {

// File dialogs that answer from a script: each pickFolder takes the next
// scripted answer (cancel when the script is used up) and records the
// confirm text it was shown with.
class FakeFileDialogs : public FileDialogs {
public:
    QList<std::optional<QString>> folderAnswers;
    QStringList confirmTexts;

    QCoro::Task<std::optional<QString>> pickFolder(QString confirmText) override;
};

} // namespace melorun::test
