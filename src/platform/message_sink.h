#pragma once
// Where short user-facing messages are shown (the message bar of the UI).

#include <QString>

namespace quillmar {

class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void snack(const QString& message) = 0;
};

}  // namespace quillmar
