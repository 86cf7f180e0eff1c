#pragma once
// An unhandled-error sink that records the reports.

#include <QStringList>

#include "platform/error_sink.h"

namespace quillmar {

class RecordingErrorSink final : public ErrorSink {
public:
    void reportUnhandled(const QString& message) override { errors.append(message); }
    QStringList errors;
};

}  // namespace quillmar
