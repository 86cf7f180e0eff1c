#pragma once
// How much freed memory the process keeps. Tracking frees megabytes every few seconds (a capture,
// its decoded images, an upload's body); the C library would keep most of it mapped for later, and
// the resident size would stay at the height of the last cycle between cycles.

namespace quillmar {

// Called once at start: large allocations get pages of their own that go back to the system when
// they are freed, whatever sizes were freed before.
void returnLargeFreesToTheSystem();

// Gives the system back the free memory the C library still holds (after a cycle).
void releaseFreeMemory();

}  // namespace quillmar
