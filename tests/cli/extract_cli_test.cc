// quillmere-extract end to end: the built program on the page fixtures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_process.h"

namespace quillmere {
namespace {

using test::ProcessResult;
using test::ReadFileBytes;

const std::string kProgram = QUILLMERE_EXTRACT_PATH;
const std::string kFixtures = QUILLMERE_CLI_FIXTURES;
const std::string kUtf8Page = kFixtures + "/results_utf8.html";
const std::string kGbkPage = kFixtures + "/results_gbk.html";

// The records of results_utf8.html with the default prefix and marker. The
// page also holds an https:// address, an address whose marker lies beyond
// the window, and addresses of other sites; none of them yields a record.
const std::string kUtf8Defaults =
    "http://item.taobao.com\n"
    "http://www.taobao.com\n"       // from http://www.<em>taobao.com</em>
    "http://S.taobao.com\n"         // from http://S.TAOBAO.COM
    "http://http://m.taobao.com\n"  // the prefix twice: two records
    "http://m.taobao.com\n"
    "http://end.taobao.com\n";  // within the page's last 50 bytes

ProcessResult Extract(const std::vector<std::string>& args, const std::string& input = {}) {
    return test::RunProcess(kProgram, args, input);
}

class TempDir {
public:
    TempDir() {
        std::string pattern = ::testing::TempDir() + "qx_dir_XXXXXX";
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    std::string path() const { return path_; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

TEST(ExtractCli, DefaultsOnAUtf8Page) {
    const ProcessResult r = Extract({kUtf8Page});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, kUtf8Defaults);
    EXPECT_EQ(r.err, "");
}

TEST(ExtractCli, PrefixMarkerAndWindow) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"-m", "baidu.com"}, "http://www.baidu.com\nhttp://tieba.baidu.com\n"},
        {{"-p", "https://"}, "https://shop.taobao.com\n"},
        {{"--prefix=https://", "--marker=BAIDU.COM"}, "https://zhidao.BAIDU.COM\n"},
        // 21 bytes hold "http://end.taobao.com" but not "http://item.taobao.com".
        {{"-w", "21"}, "http://S.taobao.com\nhttp://m.taobao.com\nhttp://end.taobao.com\n"},
        {{"--window=1e2", "-m", "example.org/taobao.com"},
         "http://very-long-host-name-that-is-far-too-long.example.org/taobao.com\n"},
        {{"-w", "0"}, ""},
        {{"-m", "淘宝"}, ""},  // the marker must follow the prefix within the window
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(kUtf8Page);
        const ProcessResult r = Extract(args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << "args: " << ::testing::PrintToString(c.args);
    }
}

TEST(ExtractCli, GbkPageWithAChineseMarkerGivenInUtf8) {
    // GBK bytes of "淘宝网", "商品" and of the lead byte of "瞭" (B2 74).
    const std::string taobao_wang = "\xCC\xD4\xB1\xA6\xCD\xF8";
    ProcessResult r = Extract({"--encoding", "gbk", "-m", "淘宝网", kGbkPage});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "http://shop1.example.cn/" + taobao_wang + "\n" + "http://a.example.cn/" +
                         taobao_wang + "\n");

    // "瞭aobao.com" holds "taobao.com" from the second byte of a double-byte
    // character on: not an occurrence in GBK, but one when read as UTF-8.
    r = Extract({"--encoding", "gbk", kGbkPage});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "http://c.example.cn/\xC9\xCC\xC6\xB7 taobao.com\n");
    r = Extract({kGbkPage});
    EXPECT_EQ(r.out,
              "http://b.example.cn/\xB2taobao.com\n"
              "http://c.example.cn/\xC9\xCC\xC6\xB7 taobao.com\n");
}

TEST(ExtractCli, ArgumentsInTheCLocaleAreReadAsUtf8) {
    const ProcessResult r = test::RunProcess(
        kProgram, {"--encoding", "gbk", "-m", "淘宝网", kGbkPage}, {}, {"LC_ALL=C"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "http://shop1.example.cn/\xCC\xD4\xB1\xA6\xCD\xF8");
}

TEST(ExtractCli, MarkerWithoutAGbkFormIsAUsageError) {
    const ProcessResult r = Extract({"--encoding", "gbk", "-m", "\xF0\x9F\x98\x80", kGbkPage});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("marker"), std::string::npos) << r.err;
}

