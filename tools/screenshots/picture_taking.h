// What the picture makers share: the main window on a local web site, and
// pictures taken once what the window shows has been painted.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "gui/language/window_language.h"
#include "gui/testing/main_window_driver.h"
#include "testing/local_http_server.h"

class QWidget;
class WebBrowser;

// A local web site and the main window on it, at the top left of the screen,
// speaking the language of the pictures.
class PictureSite {
public:
    // Starts the site with the shop's start page and the side panel's pages;
    // a maker may set its own pages before open().
    explicit PictureSite(UiLanguage language);
    bool open();
    // "<name>.png" in 中文, "<name>_en.png" in English.
    std::string pictureName(const char* name) const;

    LocalHttpServer server;
    std::unique_ptr<MainWindowDriver> driver;

private:
    UiLanguage language_;
    QTemporaryDir sessions_;
};

// Passes `result` on; when it failed, says so on standard error with `what`.
bool Require(const ::testing::AssertionResult& result, const char* what);

// Waits until the screen shows the browser's page, painted in full. The
// browser must be on screen.
::testing::AssertionResult BrowserPainted(WebBrowser* browser);

// Paints `widget` at once and saves what the screen shows where it is as
// `file` in `folder`.
bool SaveScreenOf(QWidget* widget, const QDir& folder, const std::string& file);

// The picture sets, in `language`: browse.png, search.png, results.png,
// about.png, instructions.png and library.png, and keyword_list.png, search_batch.png,
// browse_paging.png and results_tools.png (in English each name ends in "_en").
bool TakePagePictures(const QDir& folder, UiLanguage language);
bool TakeCollectingPictures(const QDir& folder, UiLanguage language);
