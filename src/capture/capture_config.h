// What the capture is built with. The program uses the defaults; tests point
// the searches at a local server (an engine of their own), keep the session store in a folder of
// their own, give a record library of their own and shorten the store's retry.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "engines/engine_catalog.h"
#include "io/record_library.h"

struct CaptureConfig {
    // The search engines the searches can go to; none: EngineCatalog::load()
    // (the built-in engines and the user's files), read when the capture is built.
    std::shared_ptr<const EngineCatalog> engines;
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
