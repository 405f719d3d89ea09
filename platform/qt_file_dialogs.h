#pragma once

#include "platform/dialogs.h"

namespace melorun {

// FileDialogs through QFileDialog: shown without blocking and awaited through
// its finished signal.
class QtFileDialogs : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> pickFolder(QString confirmText) override;
    QCoro::Task<std::optional<QString>> openFile(FileTypeGroup types) override;
    QCoro::Task<QStringList> openFiles(FileTypeGroup types) override;
    QCoro::Task<std::optional<QString>> saveFile(FileTypeGroup types, QString suggestedName) override;
};

// The dialog's name filter of a type group: "PDF (*.pdf)"; the extensions
// also match in capitals.
QString fileDialogNameFilter(const FileTypeGroup& types);

// The folder a dialog for files of the types opens in: the kiosk's folder for
// what they are (backgrounds for videos, soundfonts for SoundFonts, the
// kiosk's documents folder for PDFs); empty for other types, which open where
// the system chooses.
QString fileDialogFolder(const FileTypeGroup& types);
// The folder a folder pick opens in: the kiosk's songs folder.
QString folderPickFolder();

} // namespace melorun
