#pragma once

namespace melorun {

// Bounds the C library's heap arenas for the whole process. Unbounded, every
// thread that allocates may get an arena of its own (up to eight per core),
// and each arena keeps the peak it once held after the thread is done with
// it: the renders and decoders of a day of songs would pile up that way.
// Call once, early in main.
void limitHeapArenas();

// Gives the heap's free pages back to the system, e.g. after a song's render
// and parse are let go.
void returnFreedMemory();

} // namespace melorun
