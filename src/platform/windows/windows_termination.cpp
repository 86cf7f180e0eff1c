// Ending the client on Windows. The client is a GUI program without a console, so there are no
// console requests to answer. The end of the session reaches Qt as WM_QUERYENDSESSION and
// WM_ENDSESSION: Qt then emits commitDataRequest and aboutToQuit, and Windows ends the process as
// soon as WM_ENDSESSION has been handled, without returning from the event loop. What must reach
// the disk at that point is done from aboutToQuit by the start-up code.

#include "platform/termination.h"

namespace quillmar {

void quitOnTerminationRequest(QObject& /*application*/) {}

}  // namespace quillmar
