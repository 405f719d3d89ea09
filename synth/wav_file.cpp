#include "synth/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>
#ifdef _WIN32
#include "synth/windows/wav_file_windows.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace melorun::vaskel {

namespace {

void put16(unsigned char* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(unsigned char* p, uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

#ifndef _WIN32
// Creates a new file beside `finalPath` that no other render uses, open for
// writing; stores its name in `tempPath`. Null when it cannot.
FILE* createPartialFile(const std::string& finalPath, std::string& tempPath)
{
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".part-%ld-%08x", long(getpid()), unsigned(random()));
        const std::string temp = finalPath + suffix;
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        FILE* file = fdopen(fd, "wb");
        if (!file) {
            ::close(fd);
            ::unlink(temp.c_str());
            return nullptr;
        }
        tempPath = temp;
        return file;
    }
    return nullptr;
}
#endif

} // namespace

WavFile::~WavFile()
{
    discard();
}

bool WavFile::open(const std::string& finalPath, int sampleRate)
{
    discard();
    if (finalPath.empty() || finalPath.back() == '/')
        return false;
    m_finalPath = finalPath;
    m_sampleRate = sampleRate;
    m_frames = 0;
#ifdef _WIN32
    m_file = windows_files::openPrivateTemp(finalPath, &m_tempPath);
#else
    m_file = createPartialFile(finalPath, m_tempPath);
#endif
    if (!m_file)
        return false;
    std::setvbuf(m_file, nullptr, _IOFBF, 1 << 16);
    return writeHeader(false);
}

bool WavFile::writeHeader(bool complete)
{
    const uint64_t dataBytes = uint64_t(m_frames) * 4;
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, complete ? uint32_t(36 + dataBytes) : 0xFFFFFFFFu);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);                        // fmt chunk size
    put16(h + 20, 1);                         // PCM
    put16(h + 22, 2);                         // channels
    put32(h + 24, uint32_t(m_sampleRate));
    put32(h + 28, uint32_t(m_sampleRate * 4)); // bytes per second
    put16(h + 32, 4);                         // bytes per frame
    put16(h + 34, 16);                        // bits per sample
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, complete ? uint32_t(dataBytes) : 0xFFFFFFFFu);
    return std::fwrite(h, 1, sizeof h, m_file) == sizeof h;
}

bool WavFile::write(const float* frames, int64_t count)
{
    if (!m_file || count < 0 || m_frames + count > kMaxWavFrames)
        return false;
    const size_t samples = size_t(count) * 2;
    m_pcm.resize(samples);
    for (size_t i = 0; i < samples; ++i) {
        float v = frames[i] * 32768.0f;
        if (!(v >= -32768.0f)) // also catches NaN
            v = v != v ? 0.0f : -32768.0f;
        else if (v > 32767.0f)
            v = 32767.0f;
        m_pcm[i] = int16_t(std::lrint(v));
    }
    // WAV samples are little-endian, as is every machine this builds for.
    if (std::fwrite(m_pcm.data(), sizeof(int16_t), samples, m_file) != samples)
        return false;
    m_frames += count;
    return true;
}

bool WavFile::skip(int64_t count)
{
    if (!m_file || count < 0 || m_frames + count > kMaxWavFrames)
        return false;
    if (count == 0)
        return true;
    if (std::fflush(m_file) != 0 || std::fseek(m_file, long(count * 4), SEEK_CUR) != 0)
        return false;
    m_frames += count;
    return true;
}

bool WavFile::flush()
{
    return m_file && std::fflush(m_file) == 0;
}

bool WavFile::commit()
{
    if (!m_file)
        return false;
    bool ok = std::fflush(m_file) == 0 && std::fseek(m_file, 0, SEEK_SET) == 0 && writeHeader(true);
#ifdef _WIN32
    ok = ok && windows_files::keepOnClose(m_file);
#endif
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
#ifdef _WIN32
    if (ok && windows_files::replaceTarget(m_tempPath, m_finalPath)) {
#else
    if (ok && std::rename(m_tempPath.c_str(), m_finalPath.c_str()) == 0) {
#endif
        m_tempPath.clear();
        return true;
    }
    discard();
    return false;
}

void WavFile::discard()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_tempPath.empty()) {
#ifdef _WIN32
        windows_files::removeFile(m_tempPath);
#else
        ::unlink(m_tempPath.c_str());
#endif
        m_tempPath.clear();
    }
}

} // namespace melorun::vaskel
