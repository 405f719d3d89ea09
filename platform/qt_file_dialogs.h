#pragma once

#include "platform/dialogs.h"

namespace melorun {

// FileDialogs through QFileDialog: shown without blocking and awaited through
// its finished signal.
class QtFileDialogs : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> pickFolder(QString confirmText) override;
};

} // namespace melorun
