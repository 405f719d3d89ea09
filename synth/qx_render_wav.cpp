// The library's one entry point.
#include "synth/vaskel.h"

#include "synth/render_engine.h"
#include "synth/render_plan.h"
#include "synth/wav_file.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <new>
#include <thread>

using namespace melorun::vaskel;

namespace {

void silenceFluidSynthLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Failures reach the caller as result codes; FluidSynth's own
        // messages would only clutter the host's output.
        for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, nullptr, nullptr);
    });
}

} // namespace

extern "C" VASKEL_API int32_t qx_render_wav(const char* soundFontPath, const int32_t* times, const int32_t* events,
                                            int32_t count, int32_t keyShift, const float* gains, float reverb,
                                            const char* wavPath)
{
    if (!soundFontPath || !wavPath || count < 0 || (count > 0 && (!times || !events)))
        return QX_RENDER_BAD_ARGUMENTS;
    try {
        silenceFluidSynthLog();
        std::array<float, kGroupCount> groupGains;
        for (int i = 0; i < kGroupCount; ++i) {
            const float g = gains ? gains[i] : 1.0f;
            groupGains[size_t(i)] = g == g ? std::clamp(g, 0.0f, 1.5f) : 1.0f;
        }
        const float wet = reverb == reverb ? std::clamp(reverb, 0.0f, 1.0f) : 0.0f;
        const int key = std::clamp<int32_t>(keyShift, -127, 127);
        const int cores = int(std::max(1u, std::thread::hardware_concurrency()));

        const RenderPlan plan = buildRenderPlan(times, events, count, key, groupGains, cores);
        if (plan.lastFrame + kRingOutFrames + kTailFrames > kMaxWavFrames)
            return QX_RENDER_BAD_ARGUMENTS;
        return renderPlan(plan, soundFontPath, wet, wavPath);
    } catch (...) {
        return QX_RENDER_SYNTH_FAILED;
    }
}
