#include "synth/render_plan.h"

#include <algorithm>

namespace melorun::vaskel {

InstrumentGroup groupForProgram(int program)
{
    // General MIDI program families of eight.
    switch (std::clamp(program, 0, 127) / 8) {
    case 0:  // pianos
    case 1:  // chromatic percussion (celesta, vibraphone, marimba ...)
    case 2:  // organs
        return InstrumentGroup::PianoKeys;
    case 3:
        return InstrumentGroup::Guitar;
    case 4:
        return InstrumentGroup::Bass;
    case 5:  // solo strings, harp, timpani
        return InstrumentGroup::Strings;
    case 6:  // ensembles: strings and synth strings, then choir and orchestra hit
        return program < 52 ? InstrumentGroup::Strings : InstrumentGroup::Other;
    case 7:  // brass
    case 8:  // reeds
    case 9:  // pipes
        return InstrumentGroup::BrassWinds;
    case 10: // synth lead
    case 11: // synth pad
    case 12: // synth effects
        return InstrumentGroup::SynthLead;
    case 14: // percussive (agogo, steel drums, taiko, melodic tom ...)
        return InstrumentGroup::Drums;
    default: // ethnic, sound effects
        return InstrumentGroup::Other;
    }
}

namespace {

constexpr int16_t kNotHeld = -1000;
constexpr int16_t kDropped = -2000;
constexpr double kReleaseSeconds = 0.3;   // rough release time per note, for the load estimate
constexpr double kMinSplitLoad = 2.0;     // voice-seconds a share must keep to be worth an instance
constexpr int kMinNotesPerShare = 8;

int64_t msToFrame(int64_t ms) { return ms * kSampleRate / 1000; }

struct ChannelBuild {
    bool used = false;
    bool splittable = true;
    int notes = 0;
    double load = 0.0;
    std::vector<RenderOp> ops;
    std::array<int, 128> drumKeyNotes{};
};

struct ChannelState {
    int program = 0;
    bool drum = false;
    float gain = -1.0f;
    std::array<int16_t, 128> heldShift;      // shift applied to the held note of each incoming key
    std::array<int64_t, 128> soundingSince;  // by sounding key, -1 when silent
};

// Drum notes that choke each other (open/closed hi-hat and the GM pairs)
// share one key so that they always play on the same instance.
int chokeGroupKey(int key)
{
    switch (key) {
    case 44: case 46: return 42;
    case 72: return 71;
    case 74: return 73;
    case 79: return 78;
    case 81: return 80;
    default: return key;
    }
}

bool breaksSplitting(int controller, int value)
{
    // Portamento, legato and mono mode make a note depend on the one before.
    switch (controller) {
    case 65: case 68: return value >= 64;
    case 84: case 126: case 127: return true;
    default: return false;
    }
}

// Spreads one channel's events over `shares` parts.
void splitChannel(int channel, ChannelBuild& build, int shares, std::vector<RenderPart>& out)
{
    const size_t first = out.size();
    for (int s = 0; s < shares; ++s) {
        RenderPart part;
        part.channel = channel;
        part.load = build.load / shares;
        part.ops.reserve(build.ops.size() / shares + 64);
        out.push_back(std::move(part));
    }
    auto share = [&](int s) -> std::vector<RenderOp>& { return out[first + s].ops; };
    auto broadcast = [&](const RenderOp& op) {
        for (int s = 0; s < shares; ++s)
            share(s).push_back(op);
    };

    // Drum keys are given to shares by how many notes they carry (largest first),
    // keeping choke groups together.
    std::array<int, 128> drumShare{};
    {
        std::array<int, 128> groupNotes{};
        for (int k = 0; k < 128; ++k)
            groupNotes[chokeGroupKey(k)] += build.drumKeyNotes[k];
        std::array<int, 128> order;
        for (int k = 0; k < 128; ++k)
            order[k] = k;
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return groupNotes[x] > groupNotes[y]; });
        std::vector<int> shareNotes(shares, 0);
        std::array<int, 128> groupShare{};
        for (int k : order) {
            const int s = int(std::min_element(shareNotes.begin(), shareNotes.end()) - shareNotes.begin());
            groupShare[k] = s;
            shareNotes[s] += groupNotes[k];
        }
        for (int k = 0; k < 128; ++k)
            drumShare[k] = groupShare[chokeGroupKey(k)];
    }

