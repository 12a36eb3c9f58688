/*
 * Runs handlers inside try blocks and passes any escaping exception's message to a replaceable
 * reporter, a modal critical box by default. GuardedApplication::notify delivers each event
 * through the guard set on it, and report swallows the reporter's own exceptions.
 */
#include "gui/main_window/handler_guard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>
#include <exception>
#include <utility>

namespace {

void ShowErrorBox(QWidget* parent, const QString& message) {
    // The title is the parent's top-level window title, or the application's display name when
    // there is no parent.
    const QString title = parent != nullptr ? parent->window()->windowTitle()
                                            : QApplication::applicationDisplayName();
    QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace

HandlerGuard::HandlerGuard(QWidget* parent) : parent_(parent), reporter_(ShowErrorBox) {}

ErrorReporter HandlerGuard::setReporter(ErrorReporter reporter) {
    ErrorReporter previous = std::move(reporter_);
    // An empty reporter falls back to the message box, so report never calls an empty function.
    reporter_ = reporter ? std::move(reporter) : ErrorReporter(ShowErrorBox);
    return previous;
}

bool HandlerGuard::run(const std::function<void()>& handler) const {
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        report(QString::fromUtf8(error.what()));
    } catch (...) {
        report(QCoreApplication::translate("HandlerGuard", "未知的异常。"));
    }
    return false;
}

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    if (guard_ == nullptr) return QApplication::notify(receiver, event);
    // Stays true when delivery throws, so the failed event counts as handled.
    bool handled = true;
    guard_->run([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

void HandlerGuard::report(const QString& message) const {
    try {
        reporter_(parent_, message);
    } catch (...) {
        // A reporter that fails has nothing left to tell; the program goes on.
    }
}
