// Runs the window tests inside one Qt application object, without a display.

#include <gtest/gtest.h>

#include <optional>

#include <QApplication>

#include "testing/TempDir.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no window system.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a runtime folder Qt makes /tmp/runtime-<user>, shared and left
    // behind: a private one goes when the tests end.
    std::optional<qz::testing::TempDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime.emplace("qz-app-runtime");
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime->Path().string()));
    }
    int result = 0;
    {
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
