#pragma once
// The order in which a thread's thread_local objects are cleaned up when it ends, in programs built
// with mingw-w64's GCC (POSIX thread model).
//
// Two winpthreads keys clean up after a thread: libgcc's emulated TLS frees the storage of the
// thread's thread_local objects, and libstdc++ runs their destructors (the list
// __cxa_thread_atexit keeps). winpthreads calls key destructors in the order the keys were made,
// and the storage key is normally made first, at the first thread_local access anywhere, before
// any constructor has registered a destructor. So every destructor of an ending thread runs on
// freed memory (GCC bug 80816): Qt's regular-expression JIT stack of a thread that matched a
// pattern (the network thread does, loading Qt's TLS plugin) and the capture buffers of the
// image pool's threads (which end after 30 s idle) are destroyed from the heap's free lists.
// When such a destructor faults, the loader swallows the fault inside the thread's detach call
// with winpthreads' key lock still held for reading, and the process then hangs for ever at exit,
// in libstdc++'s detach (pthread_key_delete waits for that reader): the window is gone, the
// process and its box lock stay.

namespace quillmar::windows {

// Makes the key of libstdc++-6.dll before any other winpthreads key, so that destructors run
// while their storage still exists. Call it first thing in main, before anything touches a
// thread_local. False when some key existed already (the order could not be set; nothing was
// changed then).
//
// The executable's own thread_local objects are registered with mingw-w64's C runtime instead
// when it links libmingw32 first (as Qt's entry point does); that registration is not reordered
// here.
bool orderThreadExitCleanups();

}  // namespace quillmar::windows
