#include "synth/render_plan.h"

#include <algorithm>
#include <cmath>
#include <utility>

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
constexpr double kMinSplitLoad = 2.0;     // voice-seconds a share must keep to be worth splitting off
constexpr int kMinNotesPerShare = 8;
// An instance's costs in voice-seconds (a voice-second takes 1 to 3 ms of
// CPU time, by SoundFont): its start (about 30 ms), and per second of the
// song its chorus, mixing and buffers (about 0.7 ms) or, with reverb, its
// reverb as well (about 2.5 ms more).
constexpr double kInstanceStartLoad = 15.0;
constexpr double kEffectsLoadPerSecond = 0.5;
constexpr double kReverbLoadPerSecond = 1.5;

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

// One channel's events, or a share of them, bound for one instance.
struct Piece {
    int instance = 0;
    std::vector<RenderOp> ops;
};

// Spreads one channel's events over several instances, `weights[s]` the part
// of the channel's notes that share s takes: every share gets all of the
// channel's controller and program events, and each note goes to one share.
void splitChannel(int channel, const ChannelBuild& build, const std::vector<double>& weights, std::vector<Piece>& out)
{
    const size_t first = out.size();
    const int shares = int(weights.size());
    double total = 0.0;
    for (double w : weights)
        total += w;
    for (int s = 0; s < shares; ++s) {
        Piece piece;
        piece.ops.reserve(size_t(double(build.ops.size()) * weights[size_t(s)] / total) + 64);
        out.push_back(std::move(piece));
    }
    auto share = [&](int s) -> std::vector<RenderOp>& { return out[first + size_t(s)].ops; };
    auto broadcast = [&](const RenderOp& op) {
        for (int s = 0; s < shares; ++s)
            share(s).push_back(op);
    };
    // The share that is furthest behind its part of the notes takes the next.
    std::vector<double> taken(size_t(shares), 0.0);
    auto neediest = [&](double notes) {
        int best = 0;
        double bestFill = 0.0;
        for (int s = 0; s < shares; ++s) {
            const double fill = (taken[size_t(s)] + notes) / weights[size_t(s)];
            if (s == 0 || fill < bestFill) {
                best = s;
                bestFill = fill;
            }
        }
        return best;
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
        std::array<int, 128> groupShare{};
        for (int k : order) {
            const int s = neediest(groupNotes[k]);
            groupShare[k] = s;
            taken[size_t(s)] += groupNotes[k];
        }
        for (int k = 0; k < 128; ++k)
            drumShare[k] = groupShare[chokeGroupKey(k)];
        std::fill(taken.begin(), taken.end(), 0.0);
    }

    // A key stays with its share while it may still sound from a held pedal,
    // so that a repeated note ends the previous one as it would on one instance.
    std::array<int, 128> owner;
    owner.fill(-1);
    std::array<bool, 128> pedalHeld{};
    bool sustain = false, sostenuto = false;
    bool drumMode = channel == kDrumChannel;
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
                s = drumMode ? drumShare[op.a] : neediest(1.0);
                if (!drumMode)
                    taken[size_t(s)] += 1.0;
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

// Channels share an instance only when their gains run the same course:
// the same gain from the same frames on. Of several changes at one frame
// (a program change right at the start) only the last counts.
std::vector<std::pair<int64_t, float>> gainCourse(const ChannelBuild& build)
{
    std::vector<std::pair<int64_t, float>> course;
    for (const RenderOp& op : build.ops) {
        if (op.kind != OpKind::Gain)
            continue;
        if (!course.empty() && course.back().first == op.frame)
            course.back().second = op.gain;
        else
            course.emplace_back(op.frame, op.gain);
    }
    return course;
}

} // namespace

