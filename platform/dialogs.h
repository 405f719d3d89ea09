#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace melorun {

// One group of file types a file dialog offers, such as "PDF" with the
// extension "pdf" (extensions without the dot).
struct FileTypeGroup {
    QString label;
    QStringList extensions;
    bool operator==(const FileTypeGroup&) const = default;
};

// The system's file dialogs. Every dialog is awaited, never run in a nested
// event loop.
class FileDialogs {
public:
    static inline const QString kind = QStringLiteral("file dialogs");

    virtual ~FileDialogs() = default;

    // Lets the operator choose a folder; the accept button reads confirmText.
    // nullopt when the operator cancels.
    virtual QCoro::Task<std::optional<QString>> pickFolder(QString confirmText) = 0;

    // Lets the operator choose one existing file of the types; nullopt when
    // the operator cancels.
    virtual QCoro::Task<std::optional<QString>> openFile(FileTypeGroup types) = 0;

    // Lets the operator choose existing files of the types, in the order
    // chosen; empty when the operator cancels.
    virtual QCoro::Task<QStringList> openFiles(FileTypeGroup types) = 0;

    // Lets the operator choose where to save a file of the types, proposing
    // suggestedName; nullopt when the operator cancels.
    virtual QCoro::Task<std::optional<QString>> saveFile(FileTypeGroup types, QString suggestedName) = 0;
};

} // namespace melorun
