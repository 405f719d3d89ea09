#include "synth/render_engine.h"

#include "synth/vaskel.h"
#include "synth/wav_file.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace melorun::vaskel {

namespace {

constexpr int64_t kWindowFrames = 16384; // mixing granularity (about 0.37 s)
// Windows a part may run ahead of the last one written (about 9 s): enough
// for parts whose busy stretches come at different times, while the mix in
// memory stays small.
constexpr int64_t kWindowSlots = 24;
constexpr int64_t kSilenceCheckFrames = 1024;
constexpr int kGainRampFrames = 256;

// One FluidSynth instance with its settings.
class Synth {
public:
    Synth() = default;
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;
    ~Synth()
    {
        if (m_synth)
            delete_fluid_synth(m_synth);
        if (m_settings)
            delete_fluid_settings(m_settings);
    }

    // Creates the instance and loads the SoundFont; a qx_render_wav code.
    int create(const std::string& soundFontPath, float reverb)
    {
        m_settings = new_fluid_settings();
        if (!m_settings)
            return QX_RENDER_SYNTH_FAILED;
        fluid_settings_setnum(m_settings, "synth.sample-rate", kSampleRate);
        fluid_settings_setnum(m_settings, "synth.gain", 0.2);
        fluid_settings_setint(m_settings, "synth.threadsafe-api", 0);
        fluid_settings_setint(m_settings, "synth.cpu-cores", 1);
        fluid_settings_setint(m_settings, "synth.lock-memory", 0);
        // Each instance plays one or two instruments, so it loads only their
        // samples, when a channel selects them; FluidSynth's sample cache then
        // holds each sample once for all the instances of a render. Loading
        // the whole font per instance kept it once too, but every instance
        // also kept its own tables of the whole font (several MB each with a
        // large General MIDI font).
        fluid_settings_setint(m_settings, "synth.dynamic-sample-loading", 1);
        // Chorus as FluidSynth plays it by default: the SoundFont and the song
        // (controller 93) decide how much each note gets.
        fluid_settings_setint(m_settings, "synth.chorus.active", 1);
        fluid_settings_setint(m_settings, "synth.reverb.active", reverb > 0.0f ? 1 : 0);
        if (reverb > 0.0f) {
            // The amount sets the wet level and, more gently, the size of the room.
            fluid_settings_setnum(m_settings, "synth.reverb.level", reverb);
            fluid_settings_setnum(m_settings, "synth.reverb.room-size", 0.2 + 0.6 * reverb);
            fluid_settings_setnum(m_settings, "synth.reverb.damp", 0.2);
            fluid_settings_setnum(m_settings, "synth.reverb.width", 0.5);
        }
        m_synth = new_fluid_synth(m_settings);
        if (!m_synth)
            return QX_RENDER_SYNTH_FAILED;
        if (fluid_synth_sfload(m_synth, soundFontPath.c_str(), 1) == FLUID_FAILED)
            return QX_RENDER_SOUNDFONT_FAILED;
        return QX_RENDER_OK;
    }

    fluid_synth_t* get() const { return m_synth; }

private:
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
};

// Adds the parts' windows together and writes each window once every part
// has passed it. Parts may run at most kWindowSlots windows ahead of the
// last window written, which bounds the memory of a long song. At the start
// they may not run ahead at all, and one window further with every window
// written: on a busy machine the processors then go to the first windows,
// which a listener waits for, before any part runs ahead.
class Mixer {
public:
    Mixer(size_t parts, WavFile& out, Progress progress, int64_t firstWindow)
        : m_parts(parts, PartProgress{firstWindow, false}), m_out(out), m_progress(progress),
          m_slots(size_t(kWindowSlots)), m_firstWindow(firstWindow), m_written(firstWindow)
    {
        for (auto& slot : m_slots)
            slot.assign(size_t(kWindowFrames) * 2, 0.0f);
    }

