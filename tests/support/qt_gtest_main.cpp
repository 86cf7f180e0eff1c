// GoogleTest main that runs the tests inside a Qt application object. GUI-level tests use the
// offscreen platform unless the environment chose one (the end-to-end tests run under Xvfb).

#include <gtest/gtest.h>

#if defined(QUILLMAR_TEST_WIDGETS_APP)
#include <QApplication>
using TestApplication = QApplication;
#define QUILLMAR_TEST_NEEDS_PLATFORM
#elif defined(QUILLMAR_TEST_GUI_APP)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#define QUILLMAR_TEST_NEEDS_PLATFORM
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
#ifdef QUILLMAR_TEST_NEEDS_PLATFORM
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
