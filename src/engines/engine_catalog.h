// The search engines a user can choose from: the program's own (resources
// :/engines/*.json) and the user's files in $XDG_CONFIG_HOME/Quillmere/engines
// (default ~/.config/Quillmere/engines), which add engines or replace a
// built-in one of the same id. Files that are not valid are left out and
// listed as problems, for the caller to report once.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

#include "engines/engine.h"
#include "engines/engine_file.h"

class EngineCatalog {
public:
    // The built-in engines, then the user's from userFolder().
    static EngineCatalog load();
    // The same with the user's files from `userFolder` (none when it is empty
    // or does not exist).
    static EngineCatalog load(const QString& userFolder);

    // This catalogue with `engine` in the place of the one of its id, or
    // after the others when none has it (tests point an engine at a local server).
    EngineCatalog with(Engine engine) const;

    // $XDG_CONFIG_HOME/Quillmere/engines, by default ~/.config/Quillmere/engines.
    static QString userFolder();
    // The built-in engines' ids in their order: baidu, google, yahoo, sogou, bing, so360.
    static QStringList builtInIds();
    // The engine of a search when none is chosen: baidu.
    static QString defaultId() { return QStringLiteral("baidu"); }

    // Every engine in a stable order: the built-in ones in their order (one a
    // user's file replaces keeps its place), then the user's own by id.
    const std::vector<Engine>& engines() const { return engines_; }
    // The engine with this id, or nullptr.
    const Engine* find(QStringView id) const;
    // The files that were left out: one problem each, in the order read.
    const std::vector<EngineProblem>& problems() const { return problems_; }

private:
    std::vector<Engine> engines_;
    std::vector<EngineProblem> problems_;
};
