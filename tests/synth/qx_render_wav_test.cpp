// The synthesizer library through its one entry point, with the fixture
// SoundFont: file format, gains, key shift, reverb, ring-out and failures.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "synth/vaskel.h"

namespace {

// Renders short lists of MIDI events to WAV files through qx_render_wav and judges the library by
// the bytes it writes. RenderTest::render packs the events, calls the library and reads the file
// back into a Wav, whose samples the tests compare exactly or measure by peak, RMS, length and
// pitch. Several tests compare renders that differ in one argument, so they need equal input to
// give equal samples. Some tests call the library directly, to pass null pointers, bad counts and
// chosen output paths. This rate turns frames into seconds and must agree with the one expected in
// the header.
constexpr int kRate = 44100;

QString soundFont()
{
    return QStringLiteral(MELORUN_TEST_SOUNDFONT);
}

// One MIDI message and its time. The low four bits of the status hold the channel, counted from 0,
// so 0x99 is a note-on on channel 10. Messages without a second data byte, and note-offs, can
// leave d2 out.
struct Event {
    int ms;
    int status;
    int d1;
    int d2 = 0;
};

// Gains in the library's order: Drums, Bass, Piano & Keys, Guitar, Strings,
// Brass & Winds, Synth & Lead, Other.
enum Group { Drums, Bass, PianoKeys, Guitar, Strings, BrassWinds, SynthLead, Other };
using Gains = std::array<float, 8>;
constexpr Gains kUnity = {1, 1, 1, 1, 1, 1, 1, 1};

// The other groups stay at 1, so a difference from a unity render can come only from this group.
// The enum value is used directly as the array index.
Gains withGain(Group g, float value)
{
    Gains gains = kUnity;
    gains[g] = value;
    return gains;
}

// A render that wrote no file leaves bytes and samples empty, and then peak and rms are 0 just as
// for silence. Check the result before taking a low peak as proof of a mute.
struct Wav {
    int32_t result = -1;
    QByteArray bytes;
    std::vector<int16_t> samples; // interleaved stereo

    // Each frame holds a left and a right sample, so 88200 samples are 44100 frames, or one
    // second.
    double seconds() const { return double(samples.size() / 2) / kRate; }
    double rms() const
    {
        // Summed as double, since the squares of a few loud 16-bit samples would already overflow
        // a 32-bit integer.
        double sum = 0;
        for (int16_t s : samples)
            sum += double(s) * s;
        return samples.empty() ? 0 : std::sqrt(sum / samples.size());
    }
    int peak() const
    {
        int p = 0;
        for (int16_t s : samples)
            p = std::max(p, std::abs(int(s)));
        return p;
    }
};

class RenderTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one starts with an empty folder and
    // with file numbers from 1. Tests that list the whole folder depend on this.
    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.filePath(name); }

    Wav render(const std::vector<Event>& events, int key = 0, Gains gains = kUnity, float reverb = 0.0f,
               QString sf = soundFont())
    {
        std::vector<int32_t> times, packed;
        for (const Event& e : events) {
            times.push_back(e.ms);
            // Status in the low byte, then the two data bytes: {0, 0x90, 60, 100} becomes
            // 0x643C90.
            packed.push_back(e.status | (e.d1 << 8) | (e.d2 << 16));
        }
        // A new name for each call keeps a later render from replacing an earlier one. The first
        // is out1.wav, a name that some tests spell out.
        const QString out = path(QStringLiteral("out%1.wav").arg(++m_count));
        Wav wav;
        // The temporary byte arrays live until the end of this full expression, so the path
        // pointers stay valid for the whole call but not after it.
        wav.result = qx_render_wav(sf.toUtf8().constData(), times.data(), packed.data(), int32_t(times.size()), key,
                                   gains.data(), reverb, out.toUtf8().constData());
        QFile file(out);
        if (file.open(QIODevice::ReadOnly))
            wav.bytes = file.readAll();
        // The samples are taken to start right after a 44-byte header, which expectValidWav
        // confirms by looking for the data chunk at byte 36. Shorter files leave the samples
        // empty.
        if (wav.bytes.size() > 44) {
            wav.samples.resize(size_t(wav.bytes.size() - 44) / 2);
            // The bytes are copied without swapping, so this needs a little-endian machine, as WAV
            // samples are little-endian.
            std::memcpy(wav.samples.data(), wav.bytes.constData() + 44, wav.samples.size() * 2);
        }
        return wav;
    }

