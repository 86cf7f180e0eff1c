#pragma once
// The application's general handling of unhandled errors: a step that fails without a message
// for the user reports here and ends.

#include <QString>

namespace quillmar {

class ErrorSink {
public:
    virtual ~ErrorSink() = default;
    virtual void reportUnhandled(const QString& message) = 0;
};

// Prints to the console only in builds made with QUILLMAR_DEBUG_OUTPUT; otherwise discards.
class DebugErrorSink final : public ErrorSink {
public:
    void reportUnhandled(const QString& message) override;
};

}  // namespace quillmar
