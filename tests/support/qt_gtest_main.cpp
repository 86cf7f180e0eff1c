// GoogleTest main that runs the tests inside a Qt application object. GUI-level tests use the
// offscreen platform unless the environment chose one (the end-to-end tests run under Xvfb).

#include <gtest/gtest.h>

#ifdef QUILLMAR_TEST_GUI_APP
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
#ifdef QUILLMAR_TEST_GUI_APP
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
