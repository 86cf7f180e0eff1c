#pragma once
// Ending the client when the system asks (a session ending, `kill`): the event loop is left as
// if the window had been closed, so the client shuts down cleanly and exits with status 0.

#include <QObject>

namespace quillmar {

// Call once, after the application object exists. Where the platform has no such requests, does
// nothing.
void quitOnTerminationRequest(QObject& application);

}  // namespace quillmar
