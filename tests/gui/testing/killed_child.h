// For tests that run themselves as a child process and kill it: the child
// runs its event loop until it is killed, the unclean end under test. Its
// standard input is the parent's pipe, which nothing is written into: should
// the parent go first (a failed or killed test run), the pipe closes and the
// child ends too, instead of waiting for a kill that never comes.
#pragma once

#include <unistd.h>

#include <QEventLoop>
#include <QSocketNotifier>

inline void RunUntilKilled() {
    QEventLoop until_killed;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) until_killed.quit();
    });
    until_killed.exec();
}
