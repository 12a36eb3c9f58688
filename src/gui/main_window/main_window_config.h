// The fixed addresses, the banner delay and the answerer of the main window,
// and what the capture that main.cc hands it is built with. The program
// always uses the defaults; tests point the addresses at a local server,
// shorten the delay, keep the session store in a folder of their own and
// answer the questions themselves (through an answerer of their own).
#pragma once

#include <QString>
#include <memory>

#include "capture/capture_config.h"
#include "gui/dialogs/answerer.h"

struct MainWindowConfig {
    // The maker's shop page: the start page and the address bar's first text.
    QString shopAddress = "http://morvane.taobao.com/";
    // The same page as the side panel's shop link shows and opens it.
    QString shopLinkAddress = "http://morvane.taobao.com";
    // The electronics forum of the side panel's "常用网站" group.
    QString forumAddress = "http://bbs.eeworld.com.cn";
    // Time from the window's creation until the banner collapses.
    int bannerIntervalMs = 15000;
    // The capture's search host, session folder and store retry: main.cc (or
    // a test's driver) builds the capture controller with them; the window
    // itself never reads them.
    CaptureConfig capture;
    // Whom the window, its pages and dialogs ask (the restore offer, the
    // close question, the save and import files); null: a DialogAnswerer,
    // which shows the boxes to the user.
    std::shared_ptr<Answerer> answerer;
};
