// What the capture is built with. The program uses the defaults; tests point
// the searches at a local server, keep the session store in a folder of
// their own, give a record library of their own and shorten the store's retry.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "core/search_address.h"
#include "io/record_library.h"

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
    // Makes the record library that every captured record goes into (opened
    // by the capture, on its writer's thread); none: no library, and "只采新记录"
    // compares with this session only. The program gives the library in the
    // user's data folder; tests give one of their own.
    std::function<std::unique_ptr<quillmere::RecordLibrary>()> library;
};
