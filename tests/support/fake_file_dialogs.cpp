/*
 * Each call first records its arguments, then takes the front of its own answer list, so a call
 * that ends in cancel is recorded too. Answers must be in the lists before the code under test
 * asks, because nothing here waits for one.
 */
#include "support/fake_file_dialogs.h"

namespace melorun::test {

QCoro::Task<std::optional<QString>> FakeFileDialogs::pickFolder(QString confirmText)
{
    confirmTexts.append(confirmText);
    if (folderAnswers.isEmpty())
        co_return std::nullopt;
    co_return folderAnswers.takeFirst();
}

QCoro::Task<std::optional<QString>> FakeFileDialogs::openFile(FileTypeGroup types)
{
    shown.append({QStringLiteral("open"), types, QString()});
    if (openAnswers.isEmpty())
        co_return std::nullopt;
    co_return openAnswers.takeFirst();
}

// Cancel is an empty list here, not nullopt, so a scripted empty list and a used-up script look
// the same to the caller.
QCoro::Task<QStringList> FakeFileDialogs::openFiles(FileTypeGroup types)
{
    shown.append({QStringLiteral("openFiles"), types, QString()});
    if (openFilesAnswers.isEmpty())
        co_return QStringList();
    co_return openFilesAnswers.takeFirst();
}

QCoro::Task<std::optional<QString>> FakeFileDialogs::saveFile(FileTypeGroup types, QString suggestedName)
{
    shown.append({QStringLiteral("save"), types, suggestedName});
    if (saveAnswers.isEmpty())
        co_return std::nullopt;
    co_return saveAnswers.takeFirst();
}

} // namespace melorun::test
