// Waiting in tests with GoogleTest assertions: spins the event loop until a
// condition holds or the time runs out. (Qt Test's QTRY_* macros report their
// failures to Qt Test's own log, which GoogleTest never sees.)
#pragma once

#include <gtest/gtest.h>

#include <QTest>

template <typename Condition>
::testing::AssertionResult WaitUntil(Condition condition, int timeout_ms = 20000) {
    if (QTest::qWaitFor(condition, timeout_ms)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "condition not met within " << timeout_ms << " ms";
}
