// The fixed addresses, the banner delay, the journal folder and the questions
// of the main window. The program always uses the defaults; tests point the
// addresses at a local server, shorten the delay, use a folder of their own
// and answer the questions themselves.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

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
    // Folder of the session journal; empty: the user's state folder
    // ($XDG_STATE_HOME/quillmere, else ~/.local/state/quillmere).
    QString journalFolder;
    // The two questions of the window; empty: a message box asks the user.
    // At start, the records of sessions that ended without a clean exit:
    // true puts them back ("恢复"), false deletes them ("丢弃").
    std::function<bool(qint64 records)> restoreQuestion;
    // The same question where the session also left a batch unfinished
    // (`batchPlace` names where it stopped; empty when none); it takes
    // precedence over restoreQuestion when set.
    enum class RestoreAnswer { Continue, Restore, Discard, Leave };
    std::function<RestoreAnswer(qint64 records, const QString& batchPlace)> restoreAnswer;
    // Closing with lines not saved since they last changed: true closes
    // ("退出"), false stays ("取消").
    std::function<bool()> closeQuestion;
    // How long the session store waits before it tries again to write what
    // it could not (a full disk), when no change comes first.
    int storeRetryMs = 5000;
};
