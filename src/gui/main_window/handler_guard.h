// The guard around every event handler of a window: an exception that escapes
// the handler is shown in a message box over the window and the program goes
// on. The steps the handler finished before the exception stay done. No
// exception leaves the guard, so none crosses Qt's event dispatch.
#pragma once

#include <QString>
#include <functional>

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