private:
    int m_count = 0;
};

uint32_t le32(const QByteArray& b, int at)
{
    // Plain char may be signed, so each byte is made unsigned first: 44100 is stored as 44 AC 00
    // 00, and a negative AC would spoil the upper bits. The top byte is widened to uint32_t so
    // that the shift by 24 cannot reach the sign bit of an int.
    return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

uint16_t le16(const QByteArray& b, int at)
{
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

void expectValidWav(const Wav& wav)
{
    // ASSERT leaves only this helper, not the calling test, which goes on with its own checks
    // after a failure here.
    ASSERT_EQ(wav.result, QX_RENDER_OK);
    ASSERT_GT(wav.bytes.size(), 44);
    const QByteArray& b = wav.bytes;
    EXPECT_EQ(b.left(4), "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file, and the data size further down
    // leaves out all 44. One second of sound has 176400 data bytes, so the fields hold 176436 and
    // 176400.
    EXPECT_EQ(le32(b, 4), uint32_t(b.size() - 8));
    EXPECT_EQ(b.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1);      // PCM
    EXPECT_EQ(le16(b, 22), 2);      // stereo
    EXPECT_EQ(le32(b, 24), 44100u);
    EXPECT_EQ(le32(b, 28), 44100u * 4);
    EXPECT_EQ(le16(b, 32), 4);
    EXPECT_EQ(le16(b, 34), 16);
    EXPECT_EQ(b.mid(36, 4), "data");
    EXPECT_EQ(le32(b, 40), uint32_t(b.size() - 44));
    EXPECT_EQ((b.size() - 44) % 4, 0);
}

// Pitch in Hz of the loudest stretch, by normalised autocorrelation of the
// left channel over 50..2000 Hz.
double estimatePitch(const Wav& wav, double fromSeconds, double toSeconds)
{
    std::vector<double> x;
    for (size_t f = size_t(fromSeconds * kRate); f < size_t(toSeconds * kRate) && 2 * f < wav.samples.size(); ++f)
        x.push_back(wav.samples[2 * f]);
    // At 44100 Hz the lags run from 22 to 882 samples. Lags are whole numbers, so the result is a
    // little coarse: 440 Hz has a period of 100.2 samples and is reported as 44100 / 100 = 441 Hz.
    const int minLag = kRate / 2000, maxLag = kRate / 50;
    std::vector<double> corr(maxLag + 1, 0.0);
    for (int lag = minLag; lag <= maxLag; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 0; i + lag < x.size(); ++i) {
            xy += x[i] * x[i + lag];
            xx += x[i] * x[i];
            yy += x[i + lag] * x[i + lag];
        }
        // Dividing by the energy of both stretches keeps long lags, which overlap in fewer
        // samples, comparable with short ones. The test for zero energy avoids a division by zero.
        corr[lag] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
    }
    const double best = *std::max_element(corr.begin(), corr.end());
    // The first lag close to the best avoids choosing a multiple of the period.
    for (int lag = minLag + 1; lag < maxLag; ++lag) {
        // A 440 Hz tone correlates well at lags of about 100, 200 and 301. Taking the first local
        // peak within 90% of the best gives 100, even if a later one scores slightly higher.
        if (corr[lag] >= 0.9 * best && corr[lag] >= corr[lag - 1] && corr[lag] >= corr[lag + 1])
            return double(kRate) / lag;
    }
    return 0;
}

constexpr int kSilent = 0; // the peak of a silent render

// There is no program change, so this counts on channel 1 starting out as a piano.
const std::vector<Event> kPianoNote = {{0, 0x90, 60, 100}, {600, 0x80, 60, 0}};
const std::vector<Event> kSnare = {{0, 0x99, 38, 110}, {300, 0x89, 38, 0}};

TEST_F(RenderTest, NoteGivesValidAudibleWav)
{
    const Wav wav = render(kPianoNote);
    expectValidWav(wav);
    EXPECT_GT(wav.peak(), 300);
    // Nothing but the finished file is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out1.wav")});
}

TEST_F(RenderTest, GroupGainsFollowChannelAndProgram)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        Group group;
    };
    const std::vector<Case> cases = {
        {"piano on channel 1", kPianoNote, PianoKeys},
        {"drum on channel 10", kSnare, Drums},
        {"violin after a program change",
         {{0, 0xC0, 40}, {10, 0x90, 67, 100}, {700, 0x80, 67}}, Strings},
        {"drum kit by bank select on channel 3",
         {{0, 0xB2, 0, 127}, {0, 0xC2, 0}, {10, 0x92, 38, 110}, {300, 0x82, 38}}, Drums},
        {"bass on channel 2", {{0, 0xC1, 33}, {10, 0x91, 40, 110}, {700, 0x81, 40}}, Bass},
    };
    // Muting the expected group must silence the render and muting another must leave it
    // untouched. Together these show that the events belong to that group and to no other.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Wav unity = render(c.events);
        const Wav muted = render(c.events, 0, withGain(c.group, 0.0f));
        // The second muted group must differ from the one under test, so a case for Other would
        // mute Guitar instead.
        const Wav other = render(c.events, 0, withGain(c.group == Other ? Guitar : Other, 0.0f));
        const Wav boosted = render(c.events, 0, withGain(c.group, 1.5f));
        expectValidWav(muted);
        // Without an audible unity render, the silence expected of the muted one would prove
        // nothing.
        EXPECT_GT(unity.peak(), 500);
        EXPECT_LE(muted.peak(), kSilent);
        EXPECT_EQ(other.samples, unity.samples); // another group's gain changes nothing
        // The ratio holds only while the boosted render stays below full scale, so a case added
        // here must not be loud enough to clip.
        EXPECT_NEAR(boosted.rms() / unity.rms(), 1.5, 0.02);
    }
}

