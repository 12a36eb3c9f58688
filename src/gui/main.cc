// Program entry: the capture (the application's own object: the pages it
// reads, the records, the session store), then the main window that shows it,
// then the event loop until the main window closes (or SIGTERM, SIGINT or
// SIGHUP closes it). "quillmere batch ..." runs without the main window
// (src/batch/); where there is a display, its --on-check wait shows the
// security check in a small window of its own.
// Besides Qt's own options the program answers only --help
// and --version, on the terminal, before any window exists. What the window
// remembers between runs is in QSettings ("Quillmere"), the session store in
// the user's state folder.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "batch/batch_command.h"
#include "capture/capture_controller.h"
#include "capture/page_source.h"
#include "gui/browser/web_browser.h"
#include "gui/dialogs/check_window.h"
#include "gui/language/window_language.h"
#include "gui/main_window/main_window.h"
#include "gui/pages/page_settings.h"
#include "io/library_location.h"
#include "quillmere_version.h"

namespace {

constexpr char kUsage[] =
    "Usage: quillmere [--help] [--version] [Qt options]\n"
    "       quillmere batch [OPTION]... [KEYWORD]...\n"
    "Quillmere searches the web with keywords and gathers short text records (such as\n"
    "the addresses of one site) from the result pages shown in its browser window.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Qt's options (such as -platform NAME) are accepted too.\n"
    "\n"
    "quillmere batch runs a batch of searches without a window, from a terminal, a\n"
    "timer or a script, and ends with an exit status (see quillmere batch --help).\n"
    "quillmere-extract runs the same record scan over saved pages (see\n"
    "quillmere-extract --help).\n";

// Answers --help and --version on the terminal; returns -1 to go on.
int AnswerOnTerminal(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return std::fputs(kUsage, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 2;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            return std::printf("quillmere %s\n", QUILLMERE_VERSION) > 0 && std::fflush(stdout) == 0
                       ? 0
                       : 2;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // "quillmere batch ...": no window at all.
    if (IsBatchCommand(argc, argv)) {
        BatchCommandConfig batch;
        batch.installLanguage = [](bool english) {
            if (english) SetUiLanguage(UiLanguage::English);
        };
        // Where there is a display, --on-check wait shows the check in a
        // window of its own (widgets: a QApplication).
        batch.makeApplication = [](int& qtArgc, char** qtArgv) -> std::unique_ptr<QGuiApplication> {
            return std::make_unique<QApplication>(qtArgc, qtArgv);
        };
        batch.checkWindow = ShowCheckWindow;
        return RunBatchCommand(argc, argv, batch);
    }
    if (const int status = AnswerOnTerminal(argc, argv); status >= 0) return status;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmere"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmere"));

    MainWindowConfig config;
    // Every captured record goes into the record library: where the setting
    // "library/location" says (an SQLite file, or a PostgreSQL database
    // shared with other machines), else in the user's data folder (none when
    // no home folder can be found, or when the address holds a password,
    // which the setting never takes).
    config.capture.library = []() -> std::unique_ptr<quillmere::RecordLibrary> {
        const SettingsStore settings;
        const std::string location =
            settings.value(kLibraryLocationKey).toString().trimmed().toStdString();
        return quillmere::MakeRecordLibrary(location, nullptr);
    };
    // The capture is handed to the window, which shows its pages and records;
    // the window goes first, then the capture writes what waits and ends.
    PageSource pages(NewWindowPage());
    CaptureController capture(config.capture, &pages);
    MainWindow window(&capture, config);
    // A logout, kill or Ctrl+C closes the window as 退出 does, without a
    // question: the settings and the session store are written, and the
    // program ends with status 0.
    window.endOnTerminationSignals();

    if (const QScreen* screen = QGuiApplication::primaryScreen()) window.placeOnScreen(*screen);
    window.show();
    // Every event is delivered inside the window's guard: an exception that
    // escapes a handler is reported over the window, and the program goes on.
    app.setGuard(&window.handlerGuard());
    const int status = app.exec();
    app.setGuard(nullptr);
    return status;
}
