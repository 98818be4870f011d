// Test main: a QApplication (offscreen) exists for every test program, then GoogleTest runs.
#include "common/core/Paths.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The helper programs (the .xls parser) are built into the application folder of the build.
    if (!qEnvironmentVariableIsEmpty("ORVANE_APPDIR"))
        orvane::setHelperDirectoryOverride(qEnvironmentVariable("ORVANE_APPDIR"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
