// The library's progressive render: the partial file grows in time order and
// ends as the very file a plain render writes; a render stopped halfway
// leaves nothing behind; the core count follows the process's CPU quota.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <vector>

#include "songs/kar_parser.h"
#include "synth/usable_cores.h"
#include "synth/vaskel.h"

namespace {

const QByteArray kSoundFont = QByteArrayLiteral(MELORUN_TEST_SOUNDFONT);

struct Song {
    melorun::KarParseResult parse;
    int32_t count() const { return int32_t(parse.times.size()); }
};

Song twinkle()
{
    return Song{melorun::parseKarFile(QStringLiteral(MELORUN_FIXTURES_DIR "/kar/twinkle.kar"))};
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the progress callback saw.
struct Watch {
    std::vector<int64_t> bytes;
    std::vector<QByteArray> prefixes; // the partial file's first `bytes` at each report
    std::string partialPath;
    bool headerMarksUnknownLength = true;
    int stopAfter = -1; // reports before asking the render to stop; -1 never
    bool readFile = true; // look at the partial file at every report
};

int32_t watchProgress(void* context, const char* partialPath, int64_t bytes)
{
    auto* watch = static_cast<Watch*>(context);
    watch->partialPath = partialPath;
    if (watch->readFile) {
        const QByteArray content = readAll(QString::fromUtf8(partialPath));
        watch->prefixes.push_back(content.left(qsizetype(bytes)));
        if (content.size() < 44 || content.mid(4, 4) != QByteArray(4, '\xff') ||
            content.mid(40, 4) != QByteArray(4, '\xff'))
            watch->headerMarksUnknownLength = false;
    }
    watch->bytes.push_back(bytes);
    return watch->stopAfter >= 0 && int(watch->bytes.size()) >= watch->stopAfter ? 1 : 0;
}

int32_t render(const Song& song, const QString& out, Watch* watch)
{
    const QByteArray path = out.toUtf8();
    if (!watch)
        return qx_render_wav(kSoundFont.constData(), song.parse.times.constData(), song.parse.events.constData(),
                             song.count(), 0, nullptr, 0.3f, path.constData());
    return qx_render_wav_progressive(kSoundFont.constData(), song.parse.times.constData(),
                                     song.parse.events.constData(), song.count(), 0, nullptr, 0.3f, path.constData(),
                                     0, watchProgress, watch);
}

TEST(ProgressiveRender, ThePartialFileGrowsInTimeOrderAndEndsAsThePlainRender)
{
    QTemporaryDir dir;
    const Song song = twinkle();
    ASSERT_EQ(render(song, dir.filePath("plain.wav"), nullptr), QX_RENDER_OK);
    Watch watch;
    ASSERT_EQ(render(song, dir.filePath("growing.wav"), &watch), QX_RENDER_OK);

    // The same file as a plain render: the same header, and the same audio
    // (the parts' sums may round differently in the last bit, as they are
    // added in the order the parts finish).
    const QByteArray plain = readAll(dir.filePath("plain.wav"));
    const QByteArray finished = readAll(dir.filePath("growing.wav"));
    ASSERT_EQ(finished.size(), plain.size());
    EXPECT_EQ(finished.left(44), plain.left(44));
    int largestDifference = 0;
    for (qsizetype at = 44; at + 1 < plain.size(); at += 2) {
        const int a = int16_t(uint8_t(plain[at]) | uint8_t(plain[at + 1]) << 8);
        const int b = int16_t(uint8_t(finished[at]) | uint8_t(finished[at + 1]) << 8);
        largestDifference = std::max(largestDifference, std::abs(a - b));
    }
    EXPECT_LE(largestDifference, 1);
    // Reported many times, always more, ending with the whole file.
    ASSERT_GT(watch.bytes.size(), 5u);
    for (size_t i = 1; i < watch.bytes.size(); ++i)
        EXPECT_GT(watch.bytes[i], watch.bytes[i - 1]);
    EXPECT_EQ(watch.bytes.back(), finished.size());
    // Every report's bytes were readable then and are the finished audio
    // (only the header's sizes change at the end).
    EXPECT_TRUE(watch.headerMarksUnknownLength);
    for (const QByteArray& prefix : watch.prefixes) {
        ASSERT_GE(prefix.size(), 44);
        EXPECT_EQ(prefix.mid(44), finished.mid(44, prefix.size() - 44));
    }
    // The partial name is gone; only the finished file is left.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(watch.partialPath)));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"growing.wav", "plain.wav"}));
}

TEST(ProgressiveRender, ARenderStoppedHalfwayLeavesNothingBehind)
{
    QTemporaryDir dir;
    Watch watch;
    watch.stopAfter = 3;
    EXPECT_EQ(render(twinkle(), dir.filePath("song.wav"), &watch), QX_RENDER_STOPPED);
    EXPECT_EQ(watch.bytes.size(), 3u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST(UsableCores, ACgroupQuotaLimitsTheCores)
{
    struct Case {
        const char* cpuMax;
        int cores;
    };
    const Case cases[] = {
        {"max 100000\n", 0},       // no limit
        {"400000 100000\n", 4},    // four cores
        {"150000 100000\n", 2},    // one and a half: two instances, busy part of the time
        {"50000 100000\n", 1},     // half a core still runs one
        {"", 0},                   // no file
    };
    for (const Case& c : cases)
        EXPECT_EQ(melorun::vaskel::coresFromCpuMax(c.cpuMax), c.cores) << c.cpuMax;
}

TEST(UsableCores, TheAffinityMaskLimitsTheCores)
{
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &original)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int pinned = melorun::vaskel::usableCores();
    sched_setaffinity(0, sizeof original, &original);
    EXPECT_EQ(pinned, 1);
    EXPECT_LE(melorun::vaskel::usableCores(), CPU_COUNT(&original));
}

} // namespace

namespace {

TEST(ProgressiveRender, JoiningLaterKeepsTheTimelineAndSoundsFromThere)
{
    QTemporaryDir dir;
    const melorun::KarParseResult parse =
        melorun::parseKarFile(QStringLiteral(MELORUN_FIXTURES_DIR "/midi/haendel_hallelujah.mid"));
    const auto renderFrom = [&](const QString& name, int32_t startMs, Watch* watch) {
        const QByteArray path = dir.filePath(name).toUtf8();
        return qx_render_wav_progressive(kSoundFont.constData(), parse.times.constData(), parse.events.constData(),
                                         int32_t(parse.times.size()), 0, nullptr, 0.3f, path.constData(), startMs,
                                         watchProgress, watch);
    };
    Watch whole, joined;
    whole.readFile = joined.readFile = false;
    ASSERT_EQ(renderFrom("whole.wav", 0, &whole), QX_RENDER_OK);
    ASSERT_EQ(renderFrom("joined.wav", 60000, &joined), QX_RENDER_OK);
    const QByteArray a = readAll(dir.filePath("whole.wav"));
    const QByteArray b = readAll(dir.filePath("joined.wav"));
    // The same timeline and header: a player opens it at the song's place.
    ASSERT_EQ(b.size(), a.size());
    EXPECT_EQ(b.left(44), a.left(44));
    // The first report already reaches past the place; nothing before it was rendered.
    const qsizetype place = 44 + qsizetype(60 * 44100) * 4;
    EXPECT_GT(joined.bytes.front(), place);
    const qsizetype windowStart = 44 + (qsizetype(60 * 44100) / 16384) * 16384 * 4;
    EXPECT_EQ(b.mid(44, windowStart - 44), QByteArray(windowStart - 44, '\0'));
    // The song sounds from there on, as loud as the whole render there.
    const auto rms = [](const QByteArray& bytes, qsizetype from, qsizetype length) {
        double sum = 0;
        for (qsizetype at = from; at + 1 < from + length; at += 2) {
            const double v = int16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
            sum += v * v;
        }
        return std::sqrt(sum / double(length / 2));
    };
    const qsizetype second = 44100 * 4;
    const double joinedLevel = rms(b, place, 5 * second);
    const double wholeLevel = rms(a, place, 5 * second);
    EXPECT_GT(joinedLevel, wholeLevel * 0.5);
    EXPECT_LT(joinedLevel, wholeLevel * 2.0);
    // Later on the two are the same music: within a small difference.
    EXPECT_LT(std::abs(rms(b, place + 30 * second, 5 * second) - rms(a, place + 30 * second, 5 * second)),
              0.1 * rms(a, place + 30 * second, 5 * second));
}

} // namespace
