#include "engines/engine_catalog.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>

// The resources of a static library are registered by hand, once, outside
// any namespace (Q_INIT_RESOURCE declares the function it calls).
static void InitEngineResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(engines);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

// A user's engine file is a few hundred bytes; anything this large is not one.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

// Reads one file: its engine, or a problem added to `problems`.
std::optional<Engine> ReadFile(const QString& path, std::vector<EngineProblem>& problems) {
    QFile file(path);
    if (file.size() > kMaxFileBytes) {
        problems.push_back({path, 0, QStringLiteral("the file is larger than 1 MB")});
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        problems.push_back(
            {path, 0, QStringLiteral("can't read the file: %1").arg(file.errorString())});
        return std::nullopt;
    }
    EngineFileResult result = EngineFileReader::read(file.readAll(), path);
    if (!result.engine) problems.push_back(result.problem);
    return std::move(result.engine);
}

}  // namespace

QStringList EngineCatalog::builtInIds() {
    return {QStringLiteral("baidu"), QStringLiteral("google"), QStringLiteral("yahoo"),
            QStringLiteral("sogou"), QStringLiteral("bing"),   QStringLiteral("so360")};
}

QString EngineCatalog::userFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quillmere/engines");
}

EngineCatalog EngineCatalog::load() {
    return load(userFolder());
}

EngineCatalog EngineCatalog::load(const QString& userFolder) {
    InitEngineResources();
    EngineCatalog catalog;
    for (const QString& id : builtInIds()) {
        const QString path = QStringLiteral(":/engines/%1.json").arg(id);
        std::optional<Engine> engine = ReadFile(path, catalog.problems_);
        if (!engine) continue;
        if (engine->id() != id) {
            catalog.problems_.push_back(
                {path, 1, QStringLiteral("the built-in file's id is not \"%1\"").arg(id)});
            continue;
        }
        catalog.engines_.push_back(std::move(*engine));
    }

    const QDir folder(userFolder);
    if (userFolder.isEmpty() || !folder.exists()) return catalog;
    std::vector<Engine> added;
    // File names in a fixed order, so that of two files with one id the same one wins.
    const QStringList names = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        std::optional<Engine> engine = ReadFile(path, catalog.problems_);
        if (!engine) continue;
        const auto taken = std::find_if(added.begin(), added.end(), [&](const Engine& other) {
            return other.id() == engine->id();
        });
        const auto replaced =
            std::find_if(catalog.engines_.begin(), catalog.engines_.end(),
                         [&](const Engine& other) { return other.id() == engine->id(); });
        const bool replacedByUser = replaced != catalog.engines_.end() && !replaced->isBuiltIn();
        if (taken != added.end() || replacedByUser) {
            const QString other = taken != added.end() ? taken->file() : replaced->file();
            catalog.problems_.push_back(
                {path, 1,
                 QStringLiteral("the id \"%1\" is already the id of %2; this file is left out")
                     .arg(engine->id(), other)});
            continue;
        }
        if (replaced != catalog.engines_.end()) {
            *replaced = std::move(*engine);
        } else {
            added.push_back(std::move(*engine));
        }
    }
    std::sort(added.begin(), added.end(),
              [](const Engine& a, const Engine& b) { return a.id() < b.id(); });
    for (Engine& engine : added) catalog.engines_.push_back(std::move(engine));
    return catalog;
}

const Engine* EngineCatalog::find(QStringView id) const {
    for (const Engine& engine : engines_) {
        if (engine.id() == id) return &engine;
    }
    return nullptr;
}

EngineCatalog EngineCatalog::with(Engine engine) const {
    EngineCatalog copy = *this;
    for (Engine& other : copy.engines_) {
        if (other.id() == engine.id()) {
            other = std::move(engine);
            return copy;
        }
    }
    copy.engines_.push_back(std::move(engine));
    return copy;
}
