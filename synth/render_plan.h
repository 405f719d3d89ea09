// Turns the flat list of timed channel events into one event list per
// synthesizer instance ("part"), with the key shift, the drum-kit switches
// and the instrument-group gains already resolved, and chooses how many
// instances a song is worth.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace melorun::vaskel {

constexpr int kSampleRate = 44100;
constexpr int kChannels = 16;
constexpr int kDrumChannel = 9; // MIDI channel 10

// The instrument groups, in the order of the gains.
enum class InstrumentGroup : int { Drums, Bass, PianoKeys, Guitar, Strings, BrassWinds, SynthLead, Other };
constexpr int kGroupCount = 8;

// The group of a General MIDI program (0..127) on a melodic channel.
InstrumentGroup groupForProgram(int program);

// A bank-select value (controller 0) that switches a channel other than 10
// to a drum kit: 120..127, the drum banks of the XG convention. A lower
// value switches it back to melodic.
constexpr bool isDrumBank(int bankMsb) { return bankMsb >= 120; }

enum class OpKind : uint8_t {
    NoteOn,          // a = key, b = velocity (1..127)
    NoteOff,         // a = key
    KeyPressure,     // a = key, b = pressure
    Control,         // a = controller, b = value
    Program,         // a = program
    ChannelPressure, // a = pressure
    PitchBend,       // a = LSB, b = MSB
    DrumKit,         // switch to a drum kit; a = program
    MelodicKit,      // switch back to melodic; a = program, b = bank-select value
    Gain,            // the instance's output gain changes to `gain`
};

struct RenderOp {
    int64_t frame = 0;
    OpKind kind = OpKind::Control;
    uint8_t channel = 0;
    uint8_t a = 0;
    uint8_t b = 0;
    float gain = 1.0f;
};

// The events one synthesizer instance plays: whole MIDI channels and, for a
// busy channel spread over several instances, every controller event of that
// channel and a share of its notes. The channels of one instance always have
// the same gain over the whole song, since the gain is applied to the
// instance's output (its reverb and chorus included).
struct RenderPart {
    std::vector<RenderOp> ops; // in frame order; the first is the initial Gain
    double load = 0.0;         // estimated voice-seconds, for scheduling
};

struct RenderPlan {
    std::vector<RenderPart> parts;
    int64_t lastFrame = 0; // frame of the last channel event
};

// What a song asks of the synthesizer, for the choice of the instance count.
struct SongWork {
    double voiceSeconds = 0.0; // every note's length plus its release, summed
    double seconds = 0.0;      // the song's length
    bool reverb = false;       // every instance then runs its own reverb
};

// The most instances a render runs at once. Each holds its own copy of the
// SoundFont's instrument tables (about 8 MB for a small General MIDI font,
// 12 MB for a large one) and loads them when the render starts, so more
// would cost memory and start-up time on a machine with many cores without
// shortening the render much: six already share out the densest songs well.
constexpr int kMaxInstances = 6;

// How many synthesizer instances render a song in parallel on `cores` cores:
// as many as the song's work keeps busy for longer than an instance costs (its
// start and its effects over the song's length), at most one per core and at
// most kMaxInstances; at least one. The fixed cost of a render thus stays
// the same on a machine with more cores.
int chooseInstanceCount(const SongWork& work, int cores);

// Builds the plan for a machine with `cores` usable cores. Events that are
// not channel messages (status below 0x80 or 0xF0 and above) are skipped;
// times are clamped to be non-negative and never to run backwards. Channels
// whose instrument-group gains differ never share an instance, so the plan
// has at least as many parts as there are different gain courses; otherwise
// chooseInstanceCount parts, with the busiest channels split into shares so
// that the parts carry about the same load.
RenderPlan buildRenderPlan(const int32_t* times, const int32_t* events, int32_t count, int keyShift,
                           const std::array<float, kGroupCount>& gains, int cores, bool reverb = false);

} // namespace melorun::vaskel
