#include "platform/windows/thread_exit_order.h"

#include <cxxabi.h>
#include <pthread.h>
#include <windows.h>

namespace quillmar::windows {
namespace {

using ThreadAtExit = int (*)(void (*destructor)(void*), void* object, void* module);

void nothingToDestroy(void* /*object*/) {}

// libstdc++'s own registration, which the thread_local objects of the DLLs (Qt's) use. A program
// linked with Qt's entry point takes mingw-w64's libmingw32 before libstdc++, so the name alone
// would bind to the C runtime's registration, which keeps no winpthreads key. A program without
// libstdc++-6.dll carries libstdc++ itself (a static build), and the name is libstdc++'s there.
ThreadAtExit libstdcxxThreadAtExit() {
    const HMODULE runtime = ::GetModuleHandleW(L"libstdc++-6.dll");
    if (runtime == nullptr) {
        return &__cxxabiv1::__cxa_thread_atexit;
    }
    return reinterpret_cast<ThreadAtExit>(
        reinterpret_cast<void (*)()>(::GetProcAddress(runtime, "__cxa_thread_atexit")));
}

}  // namespace

bool orderThreadExitCleanups() {
    const ThreadAtExit threadAtExit = libstdcxxThreadAtExit();
    if (threadAtExit == nullptr) {
        return false;
    }
    // winpthreads hands out the lowest free key: a probe made and deleted here shows whether any
    // key exists yet, and leaves key 0 for libstdc++'s, which its first registration makes.
    pthread_key_t probe = 0;
    if (pthread_key_create(&probe, nullptr) != 0) {
        return false;
    }
    pthread_key_delete(probe);
    if (probe != 0) {
        return false;
    }
    // A registration for the main thread, whose list libstdc++ runs at exit; nothing to destroy.
    return threadAtExit(&nothingToDestroy, nullptr, nullptr) == 0;
}

}  // namespace quillmar::windows