    // Waits until window `w` may be rendered; false when the render failed.
    bool waitForWindow(int64_t w)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
            const int64_t ahead = std::min(kWindowSlots, 1 + (m_written - m_firstWindow));
            return m_code != QX_RENDER_OK || w < m_written + ahead;
        });
        return m_code == QX_RENDER_OK;
    }

    // Part `p` hands in window `w`; `endFrame` >= 0 when that was its last.
    void contribute(size_t p, int64_t w, const float* frames, int64_t endFrame)
    {
        std::lock_guard lock(m_mutex);
        if (m_code != QX_RENDER_OK)
            return;
        std::vector<float>& slot = m_slots[size_t(w % kWindowSlots)];
        for (size_t i = 0; i < slot.size(); ++i)
            slot[i] += frames[i];
        m_parts[p].next = w + 1;
        if (endFrame >= 0) {
            m_parts[p].ended = true;
            m_end = std::max(m_end, endFrame);
        }
        writeFinishedWindows();
        m_changed.notify_all();
    }

    void fail(int code)
    {
        std::lock_guard lock(m_mutex);
        if (m_code == QX_RENDER_OK)
            m_code = code;
        m_changed.notify_all();
    }

    // After every part has ended: writes the rest, `minFrames` at least.
    int finish(int64_t minFrames)
    {
        std::lock_guard lock(m_mutex);
        if (m_code != QX_RENDER_OK)
            return m_code;
        const int64_t total = std::max(m_end, minFrames);
        for (int64_t w = m_written; w * kWindowFrames < total; ++w) {
            const int64_t frames = std::min(kWindowFrames, total - w * kWindowFrames);
            if (!m_out.write(m_slots[size_t(w % kWindowSlots)].data(), frames))
                return QX_RENDER_WRITE_FAILED;
        }
        if (!publish())
            return m_code;
        return QX_RENDER_OK;
    }

private:
    struct PartProgress {
        int64_t next = 0;   // windows handed in
        bool ended = false;
    };

    // Writes whole windows that every running part has passed. While a part
    // is still running the song goes on past such a window; the windows after
    // the last part has ended are left to finish(), which knows the length.
    void writeFinishedWindows()
    {
        for (;;) {
            bool running = false;
            for (const PartProgress& p : m_parts) {
                if (p.ended)
                    continue;
                running = true;
                if (p.next <= m_written)
                    return;
            }
            if (!running)
                return;
            std::vector<float>& slot = m_slots[size_t(m_written % kWindowSlots)];
            if (!m_out.write(slot.data(), kWindowFrames)) {
                m_code = QX_RENDER_WRITE_FAILED;
                return;
            }
            std::fill(slot.begin(), slot.end(), 0.0f);
            ++m_written;
            if (!publish())
                return;
        }
    }

    // Makes the audio written so far readable and tells the progress
    // callback; false (with the code set) when the render must end.
    bool publish()
    {
        if (!m_progress.callback)
            return true;
        if (!m_out.flush()) {
            m_code = QX_RENDER_WRITE_FAILED;
            return false;
        }
        if (m_progress.callback(m_progress.context, m_out.partialPath().c_str(), m_out.bytes()) != 0) {
            m_code = QX_RENDER_STOPPED;
            return false;
        }
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<PartProgress> m_parts;
    WavFile& m_out;
    Progress m_progress;
    std::vector<std::vector<float>> m_slots;
    const int64_t m_firstWindow;
    int64_t m_written = 0; // windows in the file
    int64_t m_end = 0;
    int m_code = QX_RENDER_OK;
};

// A gain that moves to a new value over a short ramp instead of jumping.
struct RampedGain {
    float value = 1.0f;
    float target = 1.0f;
    float step = 0.0f;
    int left = 0;
    bool started = false;

    void set(float g)
    {
        if (!started) {
            value = target = g;
            started = true;
            return;
        }
        target = g;
        left = kGainRampFrames;
        step = (target - value) / kGainRampFrames;
    }

    // Takes the value it is moving to at once.
    void settle()
    {
        value = target;
        left = 0;
    }

    void apply(float* lr, int64_t frames)
    {
        int64_t i = 0;
        for (; i < frames && left > 0; ++i, --left) {
            value += step;
            lr[2 * i] *= value;
            lr[2 * i + 1] *= value;
        }
        if (left == 0)
            value = target;
        if (value == 1.0f)
            return;
        for (; i < frames; ++i) {
            lr[2 * i] *= value;
            lr[2 * i + 1] *= value;
        }
    }
};

