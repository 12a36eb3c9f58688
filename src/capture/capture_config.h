// What the capture is built with. The program uses the defaults; tests point
// the searches at a local server, keep the session store in a folder of
// their own and shorten the store's retry.
#pragma once

#include <QString>

#include "core/search_address.h"

struct CaptureConfig {
    // Host of the web search that the keyword searches use.
    QString searchHost =
        QString::fromUtf8(quillmere::kDefaultSearchHost.data(),
                          static_cast<qsizetype>(quillmere::kDefaultSearchHost.size()));
    // Folder of the session store; empty: the user's state folder
    // ($XDG_STATE_HOME/quillmere, else ~/.local/state/quillmere).
    QString sessionFolder;
    // How long the session store waits before it tries again to write what
    // it could not (a full disk), when no change comes first.
    int storeRetryMs = 5000;
};
