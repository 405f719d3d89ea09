// Turns the flat list of timed channel events into one event list per
// synthesizer instance ("part"), with the key shift, the drum-kit switches
// and the instrument-group gains already resolved.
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
    Gain,            // the channel's gain changes to `gain`
};

struct RenderOp {
    int64_t frame = 0;
    OpKind kind = OpKind::Control;
    uint8_t a = 0;
    uint8_t b = 0;
    float gain = 1.0f;
};

// The events one synthesizer instance plays: all of one MIDI channel, or,
// for a busy channel split over several instances, every controller event of
// the channel and a share of its notes.
struct RenderPart {
    int channel = 0;
    std::vector<RenderOp> ops; // in frame order; the first is the initial Gain
    double load = 0.0;         // estimated voice-seconds, for scheduling
};

struct RenderPlan {
    std::vector<RenderPart> parts;
    int64_t lastFrame = 0; // frame of the last channel event
};

// Builds the plan. Events that are not channel messages (status below 0x80 or
// 0xF0 and above) are skipped; times are clamped to be non-negative and never
// to run backwards. `maxParts` is how many instances the plan may use in all
// (at least one per used channel).
RenderPlan buildRenderPlan(const int32_t* times, const int32_t* events, int32_t count, int keyShift,
                           const std::array<float, kGroupCount>& gains, int maxParts);

} // namespace melorun::vaskel
