#include "engines/engine_catalog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QStringList Ids(const EngineCatalog& catalog) {
    QStringList ids;
    for (const Engine& engine : catalog.engines()) ids.append(engine.id());
    return ids;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray EngineJson(const char* id, const char* name) {
    return QByteArray("{\"id\": \"") + id + "\", \"name\": \"" + name +
           "\", \"search\": \"http://127.0.0.1/s?q={query}\", \"next\": \"link\", "
           "\"next_link_texts\": [\"下一页\"], \"check\": []}";
}

TEST(EngineCatalogTest, BuiltInEnginesInTheirOrder) {
    const EngineCatalog catalog = EngineCatalog::load(QString());
    for (const EngineProblem& problem : catalog.problems()) {
        ADD_FAILURE() << problem.message().toStdString();
    }
    EXPECT_EQ(Ids(catalog), EngineCatalog::builtInIds());
    const QStringList names = {QStringLiteral("百度"), QStringLiteral("谷歌"),
                               QStringLiteral("雅虎"), QStringLiteral("搜搜(搜狗)"),
                               QStringLiteral("必应"), QStringLiteral("360搜索")};
    const QStringList namesEn = {QStringLiteral("Baidu"), QStringLiteral("Google"),
                                 QStringLiteral("Yahoo"), QStringLiteral("Soso (Sogou)"),
                                 QStringLiteral("Bing"),  QStringLiteral("360 Search")};
    for (std::size_t i = 0; i < catalog.engines().size(); ++i) {
        const Engine& engine = catalog.engines()[i];
        EXPECT_EQ(engine.name(), names.value(static_cast<int>(i)));
        EXPECT_EQ(engine.name(Engine::Language::English), namesEn.value(static_cast<int>(i)));
        EXPECT_TRUE(engine.isBuiltIn()) << engine.id().toStdString();
        EXPECT_FALSE(engine.checked().isEmpty()) << engine.id().toStdString();
    }
    ASSERT_NE(catalog.find(EngineCatalog::defaultId()), nullptr);
    EXPECT_EQ(catalog.find(u"nonesuch"), nullptr);
    // Every file of the resources is one of the built-in engines: none is left unlisted.
    QStringList files = QDir(QStringLiteral(":/engines")).entryList(QDir::Files, QDir::Name);
    QStringList expected;
    for (const QString& id : EngineCatalog::builtInIds()) expected.append(id + ".json");
    expected.sort();
    EXPECT_EQ(files, expected);
}

TEST(EngineCatalogTest, UserFilesAddAndReplaceEngines) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteFile(dir.filePath("zeta.json"), EngineJson("zeta", "Z"));
    WriteFile(dir.filePath("alpha.json"), EngineJson("alpha", "A"));
    WriteFile(dir.filePath("my-baidu.json"), EngineJson("baidu", "我的百度"));
    WriteFile(dir.filePath("again.json"), EngineJson("zeta", "Z2"));  // before zeta.json by name
    WriteFile(dir.filePath("broken.json"), "{\n  \"id\": \"b\",\n  \"nam\": \"B\"\n}\n");
    WriteFile(dir.filePath("notes.txt"), "not an engine");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub.json")));

    const EngineCatalog catalog = EngineCatalog::load(dir.path());
    EXPECT_EQ(Ids(catalog),
              QStringList({"baidu", "google", "yahoo", "sogou", "bing", "so360", "alpha", "zeta"}));
    // The user's baidu takes the built-in one's place.
    const Engine* baidu = catalog.find(u"baidu");
    ASSERT_NE(baidu, nullptr);
    EXPECT_EQ(baidu->name(), QStringLiteral("我的百度"));
    EXPECT_EQ(baidu->file(), dir.filePath("my-baidu.json"));
    EXPECT_FALSE(baidu->isBuiltIn());
    // Of two files with one id, the first by name is kept.
    EXPECT_EQ(catalog.find(u"zeta")->name(), QStringLiteral("Z2"));

    ASSERT_EQ(catalog.problems().size(), 2u);
    EXPECT_EQ(catalog.problems()[0].file, dir.filePath("broken.json"));
    EXPECT_EQ(catalog.problems()[0].line, 3);
    EXPECT_TRUE(catalog.problems()[0].what.contains("unknown key \"nam\""));
    EXPECT_EQ(catalog.problems()[1].file, dir.filePath("zeta.json"));
    EXPECT_TRUE(catalog.problems()[1].what.contains(dir.filePath("again.json")))
        << catalog.problems()[1].message().toStdString();
}

TEST(EngineCatalogTest, ABrokenReplacementLeavesTheBuiltInEngine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteFile(dir.filePath("baidu.json"),
              EngineJson("baidu", "").replace("\"name\": \"\"", "\"name\": 1"));
    const EngineCatalog catalog = EngineCatalog::load(dir.path());
    ASSERT_NE(catalog.find(u"baidu"), nullptr);
    EXPECT_TRUE(catalog.find(u"baidu")->isBuiltIn());
    ASSERT_EQ(catalog.problems().size(), 1u);
    EXPECT_EQ(catalog.problems()[0].line, 1);
}

TEST(EngineCatalogTest, AFileFarTooLargeIsNotRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteFile(dir.filePath("huge.json"), EngineJson("huge", "H") + QByteArray(1024 * 1024, ' '));
    const EngineCatalog catalog = EngineCatalog::load(dir.path());
    EXPECT_EQ(catalog.find(u"huge"), nullptr);
    ASSERT_EQ(catalog.problems().size(), 1u);
    EXPECT_EQ(catalog.problems()[0].message(),
              dir.filePath("huge.json") + ": the file is larger than 1 MB");
}

TEST(EngineCatalogTest, UserFolderFollowsXdgConfigHome) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    const QString folder = EngineCatalog::userFolder();
    EXPECT_EQ(folder, dir.path() + "/Quillmere/engines");
    ASSERT_TRUE(QDir().mkpath(folder));
    WriteFile(folder + "/mine.json", EngineJson("mine", "M"));
    const EngineCatalog catalog = EngineCatalog::load();
    EXPECT_NE(catalog.find(u"mine"), nullptr);

    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(EngineCatalog::userFolder(), QDir::homePath() + "/.config/Quillmere/engines");
    if (had) qputenv("XDG_CONFIG_HOME", saved);
}

TEST(EngineCatalogTest, NoUserFolderIsNoProblem) {
    const EngineCatalog catalog = EngineCatalog::load(QStringLiteral("/nonexistent/engines"));
    EXPECT_TRUE(catalog.problems().empty());
    EXPECT_EQ(Ids(catalog), EngineCatalog::builtInIds());
}

}  // namespace
