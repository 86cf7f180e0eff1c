#include "platform/error_sink.h"

#include <QDebug>

namespace quillmar {

void DebugErrorSink::reportUnhandled([[maybe_unused]] const QString& message) {
#ifdef QUILLMAR_DEBUG_OUTPUT
    qWarning().noquote() << "Unhandled error:" << message;
#endif
}

}  // namespace quillmar
