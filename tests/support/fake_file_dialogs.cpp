#include "support/fake_file_dialogs.h"

namespace melorun::test {

QCoro::Task<std::optional<QString>> FakeFileDialogs::pickFolder(QString confirmText)
{
    confirmTexts.append(confirmText);
    if (folderAnswers.isEmpty())
        co_return std::nullopt;
    co_return folderAnswers.takeFirst();
}

} // namespace melorun::test