    // A key stays with its share while it may still sound from a held pedal,
    // so that a repeated note ends the previous one as it would on one instance.
    std::array<int, 128> owner;
    owner.fill(-1);
    std::array<bool, 128> pedalHeld{};
    bool sustain = false, sostenuto = false;
    bool drumMode = channel == kDrumChannel;
    int next = 0;
    auto releasePedalHeld = [&] {
        for (int k = 0; k < 128; ++k) {
            if (pedalHeld[k]) {
                pedalHeld[k] = false;
                owner[k] = -1;
            }
        }
    };

    for (const RenderOp& op : build.ops) {
        switch (op.kind) {
        case OpKind::NoteOn: {
            int s = owner[op.a];
            if (s < 0) {
                if (drumMode) {
                    s = drumShare[op.a];
                } else {
                    s = next;
                    next = (next + 1) % shares;
                }
            }
            owner[op.a] = s;
            pedalHeld[op.a] = false;
            share(s).push_back(op);
            break;
        }
        case OpKind::NoteOff: {
            const int s = owner[op.a];
            if (s < 0) {
                broadcast(op);
                break;
            }
            share(s).push_back(op);
            if (sustain || sostenuto)
                pedalHeld[op.a] = true;
            else
                owner[op.a] = -1;
            break;
        }
        case OpKind::KeyPressure:
            if (owner[op.a] >= 0)
                share(owner[op.a]).push_back(op);
            else
                broadcast(op);
            break;
        case OpKind::Control:
            broadcast(op);
            if (op.a == 64 || op.a == 66) {
                (op.a == 64 ? sustain : sostenuto) = op.b >= 64;
                if (!sustain && !sostenuto)
                    releasePedalHeld();
            } else if (op.a == 120) {
                owner.fill(-1);
                pedalHeld.fill(false);
            } else if (op.a == 123) {
                for (int k = 0; k < 128; ++k) {
                    if (owner[k] >= 0 && !(sustain || sostenuto))
                        owner[k] = -1;
                    else if (owner[k] >= 0)
                        pedalHeld[k] = true;
                }
            }
            break;
        case OpKind::DrumKit:
            drumMode = true;
            broadcast(op);
            break;
        case OpKind::MelodicKit:
            drumMode = false;
            broadcast(op);
            break;
        default:
            broadcast(op);
            break;
        }
    }
}

} // namespace

