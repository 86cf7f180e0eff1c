#pragma once
// The start-up sequence of the client and what it does when a step cannot go on.

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"

namespace quillmar {
class LocalBox;
}

namespace quillmar::ui {

// Opens the box "db" in `folder` (created when missing).
Result<std::unique_ptr<LocalBox>> openClientBox(const QString& folder);

// Whether a running client works in `folder` now: the box's lock there is held.
bool clientFolderInUse(const QString& folder);

// What the user reads when the box cannot be opened; `detail` is the file system's own text.
QString boxOpenFailureText(const std::string& detail);

// How a start-up failure reaches the user: a message box that waits for a click, unless a test
// has put a hook in its place.
using FatalMessageHook = std::function<void(const QString& text)>;
void setFatalMessageHook(FatalMessageHook hook);
void showFatalMessage(const QString& text);

// The whole client: start-up, the event loop, and a clean end. Returns the exit status.
int runClient(int argc, char** argv);

}  // namespace quillmar::ui
