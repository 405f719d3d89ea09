#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace melorun {

// The system's file dialogs. Every dialog is awaited, never run in a nested
// event loop.
class FileDialogs {
public:
    static inline const QString kind = QStringLiteral("file dialogs");

    virtual ~FileDialogs() = default;

    // Lets the operator choose a folder; the accept button reads confirmText.
    // nullopt when the operator cancels.
    virtual QCoro::Task<std::optional<QString>> pickFolder(QString confirmText) = 0;
};

} // namespace melorun
