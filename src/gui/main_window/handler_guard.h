// The guard around every event handler of a window, and the one reporter of
// its failures: an exception that escapes a handler is shown in a message box
// over the window and the program goes on; the steps the handler finished
// before the exception stay done. The program's application
// (GuardedApplication, main.cc) delivers every event inside the main
// window's guard, so no exception crosses Qt's event dispatch. Failures that
// a handler catches itself (a save that failed, a store that can't be
// written) are reported through the same guard.
#pragma once

#include <QApplication>
#include <QString>
#include <functional>

class QEvent;
class QObject;
class QWidget;

// Shows one failure message; `parent` is the window whose handler failed.
using ErrorReporter = std::function<void(QWidget* parent, const QString& message)>;

class HandlerGuard {
public:
    // Reports over `parent` (may be null) with a modal message box.
    explicit HandlerGuard(QWidget* parent);

    // Replaces the reporter and returns the one in force before. An empty
    // reporter restores the message box.
    ErrorReporter setReporter(ErrorReporter reporter);

    // Runs `handler`; an exception is reported with its message (std::exception's
    // what(), read as UTF-8) and swallowed. Returns false when one was caught.
    bool run(const std::function<void()>& handler) const;

    // Reports one failure that was caught elsewhere.
    void report(const QString& message) const;

private:
    QWidget* parent_;
    ErrorReporter reporter_;
};

// An application that delivers every event inside a guard: an event whose
// handler throws is reported by the guard and counts as handled.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);

    // Events are delivered inside `guard` from now on; null: unguarded.
    void setGuard(const HandlerGuard* guard) { guard_ = guard; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    const HandlerGuard* guard_ = nullptr;
};
