// `quillmere --on-check wait` where there is a display (this test runs under
// xvfb-run, as the GUI tests do): the security check opens in a window of its
// own over the run's page, a pass in it lets the run go on and closes it,
// and the window closes when the wait is over.
#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <functional>

#include "batch_command_fixture.h"

namespace {

class BatchCheckWindowTest : public BatchCommandTest {
protected:
    bool keepsDisplay() const override { return true; }
};

// The check as the local server shows it for page 2: a button that leads on
// to the page it stood for, as the engine's check does once it is answered.
QByteArray CheckWithButton(const QString& passed) {
    return "<html><head><title>百度安全验证</title></head><body><p>请完成下方验证</p>"
           "<button id=\"pass\" onclick=\"location.href='" +
           passed.toUtf8() + "'\">验证</button></body></html>";
}

TEST_F(BatchCheckWindowTest, TheCheckOpensInAWindowThatClosesWhenPassedOrWhenTheWaitEnds) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY") &&
                 qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        << "needs a display: run it under xvfb-run";
    const QProcessEnvironment withDisplay = env_;
    struct Case {
        const char* name;
        bool pass;
        QString wait;
        // What is taken from (or put into) the environment: no window then.
        std::function<void(QProcessEnvironment&)> display;
        bool window;
        int status;
        int pages;  // the pages whose records the run gives
    };
    const auto asIs = [](QProcessEnvironment&) {};
    const Case cases[] = {
        {"passed in the window", true, QStringLiteral("wait=600"), asIs, true, 0, 3},
        {"not passed in time", false, QStringLiteral("wait=30"), asIs, true, 3, 1},
        {"no display", false, QStringLiteral("wait=10"),
         [](QProcessEnvironment& env) {
             env.remove(QStringLiteral("DISPLAY"));
             env.remove(QStringLiteral("WAYLAND_DISPLAY"));
         },
         false, 3, 1},
        {"the offscreen platform", false, QStringLiteral("wait=10"),
         [](QProcessEnvironment& env) {
             env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
         },
         false, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServeChain(server_, QStringLiteral("alpha"), 3);
        const QString passed = QStringLiteral("/s?wd=alpha&pn=10&passed=1");
        server_.setPage(
            passed, ResultPage(QStringLiteral("alpha"), 2, PagePath(QStringLiteral("alpha"), 3)));
        server_.setPage(PagePath(QStringLiteral("alpha"), 2), CheckWithButton(passed));
        env_ = withDisplay;
        c.display(env_);
        if (c.pass) env_.insert(QStringLiteral("QUILLMERE_TEST_PASS_CHECK"), QStringLiteral("1"));
        QProcess process;
        start(process, {"-n", "3", "-i", "2,2", "--on-check", c.wait, "alpha"});
        // The window closes while the run goes on (a pause of 2 s before the
        // last page), or as the run ends when the wait is over.
        QString err;
        EXPECT_TRUE(WaitUntil(
            [&] {
                err += QString::fromUtf8(process.readAllStandardError());
                return err.contains(QStringLiteral("check window: closed")) ||
                       process.state() == QProcess::NotRunning;
            },
            60000));
        const bool runningWhenClosed = process.state() == QProcess::Running;
        Outcome outcome = finish(process);
        outcome.err.prepend(err);
        EXPECT_EQ(outcome.status, c.status) << outcome.err.toStdString();
        EXPECT_EQ(Lines(outcome.out), ChainRecords(QStringLiteral("alpha"), c.pages));
        EXPECT_TRUE(outcome.err.contains(QStringLiteral("waiting up to")))
            << outcome.err.toStdString();
        EXPECT_EQ(outcome.err.contains(QStringLiteral("(in the window that shows it)")), c.window)
            << outcome.err.toStdString();
        if (!c.window) {
            EXPECT_FALSE(outcome.err.contains(QStringLiteral("check window:")))
                << outcome.err.toStdString();
            continue;
        }
        EXPECT_TRUE(outcome.err.contains(QStringLiteral("check window: shown yes, on the run's "
                                                        "page yes, http://127.0.0.1:%1%2")
                                             .arg(server_.port())
                                             .arg(PagePath(QStringLiteral("alpha"), 2))))
            << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(QStringLiteral(
            "check window: caption 搜索引擎显示了安全验证：请在下面的网页中完成验证。")))
            << outcome.err.toStdString();
        EXPECT_EQ(outcome.err.count(QStringLiteral("check window: closed")), 1)
            << outcome.err.toStdString();
        if (c.pass) {
            EXPECT_TRUE(runningWhenClosed) << "closed once passed, not at the end";
        }
    }
}

}  // namespace