RenderPlan buildRenderPlan(const int32_t* times, const int32_t* events, int32_t count, int keyShift,
                           const std::array<float, kGroupCount>& gains, int cores, bool reverb)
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
            builds[c].ops.push_back(RenderOp{frame, OpKind::Gain, uint8_t(c), 0, 0, g});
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
        const uint8_t ch = uint8_t(c);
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
                build.ops.push_back(RenderOp{frame, OpKind::NoteOn, ch, uint8_t(sounding), uint8_t(d2)});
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
            build.ops.push_back(RenderOp{frame, OpKind::NoteOff, ch, uint8_t(sounding)});
            break;
        }
        case 0xA0: {
            const int sounding = soundingKey(c, d1, false);
            if (sounding >= 0)
                build.ops.push_back(RenderOp{frame, OpKind::KeyPressure, ch, uint8_t(sounding), uint8_t(d2)});
            break;
        }
        case 0xB0:
            if (d1 == 0 && c != kDrumChannel) {
                const bool drum = isDrumBank(d2);
                if (drum != state.drum) {
                    state.drum = drum;
                    build.ops.push_back(RenderOp{frame, drum ? OpKind::DrumKit : OpKind::MelodicKit, ch,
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
            build.ops.push_back(RenderOp{frame, OpKind::Control, ch, uint8_t(d1), uint8_t(d2)});
            break;
        case 0xC0:
            state.program = d1;
            build.ops.push_back(RenderOp{frame, OpKind::Program, ch, uint8_t(d1)});
            pushGain(c, frame);
            break;
        case 0xD0:
            build.ops.push_back(RenderOp{frame, OpKind::ChannelPressure, ch, uint8_t(d1)});
            break;
        case 0xE0:
            build.ops.push_back(RenderOp{frame, OpKind::PitchBend, ch, uint8_t(d1), uint8_t(d2)});
            break;
        default:
            break;
        }
    }
    for (int c = 0; c < kChannels; ++c)
        for (int k = 0; k < 128; ++k)
            noteEnded(c, k, plan.lastFrame);

    // Channels of the same gain course may share instances; each course gets
    // instances in proportion to its load, one at least.
    struct Course {
        std::vector<std::pair<int64_t, float>> gains;
        std::vector<int> channels;
        double load = 0.0;
        int instances = 1;
        int firstInstance = 0;
    };
    std::vector<Course> courses;
    SongWork work;
    work.seconds = double(plan.lastFrame) / kSampleRate;
    work.reverb = reverb;
    for (int c = 0; c < kChannels; ++c) {
        if (!builds[c].used)
            continue;
        auto gains = gainCourse(builds[c]);
        auto same = std::find_if(courses.begin(), courses.end(), [&](const Course& k) { return k.gains == gains; });
        if (same == courses.end()) {
            courses.push_back(Course{std::move(gains), {}, 0.0, 1, 0});
            same = courses.end() - 1;
        }
        same->channels.push_back(c);
        same->load += builds[c].load;
        work.voiceSeconds += builds[c].load;
    }
    if (courses.empty()) {
        // A song without channel events still runs one instance: it checks
        // the SoundFont and gives the file its length of silence.
        RenderPart part;
        part.ops.push_back(RenderOp{0, OpKind::Gain, 0, 0, 0, 1.0f});
        plan.parts.push_back(std::move(part));
        return plan;
    }
    const int instances = std::max(chooseInstanceCount(work, cores), int(courses.size()));
    for (int given = int(courses.size()); given < instances; ++given) {
        auto neediest = std::max_element(courses.begin(), courses.end(), [](const Course& x, const Course& y) {
            return x.load / x.instances < y.load / y.instances;
        });
        ++neediest->instances;
    }
    int nextInstance = 0;
    for (Course& course : courses) {
        course.firstInstance = nextInstance;
        nextInstance += course.instances;
    }

    // Within a course, the busiest channels first, each whole to the least
    // loaded instance while it fits there; a channel that does not fit is
    // spread over the least loaded instances, filling each up to the course's
    // share per instance, when it can be split.
    std::vector<double> loads(size_t(instances), 0.0);
    std::vector<Piece> pieces;
    for (const Course& course : courses) {
        const double target = course.load / course.instances;
        std::vector<int> channels = course.channels;
        std::stable_sort(channels.begin(), channels.end(),
                         [&](int x, int y) { return builds[x].load > builds[y].load; });
        auto byLoad = [&] {
            std::vector<int> order(size_t(course.instances));
            for (int i = 0; i < course.instances; ++i)
                order[size_t(i)] = course.firstInstance + i;
            std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return loads[x] < loads[y]; });
            return order;
        };
        for (int c : channels) {
            ChannelBuild& build = builds[c];
            const std::vector<int> order = byLoad();
            const double room = target - loads[size_t(order.front())];
            std::vector<int> targets;
            std::vector<double> weights;
            if (build.splittable && build.load > room + kMinSplitLoad) {
                double left = build.load;
                for (int i : order) {
                    const double take = std::min(left, target - loads[size_t(i)]);
                    if (take < kMinSplitLoad)
                        continue;
                    targets.push_back(i);
                    weights.push_back(take);
                    left -= take;
                    if (left < kMinSplitLoad)
                        break;
                }
                // Rounding leaves a little over: the least loaded share takes it.
                if (!weights.empty() && left > 0)
                    weights.front() += left;
                // A share needs a few notes of its own to be worth an instance.
                while (targets.size() > 1 && build.notes < kMinNotesPerShare * int(targets.size())) {
                    weights[weights.size() - 2] += weights.back();
                    weights.pop_back();
                    targets.pop_back();
                }
            }
            if (targets.size() <= 1) {
                const int i = targets.empty() ? order.front() : targets.front();
                loads[size_t(i)] += build.load;
                pieces.push_back(Piece{i, std::move(build.ops)});
                continue;
            }
            const size_t first = pieces.size();
            splitChannel(c, build, weights, pieces);
            for (size_t s = 0; s < targets.size(); ++s) {
                pieces[first + s].instance = targets[s];
                loads[size_t(targets[s])] += weights[s];
            }
        }
    }

    // Each instance plays its pieces merged in time order, with the gains of
    // its course (the same for all its channels) applied to its output.
    plan.parts.resize(size_t(instances));
    for (const Course& course : courses) {
        for (int i = course.firstInstance; i < course.firstInstance + course.instances; ++i) {
            RenderPart& part = plan.parts[size_t(i)];
            part.load = loads[size_t(i)];
            for (const auto& [frame, gain] : course.gains)
                part.ops.push_back(RenderOp{frame, OpKind::Gain, 0, 0, 0, gain});
        }
    }
    for (Piece& piece : pieces) {
        std::vector<RenderOp>& ops = plan.parts[size_t(piece.instance)].ops;
        for (const RenderOp& op : piece.ops)
            if (op.kind != OpKind::Gain)
                ops.push_back(op);
        std::vector<RenderOp>().swap(piece.ops);
    }
    for (RenderPart& part : plan.parts)
        std::stable_sort(part.ops.begin(), part.ops.end(),
                         [](const RenderOp& x, const RenderOp& y) { return x.frame < y.frame; });
    // An instance left without notes (a course with few channels) is dropped.
    plan.parts.erase(std::remove_if(plan.parts.begin(), plan.parts.end(),
                                    [](const RenderPart& part) {
                                        return std::none_of(part.ops.begin(), part.ops.end(), [](const RenderOp& op) {
                                            return op.kind != OpKind::Gain;
                                        });
                                    }),
                     plan.parts.end());
    // Busiest first, so that they start first.
    std::stable_sort(plan.parts.begin(), plan.parts.end(),
                     [](const RenderPart& x, const RenderPart& y) { return x.load > y.load; });
    return plan;
}

int chooseInstanceCount(const SongWork& work, int cores)
{
    // An instance is worth its cost while the share of the work it takes
    // over is larger.
    const double perSecond = work.reverb ? kReverbLoadPerSecond : kEffectsLoadPerSecond;
    const double cost = kInstanceStartLoad + std::max(0.0, work.seconds) * perSecond;
    const double worth = std::floor(std::max(0.0, work.voiceSeconds) / cost);
    const int limit = std::clamp(cores, 1, kMaxInstances);
    return int(std::clamp(worth, 1.0, double(limit)));
}

} // namespace melorun::vaskel
