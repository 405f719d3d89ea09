// The library's one entry point.
#include "synth/vaskel.h"

#include "synth/render_engine.h"
#include "synth/render_plan.h"
#include "synth/usable_cores.h"
#include "synth/wav_file.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

// A render's synthesizers and buffers are freed when it ends, but the
// allocator keeps the pages of every worker thread's arena for reuse. A kiosk
// renders a song now and then, so they go back to the system at once.
void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

extern "C" VASKEL_API int32_t qx_render_wav(const char* soundFontPath, const int32_t* times, const int32_t* events,
                                            int32_t count, int32_t keyShift, const float* gains, float reverb,
                                            const char* wavPath)
{
    return qx_render_wav_progressive(soundFontPath, times, events, count, keyShift, gains, reverb, wavPath, 0, nullptr,
                                     nullptr);
}

extern "C" VASKEL_API int32_t qx_render_wav_progressive(const char* soundFontPath, const int32_t* times,
                                                        const int32_t* events, int32_t count, int32_t keyShift,
                                                        const float* gains, float reverb, const char* wavPath,
                                                        int32_t startMs, qx_render_progress_fn progress,
                                                        void* context)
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
        const int cores = usableCores();

        const RenderPlan plan = buildRenderPlan(times, events, count, key, groupGains, cores, wet > 0.0f);
        if (plan.lastFrame + kRingOutFrames + kTailFrames > kMaxWavFrames)
            return QX_RENDER_BAD_ARGUMENTS;
        const int64_t startFrame = int64_t(std::max<int32_t>(startMs, 0)) * kSampleRate / 1000;
        const int code = renderPlan(plan, soundFontPath, wet, wavPath, Progress{progress, context}, startFrame);
        giveBackFreedMemory();
        return code;
    } catch (...) {
        giveBackFreedMemory();
        return QX_RENDER_SYNTH_FAILED;
    }
}
