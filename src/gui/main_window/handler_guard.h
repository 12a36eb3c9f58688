// The guard around every event handler: an exception that escapes the handler
// is shown in a message box and the program goes on. The steps the handler
// finished before the exception stay done. No exception leaves the guard, so
// none crosses Qt's event dispatch.
#pragma once

#include <QString>
#include <functional>

class QWidget;

// Shows one failure message; `parent` is the window whose handler failed.
using ErrorReporter = std::function<void(QWidget* parent, const QString& message)>;

// Replaces the reporter (the default shows a modal message box) and returns the
// one in force before. An empty reporter restores the default.
ErrorReporter SetErrorReporter(ErrorReporter reporter);

// Runs `handler`; an exception is reported with its message (std::exception's
// what(), read as UTF-8) and swallowed. Returns false when one was caught.
bool RunGuarded(QWidget* parent, const std::function<void()>& handler);
