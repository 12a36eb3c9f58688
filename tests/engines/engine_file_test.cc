#include "engines/engine_file.h"

#include <gtest/gtest.h>

namespace {

// The example of the README, valid as it stands.
const char kExample[] = R"({
  "id": "example",
  "name": "示例",
  "name_en": "Example",
  "search": "https://search.example/find?q={query}&start={offset}",
  "per_page": 10,
  "next": "address",
  "next_link_texts": ["下一页", "Next"],
  "check": ["captcha.search.example", "search.example/sorry/"],
  "check_titles": ["安全验证"],
  "query_encoding": "utf-8",
  "checked": "2026-12-14"
}
)";

TEST(EngineFileTest, ValidFileGivesItsEngine) {
    const EngineFileResult result =
        EngineFileReader::read(kExample, QStringLiteral("example.json"));
    ASSERT_TRUE(result.engine) << result.problem.message().toStdString();
    const Engine& engine = *result.engine;
    EXPECT_EQ(engine.id(), QStringLiteral("example"));
    EXPECT_EQ(engine.name(), QStringLiteral("示例"));
    EXPECT_EQ(engine.name(Engine::Language::English), QStringLiteral("Example"));
    EXPECT_EQ(engine.searchTemplate(),
              QStringLiteral("https://search.example/find?q={query}&start={offset}"));
    EXPECT_EQ(engine.perPage(), 10);
    EXPECT_EQ(engine.next(), Engine::Next::Address);
    EXPECT_EQ(engine.nextLinkTexts(),
              QStringList({QStringLiteral("下一页"), QStringLiteral("Next")}));
    EXPECT_EQ(engine.checkPatterns(), QStringList({QStringLiteral("captcha.search.example"),
                                                   QStringLiteral("search.example/sorry/")}));
    EXPECT_EQ(engine.checkTitles(), QStringList({QStringLiteral("安全验证")}));
    EXPECT_EQ(engine.queryEncoding(), quillmere::Encoding::Utf8);
    EXPECT_EQ(engine.checked(), QStringLiteral("2026-12-14"));
    EXPECT_EQ(engine.file(), QStringLiteral("example.json"));
    EXPECT_FALSE(engine.isBuiltIn());
}

TEST(EngineFileTest, OptionalKeysAndTheirDefaults) {
    struct Case {
        const char* name;
        QByteArray json;
    };
    const Case cases[] = {
        {"the least a link engine needs",
         R"({"id": "a", "name": "甲", "search": "https://a.example/?q={query}", "next": "link",
             "next_link_texts": ["下一页"], "check": []})"},
        {"a byte-order mark, keys in any order, an escaped key",
         "\xEF\xBB\xBF"
         R"({"check": [], "next": "address", "\u0069d": "a", "name": " 甲 ",
                            "search": "https://a.example/?q={query}&p={page}"})"},
    };
    for (const Case& c : cases) {
        const EngineFileResult result = EngineFileReader::read(c.json, QStringLiteral("a.json"));
        ASSERT_TRUE(result.engine) << c.name << ": " << result.problem.message().toStdString();
        EXPECT_EQ(result.engine->id(), QStringLiteral("a")) << c.name;
        EXPECT_EQ(result.engine->name(Engine::Language::English), QStringLiteral("甲")) << c.name;
        EXPECT_EQ(result.engine->queryEncoding(), quillmere::Encoding::Utf8) << c.name;
        EXPECT_EQ(result.engine->perPage(), 0) << c.name;
        EXPECT_TRUE(result.engine->checkTitles().isEmpty()) << c.name;
        EXPECT_TRUE(result.engine->checked().isEmpty()) << c.name;
    }
    const EngineFileResult gbk = EngineFileReader::read(
        R"({"id": "g", "name": "G", "search": "http://g.example/?q={query}&p={page}",
            "next": "address", "check": [], "query_encoding": "GBK"})",
        QStringLiteral("g.json"));
    ASSERT_TRUE(gbk.engine);
    EXPECT_EQ(gbk.engine->queryEncoding(), quillmere::Encoding::Gbk);
}

