// SPDX-License-Identifier: MIT
// main() for GoogleTest suites that need widgets: a QApplication on the offscreen platform
// unless the environment names another (a real X server, for instance).
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
