// The fixed addresses and the banner delay of the main window. The program
// always uses the defaults; tests point the addresses at a local server and
// shorten the delay.
#pragma once

#include <QString>

#include "core/search_address.h"

struct MainWindowConfig {
    // The maker's shop page: the start page and the address bar's first text.
    QString shopAddress = "http://morvane.taobao.com/";
    // The same page as the side panel's shop link shows and opens it.
    QString shopLinkAddress = "http://morvane.taobao.com";
    // The electronics forum of the side panel's "常用网站" group.
    QString forumAddress = "http://bbs.eeworld.com.cn";
    // Host of the web search that the keyword searches use.
    QString searchHost = QString::fromUtf8(quillmere::kDefaultSearchHost.data(),
                                           quillmere::kDefaultSearchHost.size());
    // Time from the window's creation until the banner collapses.
    int bannerIntervalMs = 15000;
};
