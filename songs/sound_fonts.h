#pragma once

// The SoundFont the kiosk ships with, and whether the synthesizer can load a
// SoundFont file.

#include <QCoro/QCoroTask>
#include <QString>

namespace melorun {

// The built-in General MIDI SoundFont: the file named at build time
// (MELORUN_BUILTIN_SOUNDFONT); a relative name is looked up beside the
// binary that holds this code. The file may be missing.
QString builtInSoundFontPath();
// The built-in SoundFont's file name, or "" when the file is missing.
QString builtInSoundFontName();
// Uses another file as the built-in SoundFont (tests and tools); an empty
// path restores the built-in one.
void setBuiltInSoundFontPath(const QString& path);

// "" when the synthesizer loads the SoundFont, else why it cannot. The
// answer is kept per file path, size and modification time, so a file is
// loaded once until it changes. Loads the whole font: call it off the UI
// thread (soundFontLoadProblemInBackground) unless the answer is known.
QString soundFontLoadProblem(const QString& path);
QCoro::Task<QString> soundFontLoadProblemInBackground(QString path);

// Records that a render could not load the file as it is now, so that later
// renders go to the built-in sound without loading it again.
void noteSoundFontLoadFailure(const QString& path);
// True when a load of the file as it is now is known to have failed.
bool isKnownUnloadableSoundFont(const QString& path);

} // namespace melorun
