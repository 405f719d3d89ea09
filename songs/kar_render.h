// Song-side building blocks of KAR rendering: the SoundFont folder, the
// render cache names, and the background call into the synthesizer library.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include "songs/kar_parser.h"

#include <memory>

namespace melorun {

class GrowingRender;

// The folder "soundfonts" under the application documents folder, created
// when missing.
QString soundFontsFolder();

// True when the lower-cased path ends with ".sf2".
bool isSoundFontPath(const QString& path);

// The file name ("<hash>.wav") of a render in the cache. The hash is 32-bit
// FNV-1a over a fixed text form of the six values (the song's path as the
// file system tells paths apart, fileSystemPathKey) and of the SoundFont
// file's size and modification time as found on disk, so equal values give
// the same name in every run and a font replaced under the same name gives a
// new one; the song's content is not part of it.
QString karRenderCacheName(const QString& songPath, qint64 songSize, double reverb, const QList<double>& gains,
                           qint64 keyShift, const QString& soundFontPath);

// The synthesizer library file. Unless a path was set, it is looked up by
// absolute path beside the binary that holds this code, then in its "data"
// sub-folder; never by bare name, the working directory or a search path.
// Throws StateError when it is in neither place.
QString synthLibraryPath();
// Sets the library file to use (tests and tools that link this code into a
// program of their own); an empty path restores the lookup.
void setSynthLibraryPath(const QString& path);

// Loads the library and calls qx_render_wav with the inputs; returns its
// result code. Throws StateError when the library cannot be loaded or lacks
// the function. With `growing`, the render is written so that it can be
// played while it runs (the library's progressive call), and `growing` hears
// of every stretch written, of the finished file, and of a failure; with
// `startMs` as well, only the song from about that place on is rendered (for
// a listener who joins there; the file keeps the song's timeline).
qint32 renderKarWithSynth(QList<double> gains, QString wavPath, QList<qint32> times, QList<qint32> events,
                          QString soundFontPath, qint64 keyShift, double reverb,
                          std::shared_ptr<GrowingRender> growing = nullptr, qint64 startMs = 0);

// Result code of a render that was stopped through its GrowingRender.
constexpr qint32 kKarRenderStopped = 5;

// renderKarWithSynth on a background worker holding copies of the inputs
// (the parse result's two arrays only); the code, or the error, arrives on
// the calling thread.
QCoro::Task<qint32> renderKarInBackground(QList<double> gains, QString wavPath, KarParseResult parse,
                                          QString soundFontPath, qint64 keyShift, double reverb,
                                          std::shared_ptr<GrowingRender> growing = nullptr, qint64 startMs = 0);

} // namespace melorun
