// The fixed addresses, the banner delay and the questions of the main window,
// and what the capture that main.cc hands it is built with. The program
// always uses the defaults; tests point the addresses at a local server,
// shorten the delay, keep the session store in a folder of their own and
// answer the questions themselves.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

#include "capture/capture_config.h"
#include "gui/dialogs/restore_offer.h"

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
    // The two questions of the window; empty: a message box asks the user.
    // At start, the records of sessions that ended without a clean exit:
    // true puts them back ("恢复"), false deletes them ("丢弃").
    RestoreOffer::Question restoreQuestion;
    // The same question where the session also left a batch unfinished
    // (`batchPlace` names where it stopped; empty when none); it takes
    // precedence over restoreQuestion when set.
    using RestoreAnswer = ::RestoreAnswer;
    RestoreOffer::Answer restoreAnswer;
    // Closing with lines not saved since they last changed: true closes
    // ("退出"), false stays ("取消").
    std::function<bool()> closeQuestion;
};
