// `quillmere batch`: a batch of searches without a window, from a terminal, a
// timer or a script (see README, "Unattended runs"). The program's main()
// hands its arguments here before anything of Qt exists.
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class EngineCatalog;
class QGuiApplication;
class QObject;
class QWebEnginePage;

struct BatchCommandConfig {
    // The search engines; none: EngineCatalog::load() (the built-in engines
    // and the user's files), as in the window.
    std::shared_ptr<const EngineCatalog> engines;
    // The pauses before a failed page is requested again, and the longest
    // wait for a page (empty / 0: the window's defaults).
    QList<int> retryDelaysMs;
    int loadLimitMs = 0;
    // The length of a minute of --on-check wait=MINUTES (tests shorten it).
    int checkMinuteMs = 60000;
    // Installs the catalogue of the window's language for the progress line:
    // English when `english`, else none (the sources' 中文). None given:
    // the progress speaks 中文.
    std::function<void(bool english)> installLanguage;
    // Where there is a display (DISPLAY or WAYLAND_DISPLAY, and a platform
    // other than offscreen), `--on-check wait` shows the security check in a
    // window: `checkWindow` opens it over the run's page and the run closes it
    // by destroying what it returned. The window needs widgets, which this
    // command knows nothing of: main.cc gives both the window and the
    // application it needs (a QApplication) with `makeApplication`. None
    // given, or no display: no window, a QGuiApplication.
    std::function<std::unique_ptr<QGuiApplication>(int& argc, char** argv)> makeApplication;
    std::function<std::unique_ptr<QObject>(QWebEnginePage* page)> checkWindow;
};

// True when `argv` asks for the batch command ("quillmere batch ...").
bool IsBatchCommand(int argc, char** argv);

// Runs `quillmere batch` with argv[2..] and returns the exit status.
int RunBatchCommand(int argc, char** argv, const BatchCommandConfig& config);
