// The Quillmar client.

#include "ui/startup.h"

#ifdef _WIN32
#include "platform/windows/thread_exit_order.h"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // Before anything touches a thread_local (see thread_exit_order.h).
    quillmar::windows::orderThreadExitCleanups();
#endif
    return quillmar::ui::runClient(argc, argv);
}
