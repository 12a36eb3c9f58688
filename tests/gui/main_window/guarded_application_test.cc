// The program's application delivers every event inside the main window's
// guard: an exception that escapes a handler, sent or posted, is reported
// once, the event counts as handled, and later events are delivered as usual.
// (A test program of its own: it makes the one application of the process.)
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

#include "gui/main_window/handler_guard.h"

namespace {

// Runs `handle` for every event of type `kType`.
class Receiver : public QObject {
public:
    static constexpr QEvent::Type kType = QEvent::User;

    std::function<void()> handle;
    int handled = 0;

    bool event(QEvent* e) override {
        if (e->type() != kType) return QObject::event(e);
        ++handled;
        if (handle) handle();
        return true;
    }
};

GuardedApplication* App() {
    return static_cast<GuardedApplication*>(QCoreApplication::instance());
}

class GuardedApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        guard_.setReporter([this](QWidget*, const QString& message) { reported_ << message; });
        App()->setGuard(&guard_);
    }
    void TearDown() override { App()->setGuard(nullptr); }

    HandlerGuard guard_{nullptr};
    QStringList reported_;
};

TEST_F(GuardedApplicationTest, AThrowingHandlerIsReportedAndDeliveryGoesOn) {
    const struct {
        const char* name;
        std::function<void()> raise;
        QString message;
    } cases[] = {
        {"std::exception", [] { throw std::runtime_error("磁盘已满"); },
         QStringLiteral("磁盘已满")},
        {"anything else", [] { throw 7; }, QStringLiteral("未知的异常。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reported_.clear();
        Receiver receiver;
        receiver.handle = c.raise;
        // Sent: the call returns, the event handled.
        QEvent sent(Receiver::kType);
        EXPECT_TRUE(QCoreApplication::sendEvent(&receiver, &sent));
        // Posted: delivered from the event loop.
        QCoreApplication::postEvent(&receiver, new QEvent(Receiver::kType));
        QCoreApplication::sendPostedEvents(&receiver, Receiver::kType);
        EXPECT_EQ(reported_, QStringList({c.message, c.message}));
        // Handlers that don't throw are delivered as before, and report nothing.
        receiver.handle = nullptr;
        QEvent after(Receiver::kType);
        EXPECT_TRUE(QCoreApplication::sendEvent(&receiver, &after));
        EXPECT_EQ(receiver.handled, 3);
        EXPECT_EQ(reported_.size(), 2);
    }
}

TEST_F(GuardedApplicationTest, WithoutAGuardEventsAreDeliveredAsUsual) {
    App()->setGuard(nullptr);
    Receiver receiver;
    int steps = 0;
    receiver.handle = [&] { ++steps; };
    QEvent event(Receiver::kType);
    EXPECT_TRUE(QCoreApplication::sendEvent(&receiver, &event));
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(reported_.isEmpty());
}

}  // namespace

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
