// Writes a 16-bit stereo PCM WAV file under a temporary name in the target's
// folder and renames it to the target only when complete, so that a render
// that is interrupted never leaves a file under the final name. Until then
// the header marks the length as unknown (both sizes 0xFFFFFFFF), so that the
// partial file, which grows in time order, can be played while it is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace melorun::vaskel {

// The most frames a WAV file can hold (its sizes are 32-bit).
constexpr int64_t kMaxWavFrames = (int64_t(0xFFFFFFFFu) - 36) / 4;

class WavFile {
public:
    WavFile() = default;
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;
    // Removes the temporary file unless commit() succeeded.
    ~WavFile();

    // Creates the temporary file beside `finalPath`; false when it cannot.
    bool open(const std::string& finalPath, int sampleRate);
    // Appends interleaved stereo float frames (full scale = 1.0), saturating
    // to the 16-bit range. False on a write error.
    bool write(const float* frames, int64_t count);
    // Appends `count` frames of silence without writing them (the file keeps
    // a hole that reads as zeros). False on an error.
    bool skip(int64_t count);
    // Makes everything written so far readable by others. False on a write error.
    bool flush();
    // Completes the header, closes the file and renames it to the final name.
    bool commit();
    // Drops the temporary file.
    void discard();

    int64_t frames() const { return m_frames; }
    // Bytes written, the header included.
    int64_t bytes() const { return 44 + m_frames * 4; }
    // The file as it grows (empty once committed or discarded).
    const std::string& partialPath() const { return m_tempPath; }

private:
    bool writeHeader(bool complete);

    std::string m_finalPath;
    std::string m_tempPath;
    FILE* m_file = nullptr;
    int m_sampleRate = 44100;
    int64_t m_frames = 0;
    std::vector<int16_t> m_pcm;
};

} // namespace melorun::vaskel
