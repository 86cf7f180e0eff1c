#pragma once
// The fakes a capture controller runs on, and the one place that hands them to a controller.
// Header-only: for tests that link quillmar_capture.

#include <QThreadPool>

#include "capture/img_tools.h"
#include "fake_clock.h"
#include "fake_documents_folder.h"
#include "fake_error_sink.h"
#include "fake_message_sink.h"
#include "fake_screen_capture.h"
#include "fake_taskbar.h"

namespace quillmar {

struct CaptureFakes {
    // The facilities for a controller, on these fakes and the documents folder they hold.
    ImgToolsPlatform platform(QThreadPool* pool = QThreadPool::globalInstance()) {
        return platform(documents, pool);
    }
    // The same with another documents folder, for a controller that must find its own.
    ImgToolsPlatform platform(DocumentsFolder& documentsFolder,
                              QThreadPool* pool = QThreadPool::globalInstance()) {
        return ImgToolsPlatform{screen, taskbar, clock, documentsFolder, messages, errors, pool};
    }

    ManualClock clock;
    FakeScreenCapture screen;
    RecordingTaskbar taskbar;
    ManualDocumentsFolder documents;
    RecordingMessageSink messages;
    RecordingErrorSink errors;
};

}  // namespace quillmar