RenderPlan buildRenderPlan(const int32_t* times, const int32_t* events, int32_t count, int keyShift,
                           const std::array<float, kGroupCount>& gains, int maxParts)
{
    std::array<ChannelBuild, kChannels> builds;
    std::array<ChannelState, kChannels> states;
    for (int c = 0; c < kChannels; ++c) {
        states[c].drum = c == kDrumChannel;
        states[c].heldShift.fill(kNotHeld);
        states[c].soundingSince.fill(-1);
    }
    RenderPlan plan;

    auto channelGain = [&](int c) {
        const ChannelState& s = states[c];
        return gains[size_t(s.drum ? InstrumentGroup::Drums : groupForProgram(s.program))];
    };
    auto pushGain = [&](int c, int64_t frame) {
        const float g = channelGain(c);
        if (g != states[c].gain) {
            states[c].gain = g;
            builds[c].ops.push_back(RenderOp{frame, OpKind::Gain, 0, 0, g});
        }
    };
    auto noteEnded = [&](int c, int key, int64_t frame) {
        int64_t& since = states[c].soundingSince[key];
        if (since >= 0) {
            builds[c].load += double(frame - since) / kSampleRate + kReleaseSeconds;
            since = -1;
        }
    };
    // The sounding key for an incoming key, or -1 when the note is not played.
    auto soundingKey = [&](int c, int key, bool endsNote) {
        ChannelState& s = states[c];
        int shift = s.drum ? 0 : keyShift;
        if (s.heldShift[key] != kNotHeld) {
            if (s.heldShift[key] == kDropped) {
                if (endsNote)
                    s.heldShift[key] = kNotHeld;
                return -1;
            }
            shift = s.heldShift[key];
            if (endsNote)
                s.heldShift[key] = kNotHeld;
        }
        const int sounding = key + shift;
        return sounding < 0 || sounding > 127 ? -1 : sounding;
    };

    int64_t previousMs = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t event = uint32_t(events[i]);
        const int status = int(event & 0xFF);
        if (status < 0x80 || status >= 0xF0)
            continue;
        const int64_t ms = std::max<int64_t>(previousMs, times[i]);
        previousMs = ms;
        const int64_t frame = msToFrame(ms);
        const int c = status & 0x0F;
        const int d1 = int((event >> 8) & 0x7F);
        const int d2 = int((event >> 16) & 0x7F);
        ChannelBuild& build = builds[c];
        ChannelState& state = states[c];
        if (!build.used) {
            build.used = true;
            pushGain(c, 0);
        }
        plan.lastFrame = frame;

        switch (status & 0xF0) {
        case 0x90:
            if (d2 > 0) {
                const int shift = state.drum ? 0 : keyShift;
                const int sounding = d1 + shift;
                if (sounding < 0 || sounding > 127) {
                    state.heldShift[d1] = kDropped;
                    break;
                }
                state.heldShift[d1] = int16_t(shift);
                noteEnded(c, sounding, frame);
                state.soundingSince[sounding] = frame;
                build.ops.push_back(RenderOp{frame, OpKind::NoteOn, uint8_t(sounding), uint8_t(d2)});
                ++build.notes;
                if (state.drum)
                    ++build.drumKeyNotes[sounding];
                break;
            }
            [[fallthrough]];
        case 0x80: {
            const int sounding = soundingKey(c, d1, true);
            if (sounding < 0)
                break;
            noteEnded(c, sounding, frame);
            build.ops.push_back(RenderOp{frame, OpKind::NoteOff, uint8_t(sounding)});
            break;
        }
        case 0xA0: {
            const int sounding = soundingKey(c, d1, false);
            if (sounding >= 0)
                build.ops.push_back(RenderOp{frame, OpKind::KeyPressure, uint8_t(sounding), uint8_t(d2)});
            break;
        }
        case 0xB0:
            if (d1 == 0 && c != kDrumChannel) {
                const bool drum = isDrumBank(d2);
                if (drum != state.drum) {
                    state.drum = drum;
                    build.ops.push_back(RenderOp{frame, drum ? OpKind::DrumKit : OpKind::MelodicKit,
                                                 uint8_t(state.program), uint8_t(d2)});
                    pushGain(c, frame);
                    break;
                }
                if (drum)
                    break; // already a drum kit
            }
            if (breaksSplitting(d1, d2))
                build.splittable = false;
            if (d1 == 120 || d1 == 123) {
                for (int k = 0; k < 128; ++k) {
                    noteEnded(c, k, frame);
                    state.heldShift[k] = kNotHeld;
                }
            }
            build.ops.push_back(RenderOp{frame, OpKind::Control, uint8_t(d1), uint8_t(d2)});
            break;
        case 0xC0:
            state.program = d1;
            build.ops.push_back(RenderOp{frame, OpKind::Program, uint8_t(d1)});
            pushGain(c, frame);
            break;
        case 0xD0:
            build.ops.push_back(RenderOp{frame, OpKind::ChannelPressure, uint8_t(d1)});
            break;
        case 0xE0:
            build.ops.push_back(RenderOp{frame, OpKind::PitchBend, uint8_t(d1), uint8_t(d2)});
            break;
        default:
            break;
        }
    }
    for (int c = 0; c < kChannels; ++c)
        for (int k = 0; k < 128; ++k)
            noteEnded(c, k, plan.lastFrame);

    // How many instances each channel gets: one each, then more for the
    // busiest channels while instances are left.
    std::array<int, kChannels> shares{};
    int total = 0;
    for (int c = 0; c < kChannels; ++c) {
        if (builds[c].used) {
            shares[c] = 1;
            ++total;
        }
    }
    while (total < maxParts) {
        int best = -1;
        double bestLoad = kMinSplitLoad;
        for (int c = 0; c < kChannels; ++c) {
            const ChannelBuild& b = builds[c];
            if (!b.used || !b.splittable || b.notes < kMinNotesPerShare * (shares[c] + 1))
                continue;
            const double perShare = b.load / shares[c];
            if (perShare > bestLoad) {
                bestLoad = perShare;
                best = c;
            }
        }
        if (best < 0)
            break;
        ++shares[best];
        ++total;
    }

    plan.parts.reserve(size_t(total));
    for (int c = 0; c < kChannels; ++c) {
        if (!builds[c].used)
            continue;
        if (shares[c] == 1) {
            RenderPart part;
            part.channel = c;
            part.load = builds[c].load;
            part.ops = std::move(builds[c].ops);
            plan.parts.push_back(std::move(part));
        } else {
            splitChannel(c, builds[c], shares[c], plan.parts);
        }
    }
    // Busiest first, so that they start first.
    std::stable_sort(plan.parts.begin(), plan.parts.end(),
                     [](const RenderPart& x, const RenderPart& y) { return x.load > y.load; });
    return plan;
}

} // namespace melorun::vaskel