void applyOp(fluid_synth_t* s, const RenderOp& op, RampedGain& gain)
{
    const int ch = op.channel;
    switch (op.kind) {
    case OpKind::NoteOn:
        fluid_synth_noteon(s, ch, op.a, op.b);
        break;
    case OpKind::NoteOff:
        fluid_synth_noteoff(s, ch, op.a);
        break;
    case OpKind::KeyPressure:
        fluid_synth_key_pressure(s, ch, op.a, op.b);
        break;
    case OpKind::Control:
        fluid_synth_cc(s, ch, op.a, op.b);
        break;
    case OpKind::Program:
        fluid_synth_program_change(s, ch, op.a);
        break;
    case OpKind::ChannelPressure:
        fluid_synth_channel_pressure(s, ch, op.a);
        break;
    case OpKind::PitchBend:
        fluid_synth_pitch_bend(s, ch, op.a | (op.b << 7));
        break;
    case OpKind::DrumKit:
        fluid_synth_set_channel_type(s, ch, CHANNEL_TYPE_DRUM);
        fluid_synth_program_change(s, ch, op.a);
        break;
    case OpKind::MelodicKit:
        fluid_synth_set_channel_type(s, ch, CHANNEL_TYPE_MELODIC);
        fluid_synth_cc(s, ch, 0, op.b);
        fluid_synth_program_change(s, ch, op.a);
        break;
    case OpKind::Gain:
        gain.set(op.gain);
        break;
    }
}

// Plays one part through its instance and hands its windows to the mixer.
// After the last event the part goes on while voices sound (at most
// kRingOutFrames), then for kTailFrames while its output fades out.
void renderPart(const RenderPart& part, size_t index, fluid_synth_t* synth, Mixer& mixer, int64_t firstWindow)
{
    std::vector<float> buffer(size_t(kWindowFrames) * 2);
    const std::vector<RenderOp>& ops = part.ops;
    const int64_t lastOp = ops.empty() ? 0 : ops.back().frame;
    const int64_t ringOutEnd = lastOp + kRingOutFrames;
    size_t next = 0;
    int64_t end = -1;
    RampedGain gain;

    // Joining the song later: every setting the song made before the first
    // window applies, silently; the notes still held there start with it.
    const int64_t startFrame = firstWindow * kWindowFrames;
    std::array<std::array<uint8_t, 128>, kChannels> held{};
    for (; next < ops.size() && ops[next].frame < startFrame; ++next) {
        const RenderOp& op = ops[next];
        std::array<uint8_t, 128>& keys = held[op.channel % kChannels];
        switch (op.kind) {
        case OpKind::NoteOn:
            keys[op.a] = op.b;
            break;
        case OpKind::NoteOff:
            keys[op.a] = 0;
            break;
        case OpKind::KeyPressure:
            break;
        case OpKind::Control:
            if (op.a == 120 || op.a == 123)
                keys.fill(0);
            applyOp(synth, op, gain);
            break;
        default:
            applyOp(synth, op, gain);
            break;
        }
    }
    gain.settle();
    for (int channel = 0; channel < kChannels; ++channel)
        for (int key = 0; key < 128; ++key)
            if (const uint8_t velocity = held[size_t(channel)][size_t(key)])
                fluid_synth_noteon(synth, channel, key, velocity);

    for (int64_t w = firstWindow;; ++w) {
        if (!mixer.waitForWindow(w))
            return;
        const int64_t start = w * kWindowFrames;
        const int64_t stop = start + kWindowFrames;
        int64_t cur = start;
        while (cur < stop) {
            while (next < ops.size() && ops[next].frame <= cur)
                applyOp(synth, ops[next++], gain);
            int64_t until = stop;
            if (next < ops.size()) {
                until = std::min(until, ops[next].frame);
            } else if (end < 0) {
                if (fluid_synth_get_active_voice_count(synth) == 0 || cur >= ringOutEnd)
                    end = cur + kTailFrames;
                else
                    until = std::min(until, cur + kSilenceCheckFrames);
            }
            if (end >= 0)
                until = std::min(until, end);
            if (until <= cur)
                break;
            float* out = buffer.data() + (cur - start) * 2;
            const int64_t n = until - cur;
            fluid_synth_write_float(synth, int(n), out, 0, 2, out, 1, 2);
            gain.apply(out, n);
            if (end >= 0) {
                for (int64_t i = 0; i < n; ++i) {
                    const float fade = float(end - (cur + i)) / float(kTailFrames);
                    out[2 * i] *= fade;
                    out[2 * i + 1] *= fade;
                }
            }
            cur = until;
        }
        if (end >= 0 && cur >= end) {
            std::fill(buffer.begin() + (cur - start) * 2, buffer.end(), 0.0f);
            mixer.contribute(index, w, buffer.data(), end);
            return;
        }
        mixer.contribute(index, w, buffer.data(), -1);
    }
}