// Each kind of fault: the file is left out with the line it is on and what is wrong.
TEST(EngineFileTest, InvalidFilesNameTheLineAndTheFault) {
    // A valid file to break: one key a line, "id" on line 2 ... "checked" on line 8.
    const auto file = [](const char* id, const char* search, const char* next,
                         const char* extra = "") {
        return QByteArray("{\n") + "  \"id\": " + id + ",\n" + "  \"name\": \"甲\",\n" +
               "  \"search\": " + search + ",\n" + "  \"per_page\": 10,\n" + "  \"next\": " + next +
               ",\n" + "  \"check\": [\"x.example\"],\n" + "  \"checked\": \"2026-12-14\"" + extra +
               "\n}\n";
    };
    const char* search = "\"https://a.example/?q={query}&s={offset}\"";
    struct Case {
        const char* name;
        QByteArray json;
        int line;
        const char* what_part;
    };
    const Case cases[] = {
        {"bad JSON: a comma missing", "{\n  \"id\": \"a\"\n  \"name\": \"甲\"\n}", 3,
         "not valid JSON"},
        {"bad JSON: nothing at all", "", 1, "not valid JSON"},
        {"bad JSON: cut short", "{\n  \"id\": \"a\",\n", 3, "not valid JSON"},
        {"no object", "\n[\"a\"]\n", 2, "no JSON object"},
        {"no {query}", file("\"a\"", "\"https://a.example/?q=x&s={offset}\"", "\"address\""), 4,
         "no {query}"},
        {"not http or https",
         file("\"a\"", "\"ftp://a.example/?q={query}&s={offset}\"", "\"address\""), 4,
         "http:// or https://"},
        {"an unknown placeholder",
         file("\"a\"", "\"https://a.example/?q={query}&s={start}\"", "\"address\""), 4,
         "unknown placeholder {start}"},
        {"an unknown key", file("\"a\"", search, "\"address\"", ",\n  \"colour\": \"red\""), 9,
         "unknown key \"colour\""},
        {"an unknown value of next", file("\"a\"", search, "\"page\""), 6,
         "\"next\" must be \"link\" or \"address\", not \"page\""},
        {"an unknown encoding",
         file("\"a\"", search, "\"address\"", ",\n  \"query_encoding\": \"latin1\""), 9,
         "\"query_encoding\" must be"},
        {"a missing key", "{\n  \"id\": \"a\",\n  \"name\": \"甲\"\n}", 1,
         "the key \"search\" is missing"},
        {"a wrong type: a number as text",
         file("\"a\"", search, "\"address\"", ",\n  \"name_en\": 5"), 9,
         "\"name_en\" must be a text"},
        {"a wrong type: a text as number",
         "{\n \"id\": \"a\", \"name\": \"甲\",\n \"per_page\": \"10\"\n}", 3,
         "\"per_page\" must be a whole number"},
        {"a wrong type: a fraction", "{\n \"per_page\": 10.5\n}", 2, "whole number"},
        {"a wrong type: a list holding a number", "{\n\n \"check\": [\"a.example\", 5]\n}", 3,
         "\"check\" must be a list of texts"},
        {"a wrong type: null id", "{ \"id\": null }", 1, "\"id\" must be a text"},
        {"per_page out of range", "{\n \"per_page\": 0\n}", 2, "between 1 and 1000"},
        {"an id with capitals", file("\"Baidu\"", search, "\"address\""), 2, "\"id\" must be"},
        {"an empty name", "{\n \"name\": \"  \"\n}", 2, "\"name\" is empty"},
        {"a check pattern with a scheme", "{\n \"check\": [\"https://x.example/\"]\n}", 2,
         "scheme"},
        {"an empty caption", "{\n \"next_link_texts\": [\"下一页\", \" \"]\n}", 2, "empty text"},
        {"no captions", "{\n \"next_link_texts\": []\n}", 2, "holds no caption"},
        {"not a day",
         file("\"a\"", search, "\"address\"", ",\n  \"query_encoding\": \"gbk\"")
             .replace("2026-12-14", "2026-13-01"),
         8, "\"checked\" must be a day"},
        {"a key given twice", file("\"a\"", search, "\"address\"", ",\n  \"id\": \"b\""), 9,
         "\"id\" is given twice"},
        {"offsets without per_page",
         file("\"a\"", search, "\"address\"").replace("  \"per_page\": 10,\n", ""), 4,
         "\"per_page\" is missing"},
        {"address pages without a page placeholder",
         file("\"a\"", "\"https://a.example/?q={query}\"", "\"address\""), 6,
         "holds no {page}, {offset} or {offset1}"},
        {"link pages without captions", file("\"a\"", search, "\"link\""), 6,
         "\"next_link_texts\" is missing"},
    };
    for (const Case& c : cases) {
        const EngineFileResult result = EngineFileReader::read(c.json, QStringLiteral("bad.json"));
        EXPECT_FALSE(result.engine) << c.name;
        EXPECT_EQ(result.problem.file, QStringLiteral("bad.json")) << c.name;
        EXPECT_EQ(result.problem.line, c.line)
            << c.name << ": " << result.problem.what.toStdString();
        EXPECT_TRUE(result.problem.what.contains(QString::fromUtf8(c.what_part)))
            << c.name << ": " << result.problem.what.toStdString();
    }
    // The valid file the table breaks.
    EXPECT_TRUE(EngineFileReader::read(file("\"a\"", search, "\"address\""), QString()).engine);
}

TEST(EngineFileTest, ProblemMessageNamesFileAndLine) {
    EXPECT_EQ((EngineProblem{QStringLiteral("/x/a.json"), 3, QStringLiteral("what")}).message(),
              QStringLiteral("/x/a.json:3: what"));
    EXPECT_EQ((EngineProblem{QStringLiteral("/x/a.json"), 0, QStringLiteral("what")}).message(),
              QStringLiteral("/x/a.json: what"));
}

}  // namespace