TEST_F(RenderTest, BoostSaturatesInsteadOfWrappingAround)
{
    // The same loud chord on three channels, overdriven guitars.
    std::vector<Event> chord;
    for (int ch = 0; ch < 3; ++ch) {
        chord.push_back({0, 0xC0 | ch, 29});
        chord.push_back({0, 0xB0 | ch, 7, 127});
        for (int n : {40, 43, 47, 52, 55, 59, 64, 67}) {
            chord.push_back({1, 0x90 | ch, n, 127});
            chord.push_back({800, 0x80 | ch, n});
        }
    }
    // The events were added channel by channel, so their times jump back and forth. A stable sort
    // keeps each channel's program and volume changes in the order they were added.
    std::stable_sort(chord.begin(), chord.end(), [](const Event& a, const Event& b) { return a.ms < b.ms; });
    Gains loud = kUnity;
    loud[Guitar] = 1.5f;
    const Wav unity = render(chord, 0, kUnity);
    const Wav boosted = render(chord, 0, loud);
    ASSERT_EQ(unity.samples.size(), boosted.samples.size());
    // A unity peak of at least 21845 is needed, as 21845 * 1.5 is just over 32767. Below that the
    // loop would have nothing to check.
    ASSERT_GT(unity.peak() * 1.5, 32767.0) << "the chord must be loud enough to clip";
    size_t clipped = 0;
    for (size_t i = 0; i < unity.samples.size(); ++i) {
        // A unity sample of 30000 asks for 45000, which would wrap around to -20536 in 16 bits.
        // The sign check catches that, and the size check demands full scale, give or take one.
        const double wanted = unity.samples[i] * 1.5;
        if (std::abs(wanted) > 32767) {
            ++clipped;
            EXPECT_GE(std::abs(int(boosted.samples[i])), 32766) << "at sample " << i;
            EXPECT_EQ(boosted.samples[i] > 0, wanted > 0) << "at sample " << i;
        }
    }
    EXPECT_GT(clipped, 0u);
}

