// Renders a plan with one FluidSynth instance per part, the parts in
// parallel, mixed window by window into the WAV file.
#pragma once

#include "synth/render_plan.h"
#include "synth/vaskel.h"

#include <string>

namespace melorun::vaskel {

// Frames rendered after the last event while voices still sound, at most.
constexpr int64_t kRingOutFrames = 3 * kSampleRate;
// Frames rendered after the voices have stopped (reverb decay, fade-out);
// also the length of a song without events.
constexpr int64_t kTailFrames = kSampleRate;

// Where a render reports the audio written so far (see qx_render_progress_fn).
struct Progress {
    qx_render_progress_fn callback = nullptr;
    void* context = nullptr;
};

// Renders the plan to `wavPath`, writing it in time order; returns a
// qx_render_wav result code. With `startFrame`, from the window that holds
// that frame on (see qx_render_wav_progressive's startMs).
int renderPlan(const RenderPlan& plan, const std::string& soundFontPath, float reverb, const std::string& wavPath,
               Progress progress = {}, int64_t startFrame = 0);

} // namespace melorun::vaskel
