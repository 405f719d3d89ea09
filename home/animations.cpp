#include "home/animations.h"

namespace melorun {

namespace {
bool g_enabled = true;
}

bool animationsEnabled() { return g_enabled; }
void setAnimationsEnabled(bool enabled) { g_enabled = enabled; }
int animationMs(int ms) { return g_enabled ? ms : 0; }

} // namespace melorun