TEST_F(RenderTest, KeyShiftMovesMelodicNotesOnly)
{
    // A flute note: nearly a sine, so its pitch is easy to measure.
    const std::vector<Event> flute = {{0, 0xC0, 73}, {0, 0x90, 69, 100}, {1000, 0x80, 69}};
    const Wav plain = render(flute);
    const Wav up = render(flute, 5);
    // The window lies well inside the one-second note, away from its attack and release.
    const double f0 = estimatePitch(plain, 0.3, 0.8);
    const double f5 = estimatePitch(up, 0.3, 0.8);
    EXPECT_NEAR(f0, 440.0, 440.0 * 0.02);
    // Five semitones are a ratio of about 1.335. With whole-sample lags of 100 and 75 the estimate
    // is 1.333, well within the tolerance.
    EXPECT_NEAR(f5 / f0, std::pow(2.0, 5.0 / 12.0), 0.03);

    struct Case {
        const char* name;
        std::vector<Event> shifted; // rendered with a key shift of +5
        std::vector<Event> same;    // rendered without: must give the same audio
    };
    const std::vector<Case> cases = {
        {"melodic note", kPianoNote, {{0, 0x90, 65, 100}, {600, 0x80, 65}}},
        {"drum channel 10", kSnare, kSnare},
        {"channel switched to a drum kit",
         {{0, 0xB3, 0, 127}, {0, 0xC3, 0}, {5, 0x93, 42, 100}, {200, 0x83, 42}},
         {{0, 0xB3, 0, 127}, {0, 0xC3, 0}, {5, 0x93, 42, 100}, {200, 0x83, 42}}},
        {"note shifted past 127 is dropped with its note-off",
         {{0, 0x90, 125, 100}, {10, 0x90, 60, 100}, {300, 0x80, 125}, {600, 0x80, 60}},
         {{10, 0x90, 65, 100}, {600, 0x80, 65}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Key 60 shifted by 5 must match an unshifted key 65 sample for sample, while the drum
        // cases must match themselves. In the last case 125 + 5 = 130 is out of range, so only the
        // other note may sound.
        const Wav a = render(c.shifted, 5);
        const Wav b = render(c.same, 0);
        EXPECT_GT(a.peak(), 500);
        EXPECT_EQ(a.samples, b.samples);
    }
    // Shifting down past 0 drops the note as well.
    EXPECT_LE(render({{0, 0x90, 3, 100}, {300, 0x80, 3}}, -6).peak(), kSilent);
}

TEST_F(RenderTest, ReverbAddsATailAndZeroMeansNone)
{
    const std::vector<Event> stab = {{0, 0x90, 72, 120}, {100, 0x80, 72}};
    const Wav dry = render(stab, 0, kUnity, 0.0f);
    const Wav wet = render(stab, 0, kUnity, 1.0f);
    auto energyAfter = [](const Wav& w, double seconds) {
        double sum = 0;
        // Twice the frame number is the index of its left sample. A render that ends before this
        // point gives 0.
        for (size_t i = size_t(seconds * kRate) * 2; i < w.samples.size(); ++i)
            sum += double(w.samples[i]) * w.samples[i];
        return sum;
    };
    // The added 1.0 makes the wet render show some energy even when the dry one has already ended
    // and gives 0.
    EXPECT_GT(energyAfter(wet, 0.6), 4 * energyAfter(dry, 0.6) + 1.0);
}

TEST_F(RenderTest, LengthIsLastEventPlusRingOut)
{
    const Wav empty = render({});
    expectValidWav(empty);
    EXPECT_GE(empty.seconds(), 1.0);
    EXPECT_LE(empty.seconds(), 2.0);
    EXPECT_LE(empty.peak(), 0);

    const Wav note = render({{0, 0x90, 60, 100}, {2000, 0x80, 60}});
    EXPECT_GE(note.seconds(), 3.0);
    EXPECT_LE(note.seconds(), 7.0);

    // Only channel messages count: a late system message does not make the song longer.
    const Wav withSystem = render({{0, 0x90, 60, 100}, {2000, 0x80, 60}, {60000, 0xF1, 1, 1}});
    EXPECT_EQ(withSystem.samples.size(), note.samples.size());

    // A held note ends a few seconds after the last event, faded out.
    const Wav held = render({{0, 0xC0, 19}, {0, 0x90, 60, 100}, {500, 0xB0, 10, 64}});
    EXPECT_LE(held.seconds(), 0.5 + 6.0);
    EXPECT_LE(std::abs(int(held.samples.back())), 4);
}

TEST_F(RenderTest, BusyChannelStopsWhenItsNotesStop)
{
    // Many organ notes on one channel (a busy channel is spread over several
    // synthesizer instances): repeated keys without a note-off in between,
    // and notes released under the sustain pedal. An organ note never fades
    // by itself, so a note-off that misses its note would keep the render
    // going until the ring-out limit.
    std::vector<Event> events = {{0, 0xC0, 19}, {0, 0xB0, 64, 127}};
    int ms = 0;
    for (int i = 0; i < 300; ++i, ms += 20) {
        // Steps of 7 modulo 24 visit all 24 keys from 48 to 71 before one repeats, so the same key
        // comes back after 480 ms.
        const int key = 48 + (i * 7) % 24;
        events.push_back({ms, 0x90, key, 90});
        if (i % 3 == 0)
            events.push_back({ms + 5, 0x90, key, 80}); // again, before its note-off
        events.push_back({ms + 15, 0x80, key});
        // The pedal goes up at 3016 ms. Notes released before that are held by it, and the later
        // ones end at their own note-off.
        if (i == 150)
            events.push_back({ms + 16, 0xB0, 64, 0});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.ms < b.ms; });
    const double last = events.back().ms / 1000.0;
    const Wav wav = render(events);
    expectValidWav(wav);
    // The last event is at 5.995 s, so the render must end before 8.495 s.
    EXPECT_LT(wav.seconds(), last + 2.5);
}

TEST_F(RenderTest, FailuresGiveTheirCodesAndLeaveNoFile)
{
    QFile text(path(QStringLiteral("notes.sf2")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("This is a text file, not a SoundFont.\n");
    text.close();

    EXPECT_EQ(render(kPianoNote, 0, kUnity, 0, text.fileName()).result, QX_RENDER_SOUNDFONT_FAILED);
    // Even a song without events must report a SoundFont that cannot be loaded.
    EXPECT_EQ(render({}, 0, kUnity, 0, path(QStringLiteral("missing.sf2"))).result, QX_RENDER_SOUNDFONT_FAILED);

    const int32_t t = 0, e = 0x90 | 60 << 8 | 100 << 16;
    const QByteArray sf = soundFont().toUtf8();
    const QByteArray missingFolder = path(QStringLiteral("no/such/folder/song.wav")).toUtf8();
    const int32_t code = qx_render_wav(sf.constData(), &t, &e, 1, 0, kUnity.data(), 0, missingFolder.constData());
    // The exact code is left open. It must only differ from 0, which means success, and from 1,
    // which is the answer to a broken SoundFont.
    EXPECT_NE(code, 0);
    EXPECT_NE(code, 1);
    EXPECT_FALSE(QFile::exists(QString::fromUtf8(missingFolder)));

    const QByteArray wav = path(QStringLiteral("x.wav")).toUtf8();
    EXPECT_EQ(qx_render_wav(sf.constData(), nullptr, nullptr, 3, 0, kUnity.data(), 0, wav.constData()),
              QX_RENDER_BAD_ARGUMENTS);
    EXPECT_EQ(qx_render_wav(sf.constData(), &t, &e, -1, 0, kUnity.data(), 0, wav.constData()),
              QX_RENDER_BAD_ARGUMENTS);
    // An event far beyond what a WAV file can hold is refused before rendering.
    const int32_t late = 2000000000;
    EXPECT_EQ(qx_render_wav(sf.constData(), &late, &e, 1, 0, kUnity.data(), 0, wav.constData()),
              QX_RENDER_BAD_ARGUMENTS);
    // Hidden files are listed too, so a leftover temporary file would also fail the test.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("notes.sf2")});
}

TEST_F(RenderTest, FailedRenderKeepsTheEarlierFile)
{
    const Wav first = render(kPianoNote);
    expectValidWav(first);
    const QString finished = path(QStringLiteral("out1.wav"));
    const QString bogus = path(QStringLiteral("bogus.sf2"));
    QFile f(bogus);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF....sfbk broken");
    f.close();
    const int32_t t = 0, e = 0x90 | 60 << 8 | 100 << 16;
    // The output path is that of the first render, so a library that opened its target before
    // loading the SoundFont would destroy the finished file.
    EXPECT_EQ(qx_render_wav(bogus.toUtf8().constData(), &t, &e, 1, 0, nullptr, 0, finished.toUtf8().constData()), 1);
    QFile again(finished);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), first.bytes);
}

TEST_F(RenderTest, NullGainsMeanUnity)
{
    const Wav unity = render(kPianoNote);
    const QString out = path(QStringLiteral("null-gains.wav"));
    const int32_t times[] = {0, 600};
    // These are the events of kPianoNote packed by hand, so the whole file, header included, can
    // be compared with the unity render.
    const int32_t events[] = {0x90 | 60 << 8 | 100 << 16, 0x80 | 60 << 8};
    ASSERT_EQ(qx_render_wav(soundFont().toUtf8().constData(), times, events, 2, 0, nullptr, 0,
                            out.toUtf8().constData()),
              0);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), unity.bytes);
}

} // namespace
