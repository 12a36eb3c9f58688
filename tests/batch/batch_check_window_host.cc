// `quillmere batch` as the program runs it where there is a display: the
// command of batch_command_host (searches on the test's local server, short
// retries, a "minute" of --on-check wait a tenth of a second) with the
// program's own application and security-check window, as main.cc gives
// them. What the window shows is said on standard error for the test to
// read ("check window: ..."); with QUILLMERE_TEST_PASS_CHECK set, the check
// is then passed in the window's own page, as a person at the screen would
// (its button is clicked).
#include <QApplication>
#include <QByteArray>
#include <QLabel>
#include <QString>
#include <QWebEnginePage>
#include <cstdio>
#include <memory>

#include "batch/batch_command.h"
#include "gui/browser/web_browser.h"
#include "gui/dialogs/check_window.h"
#include "test_batch_config.h"

namespace {

void Tell(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fprintf(stderr, "check window: %s\n", bytes.constData());
    std::fflush(stderr);
}

std::unique_ptr<QObject> ShowAndTell(QWebEnginePage* page) {
    std::unique_ptr<QObject> shown = ShowCheckWindow(page);
    auto* window = qobject_cast<CheckWindow*>(shown.get());
    if (window == nullptr) return shown;
    Tell(QStringLiteral("shown %1, on the run's page %2, %3")
             .arg(window->isVisible() ? QStringLiteral("yes") : QStringLiteral("no"),
                  window->browser()->page() == page ? QStringLiteral("yes") : QStringLiteral("no"),
                  window->browser()->url().toString()));
    Tell(QStringLiteral("caption %1").arg(window->caption()->text()));
    QObject::connect(window, &QObject::destroyed, [] { Tell(QStringLiteral("closed")); });
    if (!qEnvironmentVariableIsEmpty("QUILLMERE_TEST_PASS_CHECK")) {
        window->browser()->page()->runJavaScript(
            QStringLiteral("document.getElementById('pass').click()"));
        Tell(QStringLiteral("passing the check"));
    }
    return shown;
}

}  // namespace

int main(int argc, char** argv) {
    BatchCommandConfig config = TestBatchConfig();
    config.makeApplication = [](int& qtArgc, char** qtArgv) -> std::unique_ptr<QGuiApplication> {
        return std::make_unique<QApplication>(qtArgc, qtArgv);
    };
    config.checkWindow = ShowAndTell;
    return RunBatchCommand(argc, argv, config);
}
