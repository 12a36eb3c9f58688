// The guard at every handler's edge: failures are reported with their message,
// the work done before them stays done, and nothing escapes.
#include "gui/main_window/handler_guard.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <stdexcept>
#include <utility>

namespace {

class HandlerGuardTest : public ::testing::Test {
protected:
    // A guard over `parent` that records what it reports.
    HandlerGuard Guard(QWidget* parent) {
        HandlerGuard guard(parent);
        guard.setReporter([this](QWidget* over, const QString& message) {
            reported_.push_back({over, message});
        });
        return guard;
    }

    std::vector<std::pair<QWidget*, QString>> reported_;
};

TEST_F(HandlerGuardTest, AHandlerThatEndsNormallyReportsNothing) {
    int steps = 0;
    EXPECT_TRUE(Guard(nullptr).run([&] { ++steps; }));
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(reported_.empty());
}

TEST_F(HandlerGuardTest, FailuresAreReportedAndEarlierStepsStayDone) {
    struct Case {
        std::function<void()> raise;
        QString message;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("磁盘已满: disk full"); },
         QStringLiteral("磁盘已满: disk full")},
        {[] { throw std::out_of_range("index 7"); }, QStringLiteral("index 7")},
        {[] { throw 42; }, QStringLiteral("未知的异常。")},
    };
    QWidget window;
    const HandlerGuard guard = Guard(&window);
    for (const Case& c : cases) {
        reported_.clear();
        int steps = 0;
        EXPECT_FALSE(guard.run([&] {
            ++steps;
            c.raise();
            ++steps;
        }));
        EXPECT_EQ(steps, 1);
        ASSERT_EQ(reported_.size(), 1u);
        EXPECT_EQ(reported_[0].first, &window);
        EXPECT_EQ(reported_[0].second, c.message);
    }
}

TEST_F(HandlerGuardTest, AFailingReporterDoesNotEscapeEither) {
    HandlerGuard guard(nullptr);
    guard.setReporter([](QWidget*, const QString&) { throw std::runtime_error("reporter"); });
    EXPECT_FALSE(guard.run([] { throw std::runtime_error("handler"); }));
}

}  // namespace
