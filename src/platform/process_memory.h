#pragma once
// How much freed memory the process keeps. Tracking frees megabytes every few seconds (a capture,
// its decoded images, an upload's body); the C library would keep most of it mapped for later, and
// the resident size would stay at the height of the last cycle between cycles.
//
// Memory given back is mapped afresh by the next cycle, one page fault per page. On Linux the file
// that implements these functions also replaces operator new so that C++ blocks of about 2 MiB or
// more start on a 2 MiB boundary and are advised huge pages: a capture then costs a handful of
// faults instead of thousands. It is linked into every program that uses these functions.

namespace quillmar {

// Called once at start: large allocations get pages of their own that go back to the system when
// they are freed, whatever sizes were freed before.
void returnLargeFreesToTheSystem();

// Gives the system back the free memory the C library still holds (after a cycle).
void releaseFreeMemory();

}  // namespace quillmar
