// The synthesizer library: renders timed MIDI channel events to a WAV file.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#  if defined(VASKEL_BUILD)
#    define VASKEL_API __declspec(dllexport)
#  else
#    define VASKEL_API __declspec(dllimport)
#  endif
#else
#  define VASKEL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of qx_render_wav. Callers rely on 0 and 1; every other value
// means the song could not be written.
enum {
    QX_RENDER_OK = 0,
    QX_RENDER_SOUNDFONT_FAILED = 1,
    QX_RENDER_BAD_ARGUMENTS = 2,
    QX_RENDER_WRITE_FAILED = 3,
    QX_RENDER_SYNTH_FAILED = 4,
    QX_RENDER_STOPPED = 5, // the progress callback asked the render to stop
};

// Renders `count` channel events to a 44.1 kHz 16-bit stereo PCM WAV file
// (44-byte header, audio data right after it).
//   soundFontPath  NUL-terminated UTF-8 path of an SF2 file.
//   times          event times in ms, in playback order.
//   events         packed channel events: status | data1 << 8 | data2 << 16.
//   keyShift       semitones added to every melodic note (drum channels keep theirs).
//   gains          eight fractions 0.0..1.5, in the order Drums, Bass, Piano & Keys,
//                  Guitar, Strings, Brass & Winds, Synth & Lead, Other; null = all 1.0.
//   reverb         0.0 (none) .. 1.0.
//   wavPath        NUL-terminated UTF-8 path of the file to write. The file only
//                  appears, under that name, once it is complete.
VASKEL_API int32_t qx_render_wav(const char* soundFontPath, const int32_t* times, const int32_t* events,
                                 int32_t count, int32_t keyShift, const float* gains, float reverb,
                                 const char* wavPath);

typedef int32_t (*qx_render_wav_fn)(const char*, const int32_t*, const int32_t*, int32_t, int32_t,
                                    const float*, float, const char*);

// Told, on the rendering thread, each time more audio has reached the file
// while it is written: `partialPath` is the file that grows in time order
// (it becomes `wavPath` when the render completes), `bytes` how much of it is
// written (the 44-byte header included). Until then the header's two sizes
// read 0xFFFFFFFF, the usual mark of a WAV stream of unknown length. The
// partial file is removed when the render fails or stops, so a reader that
// wants the audio keeps it open from its first call on. Returning non-zero
// stops the render (result QX_RENDER_STOPPED).
typedef int32_t (*qx_render_progress_fn)(void* context, const char* partialPath, int64_t bytes);

// qx_render_wav, telling `progress` (when not null) about the audio written
// so far. With `startMs` above 0 only the song from about that place on is
// rendered, for a listener who joins there: the file keeps the song's
// timeline (before that place it holds silence), every setting of the
// channels is as the song had set it by then, and the notes held at that
// place start sounding there.
VASKEL_API int32_t qx_render_wav_progressive(const char* soundFontPath, const int32_t* times, const int32_t* events,
                                             int32_t count, int32_t keyShift, const float* gains, float reverb,
                                             const char* wavPath, int32_t startMs, qx_render_progress_fn progress,
                                             void* context);

typedef int32_t (*qx_render_wav_progressive_fn)(const char*, const int32_t*, const int32_t*, int32_t, int32_t,
                                                const float*, float, const char*, int32_t, qx_render_progress_fn,
                                                void*);

#ifdef __cplusplus
}
#endif
