// Ending the client on Windows. Qt itself quits when the session ends (WM_ENDSESSION); what is
// left are the console's requests (Ctrl+C, Ctrl+Break, closing the console) for a client started
// from one. The handler runs on a thread of its own, so the quit is queued to the event loop.

#include <windows.h>

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/termination.h"

namespace quillmar {
namespace {

BOOL WINAPI onConsoleRequest(DWORD /*request*/) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void quitOnTerminationRequest(QObject& /*application*/) {
    ::SetConsoleCtrlHandler(onConsoleRequest, TRUE);
}

}  // namespace quillmar
