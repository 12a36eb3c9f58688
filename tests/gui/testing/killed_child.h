// For tests that run themselves as a child process and kill it: the child
// runs its event loop until it is killed, the unclean end under test. Its
// standard input is the parent's pipe, which nothing is written into: should
// the parent go first (a failed or killed test run), the pipe closes and the
// child ends too, instead of waiting for a kill that never comes.
#pragma once

#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QString>

#include "testing/wait_until.h"

inline void RunUntilKilled() {
    QEventLoop until_killed;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) until_killed.quit();
    });
    until_killed.exec();
}

// Starts this test program as `child`, running only the test `test` with
// `variable` set to `value`, and waits until a whole line of its standard
// output starts with `line_start` (or it ended, or the time ran out). Returns
// everything it printed until then.
inline QByteArray StartChildUntilLine(QProcess& child, const QString& test, const char* variable,
                                      const QString& value, const QByteArray& line_start,
                                      int timeout_ms) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), value);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + test});
    if (!child.waitForStarted()) return {};
    QByteArray out;
    (void)WaitUntil(
        [&] {
            out += child.readAllStandardOutput();
            const qsizetype at = out.indexOf(line_start);
            return (at >= 0 && out.indexOf('\n', at) > at) || child.state() != QProcess::Running;
        },
        timeout_ms);
    return out;
}
