#pragma once

// One switch for every animation of the screens. Tests turn animations off:
// then every transition jumps to its end at once.

namespace melorun {

bool animationsEnabled();
void setAnimationsEnabled(bool enabled);

// The duration to give an animation of the given length: 0 while animations are off.
int animationMs(int ms);

} // namespace melorun
