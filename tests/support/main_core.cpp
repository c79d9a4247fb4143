/*
 * Runs all GoogleTest tests under a QCoreApplication, with the per-test watchdog installed.
 */
#include <QCoreApplication>

#include "test_watchdog.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    qmtest::installTestWatchdog();
    return RUN_ALL_TESTS();
}