// FluidSynth fills its shared tables (conversions, default modulators) when
// the first instance of the process is made, without a lock; one instance
// made and dropped before any render runs its parts in parallel does it once.
void prepareFluidSynth()
{
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_settings_t* settings = new_fluid_settings();
        if (!settings)
            return;
        if (fluid_synth_t* synth = new_fluid_synth(settings))
            delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    });
}

// One part on its own instance, made here: the instances of a render load
// the SoundFont at the same time, sharing its sample data through
// FluidSynth's sample cache (see Synth::create). A SoundFont that does not
// load fails every part alike.
void runPart(const RenderPlan& plan, size_t index, const std::string& soundFontPath, float reverb, Mixer& mixer,
             int64_t firstWindow)
{
    try {
        Synth synth;
        const int code = synth.create(soundFontPath, reverb);
        if (code != QX_RENDER_OK) {
            mixer.fail(code);
            return;
        }
        renderPart(plan.parts[index], index, synth.get(), mixer, firstWindow);
    } catch (...) {
        mixer.fail(QX_RENDER_SYNTH_FAILED);
    }
}

int renderPlanHere(const RenderPlan& plan, const std::string& soundFontPath, float reverb, const std::string& wavPath,
                   Progress progress, int64_t startFrame)
{
    if (plan.parts.empty())
        return QX_RENDER_BAD_ARGUMENTS;
    prepareFluidSynth();

    // A start past the song's end still gives its last window.
    const int64_t lastWindow = (plan.lastFrame + kRingOutFrames) / kWindowFrames;
    const int64_t firstWindow = std::clamp<int64_t>(startFrame / kWindowFrames, 0, lastWindow);
    WavFile out;
    if (!out.open(wavPath, kSampleRate) || !out.skip(firstWindow * kWindowFrames))
        return QX_RENDER_WRITE_FAILED;

    Mixer mixer(plan.parts.size(), out, progress, firstWindow);
    std::vector<std::thread> threads;
    try {
        for (size_t p = 1; p < plan.parts.size(); ++p)
            threads.emplace_back(runPart, std::cref(plan), p, std::cref(soundFontPath), reverb, std::ref(mixer),
                                 firstWindow);
    } catch (...) {
        mixer.fail(QX_RENDER_SYNTH_FAILED);
    }
    runPart(plan, 0, soundFontPath, reverb, mixer, firstWindow);
    for (std::thread& t : threads)
        t.join();

    const int code = mixer.finish(kTailFrames);
    if (code != QX_RENDER_OK)
        return code;
    return out.commit() ? QX_RENDER_OK : QX_RENDER_WRITE_FAILED;
}

} // namespace

int renderPlan(const RenderPlan& plan, const std::string& soundFontPath, float reverb, const std::string& wavPath,
               Progress progress, int64_t startFrame)
{
    // FluidSynth loads a whole SoundFont's samples with OpenMP (not the way
    // the instances here load them, instrument by instrument, each with
    // synth.cpu-cores at 1), and the OpenMP runtime keeps an idle team of
    // threads for every thread that has used it, for as long as that thread
    // lives. The caller's thread may live for the whole day (a pool thread of
    // the kiosk), so the render runs on a thread of its own that ends with it
    // and would take such a team along.
    int code = QX_RENDER_SYNTH_FAILED;
    try {
        std::thread render([&] {
            try {
                code = renderPlanHere(plan, soundFontPath, reverb, wavPath, progress, startFrame);
            } catch (...) {
                code = QX_RENDER_SYNTH_FAILED;
            }
        });
        render.join();
    } catch (...) {
        return QX_RENDER_SYNTH_FAILED;
    }
    return code;
}

} // namespace melorun::vaskel
