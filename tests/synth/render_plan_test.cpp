// How a song is shared out over synthesizer instances: how many a song is
// worth on a machine, that every note is played once and every controller
// reaches each instance that plays its channel, that the instances carry
// about the same load, and that channels with different gains never share
// an instance (the gain is applied to an instance's whole output).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "synth/render_plan.h"

namespace {

using namespace melorun::vaskel;

constexpr std::array<float, kGroupCount> kUnity = {1, 1, 1, 1, 1, 1, 1, 1};

TEST(RenderPlan, TheInstanceCountFollowsTheSongsWorkAndTheCores)
{
    struct Case {
        const char* name;
        SongWork work;
        int cores;
        int instances;
    };
    // A dense song of 3.5 minutes has about 1300 voice-seconds.
    const SongWork serenade{1300, 215, false};
    const Case cases[] = {
        {"a song without notes", {0, 0, false}, 16, 1},
        {"a short tune of a few notes", {20, 10, false}, 16, 1},
        {"a dense song on one core", serenade, 1, 1},
        {"a dense song on two cores", serenade, 2, 2},
        {"a dense song on four cores", serenade, 4, 4},
        {"a dense song on sixteen cores: no more than the cap", serenade, 16, kMaxInstances},
        {"a dense song on 64 cores: the same", serenade, 64, kMaxInstances},
        {"reverb in every instance makes each instance dearer", {1300, 215, true}, 16, 3},
        {"a long, sparse song is not worth many instances", {200, 300, false}, 16, 1},
        {"no usable core still renders", serenade, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseInstanceCount(c.work, c.cores), c.instances) << c.name;
    // More cores never mean more instances than the cap, nor fewer than before.
    int previous = 0;
    for (int cores = 1; cores <= 32; ++cores) {
        const int n = chooseInstanceCount(serenade, cores);
        EXPECT_GE(n, previous) << cores;
        EXPECT_LE(n, kMaxInstances) << cores;
        previous = n;
    }
}

struct Song {
    std::vector<int32_t> times;
    std::vector<int32_t> events;

    void add(int ms, int status, int d1, int d2 = 0)
    {
        times.push_back(ms);
        events.push_back(status | d1 << 8 | d2 << 16);
    }
};

// Three channels: a busy one, a middling one and a quiet one, each with a
// controller change now and then; every note a second long.
Song threeChannels()
{
    Song song;
    for (int ch = 0; ch < 3; ++ch)
        song.add(0, 0xC0 | ch, ch == 2 ? 40 : 0);
    const int notesPerChannel[] = {600, 300, 60};
    std::vector<std::pair<int, std::array<int, 4>>> timed;
    for (int ch = 0; ch < 3; ++ch) {
        const int step = 200000 / notesPerChannel[ch];
        for (int i = 0; i < notesPerChannel[ch]; ++i) {
            const int key = 48 + (i * 5 + ch * 7) % 24;
            timed.push_back({i * step, {0x90 | ch, key, 90, 0}});
            timed.push_back({i * step + 1000, {0x80 | ch, key, 0, 1}});
            if (i % 50 == 0)
                timed.push_back({i * step, {0xB0 | ch, 11, 100 - i % 7, 0}});
        }
    }
    std::stable_sort(timed.begin(), timed.end(), [](const auto& x, const auto& y) {
        return x.first != y.first ? x.first < y.first : x.second[3] > y.second[3]; // note-offs first
    });
    for (const auto& [ms, e] : timed)
        song.add(ms, e[0], e[1], e[2]);
    return song;
}

RenderPlan plan(const Song& song, int cores, std::array<float, kGroupCount> gains = kUnity)
{
    return buildRenderPlan(song.times.data(), song.events.data(), int32_t(song.times.size()), 0, gains, cores);
}

TEST(RenderPlan, EveryNoteIsPlayedOnceAndTheInstancesCarryAboutTheSameLoad)
{
    const Song song = threeChannels();
    std::map<int, int> notesIn; // channel -> note-ons in the song
    std::map<int, int> controlsIn;
    for (size_t i = 0; i < song.events.size(); ++i) {
        const int status = song.events[i] & 0xFF;
        if ((status & 0xF0) == 0x90)
            ++notesIn[status & 0x0F];
        if ((status & 0xF0) == 0xB0)
            ++controlsIn[status & 0x0F];
    }
    for (int cores : {1, 2, 4, 16}) {
        SCOPED_TRACE(cores);
        const RenderPlan p = plan(song, cores);
        ASSERT_EQ(int(p.parts.size()), std::min(cores, kMaxInstances));
        std::map<int, int> notesOut;
        double total = 0, most = 0;
        for (const RenderPart& part : p.parts) {
            ASSERT_FALSE(part.ops.empty());
            EXPECT_EQ(part.ops.front().kind, OpKind::Gain);
            EXPECT_TRUE(std::is_sorted(part.ops.begin(), part.ops.end(),
                                       [](const RenderOp& x, const RenderOp& y) { return x.frame < y.frame; }));
            std::set<int> channels;
            std::map<int, int> controls;
            for (const RenderOp& op : part.ops) {
                if (op.kind == OpKind::NoteOn)
                    ++notesOut[op.channel];
                if (op.kind == OpKind::Control)
                    ++controls[op.channel];
                if (op.kind != OpKind::Gain)
                    channels.insert(op.channel);
            }
            // Each channel an instance plays comes with all its controller changes.
            for (int ch : channels)
                EXPECT_EQ(controls[ch], controlsIn[ch]) << "channel " << ch;
            total += part.load;
            most = std::max(most, part.load);
        }
        EXPECT_EQ(notesOut, notesIn);
        EXPECT_LE(most, total / double(p.parts.size()) * 1.15);
    }
}

TEST(RenderPlan, ChannelsWithDifferentGainsNeverShareAnInstance)
{
    const Song song = threeChannels(); // pianos on channels 1 and 2, strings on channel 3
    auto gains = kUnity;
    gains[size_t(InstrumentGroup::Strings)] = 0.5f;
    for (int cores : {1, 4}) {
        SCOPED_TRACE(cores);
        const RenderPlan p = plan(song, cores, gains);
        ASSERT_GE(p.parts.size(), 2u);
        for (const RenderPart& part : p.parts) {
            std::vector<float> partGains;
            std::set<int> channels;
            for (const RenderOp& op : part.ops) {
                if (op.kind == OpKind::Gain)
                    partGains.push_back(op.gain);
                else
                    channels.insert(op.channel);
            }
            // One gain for the whole song, the strings' or the pianos'.
            EXPECT_EQ(partGains, std::vector<float>{channels.count(2) ? 0.5f : 1.0f});
            EXPECT_TRUE(channels.count(2) == 0 || channels.size() == 1);
        }
    }
}

TEST(RenderPlan, ASongWithoutNotesStillHasOneInstance)
{
    const Song empty;
    const RenderPlan p = plan(empty, 8);
    ASSERT_EQ(p.parts.size(), 1u);
    ASSERT_EQ(p.parts.front().ops.size(), 1u);
    EXPECT_EQ(p.parts.front().ops.front().kind, OpKind::Gain);
    EXPECT_EQ(p.parts.front().ops.front().gain, 1.0f);
}

} // namespace
