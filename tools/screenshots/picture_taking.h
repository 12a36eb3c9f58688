// What the picture makers share: the main window on a local web site, and
// pictures taken once what the window shows has been painted.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "gui/testing/local_http_server.h"
#include "gui/testing/main_window_driver.h"

class QWidget;
class WebBrowser;

// A local web site and the main window on it, at the top left of the screen.
class PictureSite {
public:
    // Starts the site with the shop's start page and the side panel's pages;
    // a maker may set its own pages before open().
    PictureSite();
    bool open();

    LocalHttpServer server;
    std::unique_ptr<MainWindowDriver> driver;

private:
    QTemporaryDir journal_;
};

// Passes `result` on; when it failed, says so on standard error with `what`.
bool Require(const ::testing::AssertionResult& result, const char* what);

// Waits until the screen shows the browser's page, painted in full. The
// browser must be on screen.
::testing::AssertionResult BrowserPainted(WebBrowser* browser);

// Paints `widget` at once and saves what the screen shows where it is as
// `file` in `folder`.
bool SaveScreenOf(QWidget* widget, const QDir& folder, const char* file);

// The picture sets: browse.png, search.png, results.png and about.png, and
// keyword_list.png, search_batch.png, browse_paging.png and results_tools.png.
bool TakePagePictures(const QDir& folder);
bool TakeCollectingPictures(const QDir& folder);
