#include "gui/widgets/handler_guard.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <exception>
#include <utility>

namespace {

void ShowErrorBox(QWidget* parent, const QString& message) {
    const QString title = parent != nullptr ? parent->window()->windowTitle()
                                            : QApplication::applicationDisplayName();
    QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok, parent);
    box.exec();
}

ErrorReporter& CurrentReporter() {
    static ErrorReporter reporter = ShowErrorBox;
    return reporter;
}

void Report(QWidget* parent, const QString& message) {
    try {
        CurrentReporter()(parent, message);
    } catch (...) {
        // A reporter that fails has nothing left to tell; the program goes on.
    }
}

}  // namespace

ErrorReporter SetErrorReporter(ErrorReporter reporter) {
    ErrorReporter previous = std::move(CurrentReporter());
    CurrentReporter() = reporter ? std::move(reporter) : ErrorReporter(ShowErrorBox);
    return previous;
}

bool RunGuarded(QWidget* parent, const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        Report(parent, QString::fromUtf8(error.what()));
    } catch (...) {
        Report(parent, QStringLiteral("Unknown exception."));
    }
    return false;
}