TEST(ExtractCli, SeveralFilesAndStandardInput) {
    // Each file is scanned by itself: a record does not form across two files.
    const std::string input = "x http://in.taobao.com y http://split.tao";
    ProcessResult r = Extract({kUtf8Page, "-", kUtf8Page}, input);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, kUtf8Defaults + "http://in.taobao.com\n" + kUtf8Defaults);

    r = Extract({}, "bao.com http://a.TaoBao.com");
    EXPECT_EQ(r.out, "http://a.taobao.com\n");
}

TEST(ExtractCli, LengthFilter) {
    struct Case {
        std::string min, max, out;
    };
    // Record lengths: 22, 21, 19, 26, 19, 21.
    const Case cases[] = {
        {"19", "22", "http://www.taobao.com\nhttp://end.taobao.com\n"},
        {"20", "1e3",
         "http://item.taobao.com\nhttp://www.taobao.com\n"
         "http://http://m.taobao.com\nhttp://end.taobao.com\n"},
        {"21", "22", ""},
        {"-5", "100", kUtf8Defaults},
    };
    for (const Case& c : cases) {
        const ProcessResult r = Extract({"--min", c.min, "--max", c.max, kUtf8Page});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.min << " < length < " << c.max;
    }
    // Trimmed: blanks and control bytes at both ends don't count and are dropped;
    // a record holding CR LF is two lines of the list.
    const ProcessResult r =
        Extract({"-w", "60", "--min", "1", "--max", "20", "-"}, "http://a\r\n b.taobao.com");
    EXPECT_EQ(r.out, "http://a\nb.taobao.com\n");
}

TEST(ExtractCli, OutputFileGetsCrLfAndReplacesTheOldOne) {
    TempDir dir;
    const std::string target = dir.File("list.txt");
    WriteFile(target, "an older list that is longer than the new one\r\n");
    ProcessResult r = Extract({"-o", target, "-m", "baidu.com", kUtf8Page});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFileBytes(target), "http://www.baidu.com\r\nhttp://tieba.baidu.com\r\n");
    // Nothing but the target is left in its folder.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"list.txt"});

    r = Extract({"--output=" + target, "--min", "19", "--max", "26", "-"},
                "http://x.taobao.com  http://1234567.taobao.com");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(target), "http://1234567.taobao.com\r\n");
}

TEST(ExtractCli, OutputFileThatCannotBeWritten) {
    TempDir dir;
    const std::string target = dir.File("missing/list.txt");
    const ProcessResult r = Extract({"-o", target, kUtf8Page});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find(target), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
}

TEST(ExtractCli, FullStandardOutputIsAnErrorNotSuccess) {
    const ProcessResult r = quillmere::test::RunProcess(
        "/bin/sh", {"-c", "exec \"$0\" \"$1\" > /dev/full", kProgram, kUtf8Page});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
}

TEST(ExtractCli, UnreadableFilesAreReportedAndTheOthersProcessed) {
    TempDir dir;
    const std::string missing = dir.File("missing.html");
    const ProcessResult r = Extract({missing, kUtf8Page, dir.path(), "-"}, "http://z.taobao.com");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, kUtf8Defaults + "http://z.taobao.com\n");
    EXPECT_NE(r.err.find(missing + ": No such file or directory"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir.path() + ": Is a directory"), std::string::npos) << r.err;
}

TEST(ExtractCli, BadOptionsAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"-x", kUtf8Page},
        {"-p"},
        {"-w", "abc"},
        {"--encoding", "foo"},
        {"--min", "3", kUtf8Page},
        {"--max", "3"},
        {"--min", "a", "--max", "3"},
    };
    for (const auto& args : cases) {
        const ProcessResult r = Extract(args);
        EXPECT_EQ(r.exit_status, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("quillmere-extract: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Usage: quillmere-extract"), std::string::npos) << r.err;
    }
}

TEST(ExtractCli, HelpPrintsTheUsage) {
    for (const std::string option : {"-h", "--help"}) {
        const ProcessResult r = Extract({option});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out.rfind("Usage: quillmere-extract", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--encoding"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
}  // namespace quillmere
