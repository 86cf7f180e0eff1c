#pragma once
// A message bar that records what it was asked to show.

#include <QStringList>

#include "platform/message_sink.h"

namespace quillmar {

class RecordingMessageSink final : public MessageSink {
public:
    void snack(const QString& message) override { messages.append(message); }
    QStringList messages;
};

}  // namespace quillmar
