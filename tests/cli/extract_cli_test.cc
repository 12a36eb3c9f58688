// quillmere-extract end to end: the built program on the page fixtures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quillmere_version.h"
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

// The same lines, each after `name` and a colon.
std::string Named(const std::string& name, const std::string& lines) {
    std::string out;
    std::size_t start = 0;
    while (start < lines.size()) {
        const std::size_t end = lines.find('\n', start);
        out += name + ":" + lines.substr(start, end + 1 - start);
        start = end + 1;
    }
    return out;
}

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

// One command line with its standard input and everything it must give back.
struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    int status;
    std::string err = {};
};

void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const ProcessResult r = Extract(c.args, c.input);
        const std::string what = "args: " + ::testing::PrintToString(c.args);
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.exit_status, c.status) << what << "\n" << r.err;
        EXPECT_EQ(r.err, c.err) << what;
    }
}

const std::string kUsageHint =
    "Usage: quillmere-extract [OPTION]... [FILE]...\n"
    "Try 'quillmere-extract --help' for more information.\n";

TEST(ExtractCli, PrefixMarkerAndWindow) {
    RunCases({
        {{kUtf8Page}, "", kUtf8Defaults, 0},
        {{"-m", "baidu.com", kUtf8Page}, "", "http://www.baidu.com\nhttp://tieba.baidu.com\n", 0},
        {{"-p", "https://", kUtf8Page}, "", "https://shop.taobao.com\n", 0},
        {{"--prefix=https://", "--marker=BAIDU.COM", kUtf8Page},
         "",
         "https://zhidao.BAIDU.COM\n",
         0},
        // 21 bytes hold "http://end.taobao.com" but not "http://item.taobao.com".
        {{"-w", "21", kUtf8Page},
         "",
         "http://S.taobao.com\nhttp://m.taobao.com\nhttp://end.taobao.com\n",
         0},
        {{"--window=1e2", "-m", "example.org/taobao.com", kUtf8Page},
         "",
         "http://very-long-host-name-that-is-far-too-long.example.org/taobao.com\n",
         0},
        // Nothing found is exit status 1, as with grep.
        {{"-w", "1", kUtf8Page}, "", "", 1},
        {{"-m", "淘宝", kUtf8Page}, "", "", 1},
        // Standard input without a file, or as "-" (options and files mixed).
        {{}, "bao.com http://a.TaoBao.com", "http://a.taobao.com\n", 0},
        {{"-", "-m", "x.org"}, "http://x.org", "http://x.org\n", 0},
    });
}

TEST(ExtractCli, FileNamesCountNullUniqueQuiet) {
    // Each file is scanned by itself: a record does not form across two files.
    const std::string input = "x http://in.taobao.com y http://split.tao";
    const std::string stdin_name = "(standard input)";
    const std::string baidu = "http://www.baidu.com\nhttp://tieba.baidu.com\n";
    RunCases({
        {{kUtf8Page, "-", kUtf8Page},
         input,
         Named(kUtf8Page, kUtf8Defaults) + stdin_name + ":http://in.taobao.com\n" +
             Named(kUtf8Page, kUtf8Defaults),
         0},
        {{"--no-filename", kUtf8Page, "-"}, input, kUtf8Defaults + "http://in.taobao.com\n", 0},
        {{"-H", "-m", "baidu.com", kUtf8Page}, "", Named(kUtf8Page, baidu), 0},
        {{"--with-filename"}, input, stdin_name + ":http://in.taobao.com\n", 0},
        // Counts, one per input, named like the records.
        {{"-c", kUtf8Page}, "", "6\n", 0},
        {{"--count", "-m", "nothing", kUtf8Page}, "", "0\n", 1},
        {{"-c", kUtf8Page, "-"}, "none", kUtf8Page + ":6\n" + stdin_name + ":0\n", 0},
        {{"-c", "--no-filename", "-m", "baidu.com", kUtf8Page, kUtf8Page}, "", "2\n2\n", 0},
        // NUL after every line; a record keeps its CR LF.
        {{"-0", "-w", "60"},
         "http://a\r\nb.taobao.com http://c.taobao.com",
         std::string("http://a\r\nb.taobao.com\0http://c.taobao.com\0", 43),
         0},
        {{"-c", "--null", kUtf8Page}, "", std::string("6\0", 2), 0},
        // Each distinct record once, the first time, across inputs.
        {{"-u"},
         "http://a.taobao.com http://b.taobao.com http://a.taobao.com",
         "http://a.taobao.com\nhttp://b.taobao.com\n",
         0},
        {{"--unique", "-m", "baidu.com", kUtf8Page, "-", kUtf8Page},
         "http://b.baidu.com http://www.baidu.com",
         Named(kUtf8Page, baidu) + stdin_name + ":http://b.baidu.com\n",
         0},
        {{"-u", "-c", kUtf8Page, kUtf8Page}, "", kUtf8Page + ":6\n" + kUtf8Page + ":0\n", 0},
        // Quiet: nothing printed, the status tells.
        {{"-q", kUtf8Page}, "", "", 0},
        {{"--quiet", "-m", "nothing", kUtf8Page}, "", "", 1},
        // It stops at the first record: the missing file after it is never opened.
        {{"-q", kUtf8Page, "/nonexistent/page.html"}, "", "", 0},
        // A record found wins over an input that could not be read, as with grep.
        {{"-q", "/nonexistent/page.html", kUtf8Page},
         "",
         "",
         0,
         "quillmere-extract: /nonexistent/page.html: No such file or directory\n"},
    });
}

TEST(ExtractCli, JsonLines) {
    RunCases({
        {{"--json", "-m", "baidu.com", kUtf8Page},
         "",
         "{\"file\":\"" + kUtf8Page + "\",\"offset\":786,\"record\":\"http://www.baidu.com\"}\n" +
             "{\"file\":\"" + kUtf8Page +
             "\",\"offset\":1601,\"record\":\"http://tieba.baidu.com\"}\n",
         0},
        // Quotes, backslashes and control bytes are escaped; a byte that is
        // not valid UTF-8 becomes a lone surrogate \udcXX; valid UTF-8 stays.
        {{"--json", "-w", "60"},
         "__http://a\"b\\c\td\x01\xff\xc3(\xc3\xa9淘.taobao.com",
         "{\"file\":\"(standard input)\",\"offset\":2,\"record\":"
         "\"http://a\\\"b\\\\c\\td\\u0001\\udcff\\udcc3(\xc3\xa9淘.taobao.com\"}\n",
         0},
        // Offsets count from the start of each input.
        {{"--json", "-", "-"},
         "http://x.taobao.com",
         "{\"file\":\"(standard input)\",\"offset\":0,\"record\":\"http://x.taobao.com\"}\n",
         0},
        {{"--json", "-0", "-m", "x.org"},
         "..http://x.org",
         std::string("{\"file\":\"(standard input)\",\"offset\":2,\"record\":\"http://x.org\"}") +
             '\0',
         0},
        {{"--json", "-m", "nothing", kUtf8Page}, "", "", 1},
    });
}

TEST(ExtractCli, Encodings) {
    const std::string taobao_wang_gbk = "\xCC\xD4\xB1\xA6\xCD\xF8";
    const std::string c_record = "http://c.example.cn/商品 taobao.com\n";
    RunCases({
        // GBK pages print UTF-8 by default; the marker is given in UTF-8.
        {{"--encoding", "gbk", "-m", "淘宝网", kGbkPage},
         "",
         "http://shop1.example.cn/淘宝网\nhttp://a.example.cn/淘宝网\n",
         0},
        // "瞭aobao.com" holds "taobao.com" from the second byte of a double-byte
        // character on: not an occurrence in GBK, but one when read as UTF-8.
        {{"--encoding", "gbk", kGbkPage}, "", c_record, 0},
        {{"--encoding=CP936", kGbkPage}, "", c_record, 0},
        {{"--encoding", "gb2312", kGbkPage}, "", c_record, 0},
        {{kGbkPage},
         "",
         "http://b.example.cn/\xB2taobao.com\nhttp://c.example.cn/\xC9\xCC\xC6\xB7 taobao.com\n",
         0},
        // --output-encoding gbk keeps the page's bytes.
        {{"--encoding", "gbk", "--output-encoding", "gbk", "-m", "淘宝网", kGbkPage},
         "",
         "http://shop1.example.cn/" + taobao_wang_gbk + "\nhttp://a.example.cn/" + taobao_wang_gbk +
             "\n",
         0},
        // Byte sequences that are not GBK: a stray 0xFF, an unassigned pair
        // (A2 E3), a lead byte before a byte that cannot follow it (81 30).
        {{"--encoding", "gbk", "-w", "60"},
         "http://a\xFF\xCC\xD4\xA2\xE3\x81\x30.taobao.com",
         "http://a\xEF\xBF\xBD淘\xEF\xBF\xBD\xEF\xBF\xBD"
         "0.taobao.com\n",
         0,
         "quillmere-extract: warning: 3 byte sequence(s) that are not GBK were replaced with "
         "U+FFFD\n"},
        {{"--encoding", "gbk", "--output-encoding", "gbk", "-w", "60"},
         "http://a\xFF\xA2\xE3.taobao.com",
         "http://a\xFF\xA2\xE3.taobao.com\n",
         0},
        // JSON is UTF-8: GBK bytes kept with --output-encoding gbk are escaped.
        {{"--json", "--encoding", "gbk", "--output-encoding", "gbk", "-m", "淘"},
         "http://\xCC\xD4",
         "{\"file\":\"(standard input)\",\"offset\":0,\"record\":\"http://\\udccc\\udcd4\"}\n",
         0},
        {{"--json", "--encoding", "gbk", "-m", "淘"},
         "http://\xCC\xD4",
         "{\"file\":\"(standard input)\",\"offset\":0,\"record\":\"http://淘\"}\n",
         0},
    });
}

TEST(ExtractCli, ArgumentsInTheCLocaleAreReadAsUtf8) {
    const ProcessResult r = test::RunProcess(
        kProgram, {"--encoding", "gbk", "-m", "淘宝网", kGbkPage}, {}, {"LC_ALL=C"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "http://shop1.example.cn/淘宝网");
}

// Bytes that are not text in the locale's encoding are refused alike for
// every page encoding, also where no conversion would be needed: the page may
// hold those bytes, but the scan could not look for what was typed.
TEST(ExtractCli, ArgumentsThatAreNotTextInTheLocaleAreRefused) {
    const std::string marker_error =
        "quillmere-extract: the marker is not valid text in the locale's encoding (UTF-8)\n" +
        kUsageHint;
    const std::string page = "http://x\xB5\xEA\n";
    RunCases({
        {{"-m", "\xB5\xEA"}, page, "", 2, marker_error},
        {{"--encoding", "gbk", "-m", "\xB5\xEA"}, page, "", 2, marker_error},
        {{"--encoding=utf-8", "--marker=\xE6\xB7"}, page, "", 2, marker_error},  // cut short
        {{"-p", "http://\xFF", "-m", "x"},
         page,
         "",
         2,
         "quillmere-extract: the prefix is not valid text in the locale's encoding (UTF-8)\n" +
             kUsageHint},
        // The same bytes as text of the locale's encoding are found.
        {{"-m", "x"}, page, "http://x\n", 0},
        {{"--encoding", "gbk", "--output-encoding", "gbk", "-m", "店"},  // GBK B5 EA
         page,
         "http://x\xB5\xEA\n",
         0},
    });
    // The plain C locale reads arguments as UTF-8, with the same rule.
    const ProcessResult c_locale =
        test::RunProcess(kProgram, {"--encoding", "gbk", "-m", "\xB5\xEA"}, page, {"LC_ALL=C"});
    EXPECT_EQ(c_locale.exit_status, 2);
    EXPECT_EQ(c_locale.err, marker_error);
}

// An empty prefix or marker finds nothing, as in the window; a warning says
// why, and the exit status is what a scan that finds nothing gives.
TEST(ExtractCli, EmptyPrefixOrMarkerFindsNothingAndWarns) {
    TempDir dir;
    const std::string missing = dir.File("missing.html");
    const std::string prefix =
        "quillmere-extract: warning: the prefix is empty, so no record can be found\n";
    const std::string marker =
        "quillmere-extract: warning: the marker is empty, so no record can be found\n";
    RunCases({
        {{"-p", "", kUtf8Page}, "", "", 1, prefix},
        {{"--marker=", kUtf8Page}, "", "", 1, marker},
        {{"-m", ""}, "http://x", "", 1, marker},
        {{"-p", "", "-m", ""},
         "http://x",
         "",
         1,
         "quillmere-extract: warning: the prefix and the marker are empty, so no record can be "
         "found\n"},
        {{"-c", "-m", "", kUtf8Page}, "", "0\n", 1, marker},
        {{"-m", "", missing},
         "",
         "",
         2,
         marker + "quillmere-extract: " + missing + ": No such file or directory\n"},
    });
}

TEST(ExtractCli, LengthFilter) {
    // Record lengths: 22, 21, 19, 26, 19, 21.
    RunCases({
        {{"--min", "19", "--max", "22", kUtf8Page},
         "",
         "http://www.taobao.com\nhttp://end.taobao.com\n",
         0},
        {{"--min", "20", "--max", "1e3", kUtf8Page},
         "",
         "http://item.taobao.com\nhttp://www.taobao.com\n"
         "http://http://m.taobao.com\nhttp://end.taobao.com\n",
         0},
        {{"--min", "21", "--max", "22", kUtf8Page}, "", "", 1},
        {{"--min", "-5", "--max", "100", kUtf8Page}, "", kUtf8Defaults, 0},
        // Trimmed: blanks and control bytes at both ends don't count and are
        // dropped; a record holding CR LF is two lines of the list.
        {{"-w", "60", "--min", "1", "--max", "20", "-"},
         "http://a\r\n b.taobao.com",
         "http://a\nb.taobao.com\n",
         0},
        {{"-c", "-w", "60", "--min", "1", "--max", "20", "-"},
         "http://a\r\n b.taobao.com",
         "2\n",
         0},
    });
}

TEST(ExtractCli, ErrorsAndUsage) {
    TempDir dir;
    const std::string missing = dir.File("missing.html");
    RunCases({
        // Unreadable inputs are reported, the others processed; status 2.
        {{missing, kUtf8Page, dir.path(), "-"},
         "http://z.taobao.com",
         Named(kUtf8Page, kUtf8Defaults) + "(standard input):http://z.taobao.com\n",
         2,
         "quillmere-extract: " + missing + ": No such file or directory\n" +
             "quillmere-extract: " + dir.path() + ": Is a directory\n"},
        {{missing}, "", "", 2, "quillmere-extract: " + missing + ": No such file or directory\n"},
        {{"--bogus"}, "", "", 2, "quillmere-extract: unknown option '--bogus'\n" + kUsageHint},
        {{"-x", kUtf8Page}, "", "", 2, "quillmere-extract: unknown option '-x'\n" + kUsageHint},
        {{"-p"}, "", "", 2, "quillmere-extract: option -p/--prefix needs a value\n" + kUsageHint},
        {{"-w", "abc"},
         "",
         "",
         2,
         "quillmere-extract: invalid window length 'abc': not a number\n" + kUsageHint},
        // A window that holds no byte is a mistake, not a search that finds nothing.
        {{"-w", "-1", kUtf8Page},
         "",
         "",
         2,
         "quillmere-extract: invalid window length '-1': must be at least 1\n" + kUsageHint},
        {{"--window=0", kUtf8Page},
         "",
         "",
         2,
         "quillmere-extract: invalid window length '0': must be at least 1\n" + kUsageHint},
        {{"--min", "3", kUtf8Page},
         "",
         "",
         2,
         "quillmere-extract: --min needs --max as well\n" + kUsageHint},
        {{"-j", "x"},
         "",
         "",
         2,
         "quillmere-extract: invalid thread count 'x' (0 to 1024; 0 is one per processor)\n" +
             kUsageHint},
        {{"--encoding", "gbk", "-m", "\xF0\x9F\x98\x80", kGbkPage},
         "",
         "",
         2,
         "quillmere-extract: the marker has no GBK form (or is not valid UTF-8)\n" + kUsageHint},
        {{"-V"}, "", std::string("quillmere-extract ") + QUILLMERE_VERSION + "\n", 0},
        {{"--version", "--bogus"},
         "",
         std::string("quillmere-extract ") + QUILLMERE_VERSION + "\n",
         0},
    });
}

TEST(ExtractCli, HelpPrintsTheUsage) {
    for (const std::string option : {"-h", "--help"}) {
        const ProcessResult r = Extract({option});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out.rfind("Usage: quillmere-extract", 0), 0u) << r.out;
        for (const char* part : {"--encoding", "--json", "\\udcXX", "Exit status: 0 when"}) {
            EXPECT_NE(r.out.find(part), std::string::npos) << part;
        }
        EXPECT_EQ(r.err, "");
    }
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

    // Inputs that were read and gave no records: an empty list, status 1.
    r = Extract({"-o", target, "-m", "nothing", kUtf8Page});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(ReadFileBytes(target), "");
}

TEST(ExtractCli, OutputFileIsLeftAloneWhenNoInputCouldBeRead) {
    TempDir dir;
    const std::string keep = dir.File("keep.txt");
    WriteFile(keep, "precious\n");
    const ProcessResult r = Extract({"-o", keep, dir.File("missing"), dir.path()});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(ReadFileBytes(keep), "precious\n");
    EXPECT_EQ(r.err, "quillmere-extract: " + dir.File("missing") +
                         ": No such file or directory\n"
                         "quillmere-extract: " +
                         dir.path() +
                         ": Is a directory\n"
                         "quillmere-extract: no input could be read; " +
                         keep + " is left as it was\n");
}

TEST(ExtractCli, OutputFileThatIsAnInputIsAUsageError) {
    TempDir dir;
    const std::string page = dir.File("in.html");
    const std::string page_bytes = ReadFileBytes(kUtf8Page);
    WriteFile(page, page_bytes);
    ASSERT_EQ(::symlink(page.c_str(), dir.File("link").c_str()), 0);
    ASSERT_EQ(::link(page.c_str(), dir.File("hard").c_str()), 0);
    const std::vector<std::vector<std::string>> cases = {
        {"-o", page, page},
        {"-o", dir.File("link"), kUtf8Page, page},
        {"-o", page, dir.File("hard")},
        {"-o", page, "-"},  // standard input is the same file, see below
    };
    for (const auto& args : cases) {
        std::vector<std::string> sh = {"-c", "f=$1; shift; exec \"$0\" \"$@\" < \"$f\"", kProgram,
                                       page};
        sh.insert(sh.end(), args.begin(), args.end());
        const ProcessResult r = test::RunProcess("/bin/sh", sh);
        EXPECT_EQ(r.exit_status, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("is also the output"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFileBytes(page), page_bytes);
    }
}

TEST(ExtractCli, StandardOutputAppendedToAnInputIsAUsageError) {
    TempDir dir;
    const std::string page = dir.File("in.html");
    const std::string page_bytes = ReadFileBytes(kUtf8Page);
    WriteFile(page, page_bytes);
    // Appending the records to the page being read would feed them back in.
    ProcessResult r =
        test::RunProcess("/bin/sh", {"-c", "exec \"$0\" \"$1\" >> \"$1\"", kProgram, page});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err.rfind("quillmere-extract: input file '" + page + "' is also the output\n", 0),
              0u)
        << r.err;
    EXPECT_EQ(ReadFileBytes(page), page_bytes);
    // With -q nothing is written, so nothing is in the way.
    r = test::RunProcess("/bin/sh", {"-c", "exec \"$0\" -q \"$1\" >> \"$1\"", kProgram, page});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(page), page_bytes);
}

TEST(ExtractCli, OutputIntoStandardOutputThatIsAPipe) {
    // /dev/stdout is not a regular file: the list is written into it.
    const ProcessResult r = test::RunProcess(
        "/bin/sh", {"-c", "\"$0\" -m baidu.com -o /dev/stdout \"$1\" | cat", kProgram, kUtf8Page});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "http://www.baidu.com\r\nhttp://tieba.baidu.com\r\n");
}

// A closed output pipe ends the program by SIGPIPE, as it ends grep (the
// shell's status 141), whatever is printed; where SIGPIPE is ignored, the
// write fails and the status is 2, as grep's. "-o" into a pipe whose reader
// has gone is a save that fails (status 2), as in the window.
TEST(ExtractCli, ClosedPipeEndsItBySigpipeAsGrep) {
    const struct {
        std::string program;
        std::vector<std::string> args;
        int term_signal;
        std::string err;
    } cases[] = {
        {"/bin/grep", {"taobao", kUtf8Page}, SIGPIPE, ""},
        {kProgram, {kUtf8Page}, SIGPIPE, ""},
        {kProgram, {"--json", kUtf8Page}, SIGPIPE, ""},
        {kProgram, {"-c", kUtf8Page}, SIGPIPE, ""},
        {kProgram,
         {"-o", "/dev/stdout", kUtf8Page},
         0,
         "quillmere-extract: Cannot write file \"/dev/stdout\": Broken pipe\n"},
    };
    for (const auto& c : cases) {
        const std::string what = c.program + " " + ::testing::PrintToString(c.args);
        const ProcessResult ended = test::RunIntoClosedPipe(c.program, c.args);
        EXPECT_EQ(ended.term_signal, c.term_signal) << what << "\n" << ended.err;
        EXPECT_EQ(ended.exit_status, c.term_signal != 0 ? -1 : 2) << what;
        EXPECT_EQ(ended.err, c.err) << what;

        const ProcessResult ignored = test::RunIntoClosedPipe(c.program, c.args, true);
        EXPECT_EQ(ignored.term_signal, 0) << what;
        EXPECT_EQ(ignored.exit_status, 2) << what;
        EXPECT_NE(ignored.err.find("Broken pipe"), std::string::npos) << what << "\n"
                                                                      << ignored.err;
    }
}

TEST(ExtractCli, OutputFileThatCannotBeWritten) {
    TempDir dir;
    const std::string target = dir.File("missing/list.txt");
    const ProcessResult r = Extract({"-o", target, kUtf8Page});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find(target), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
}

// A file in a folder that can't be written can't be replaced safely: the
// message names the temporary file that could not be made and says that the
// folder must be writable; the file stays as it was. Root writes into any
// folder, so as root the program runs without its capabilities (setpriv).
TEST(ExtractCli, OutputFileInAFolderThatCannotBeWrittenNamesTheTemporaryFile) {
    std::vector<std::string> prefix;
    if (::geteuid() == 0) {
        if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root without setpriv";
        prefix = {"--bounding-set=-all", "--", kProgram};
    }
    TempDir dir;
    const std::string folder = dir.File("locked");
    const std::string keep = folder + "/keep.txt";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    WriteFile(keep, "earlier\r\n");
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    std::vector<std::string> args = prefix;
    for (const std::string& a :
         {std::string("-m"), std::string("baidu.com"), std::string("-o"), keep, kUtf8Page}) {
        args.push_back(a);
    }
    const ProcessResult r = test::RunProcess(prefix.empty() ? kProgram : "/usr/bin/setpriv", args);
    ::chmod(folder.c_str(), 0755);
    if (r.exit_status == 0 && prefix.size() > 0) GTEST_SKIP() << "setpriv kept the capabilities";
    EXPECT_EQ(r.exit_status, 2);
    const std::string head = "quillmere-extract: Cannot create file \"" + keep +
                             "\": cannot create the temporary file \"" + folder + "/.keep.txt.";
    EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
    EXPECT_NE(r.err.find("\" in its folder: Permission denied (a save writes a temporary file in "
                         "the same folder and renames it over the name, so the folder must be "
                         "writable)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFileBytes(keep), "earlier\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(ExtractCli, FullStandardOutputIsAnErrorNotSuccess) {
    const ProcessResult r =
        test::RunProcess("/bin/sh", {"-c", "exec \"$0\" \"$1\" > /dev/full", kProgram, kUtf8Page});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, "quillmere-extract: standard output: No space left on device\n");
}

// Records longer than a block of output (1 MB) go to standard output a piece
// at a time, straight from the scan's text, cut where converting or escaping
// the pieces gives the same bytes as the whole. The records' bodies are
// shifted by one byte each, so that the cuts fall on every byte of their
// repeated units; the page holds each marker in other letters or in a tag.
TEST(ExtractCli, LongRecordsComeOutWhole) {
    TempDir dir;
    const std::string utf8_name = dir.File("long_utf8.html");
    const std::string gbk_name = dir.File("long_gbk.html");
    constexpr std::size_t kUnits = 200'000;  // 1.2 MB a record
    const auto repeat = [](const std::string& unit) {
        std::string out;
        for (std::size_t i = 0; i < kUnits; ++i) out += unit;
        return out;
    };
    // A unit of the UTF-8 page and its JSON text; a unit of the GBK page
    // ("淘.淘a") and its UTF-8 form.
    const std::string utf8_unit = "淘a\"\xFF", json_unit = "淘a\\\"\\udcff";
    const std::string gbk_unit =
                          "\xCC\xD4.\xCC\xD4"
                          "a",
                      gbk_as_utf8 = "淘.淘a";
    std::string utf8_page, gbk_page, plain, named, json, gbk_records, gbk_converted, gbk_json;
    for (int i = 0; i < 6; ++i) {
        const std::string shift(static_cast<std::size_t>(i), 'x');
        const std::string end = i % 2 == 0 ? "TaoBao.com" : "<em>taobao.com</em>";
        const std::string record = "http://" + shift + repeat(utf8_unit) + "taobao.com";
        json += "{\"file\":\"" + utf8_name + "\",\"offset\":" + std::to_string(utf8_page.size()) +
                ",\"record\":\"http://" + shift + repeat(json_unit) + "taobao.com\"}\n";
        utf8_page += "http://" + shift + repeat(utf8_unit) + end + "\n";
        plain += record + "\n";
        named += utf8_name + ":" + record + "\n";
        // 0xFF is no GBK: U+FFFD.
        const std::string gbk_body = "\xFF" + shift + repeat(gbk_unit);
        gbk_page += "http://" + gbk_body + end + "\n";
        gbk_records += "http://" + gbk_body + "taobao.com\n";
        const std::string converted =
            "http://\xEF\xBF\xBD" + shift + repeat(gbk_as_utf8) + "taobao.com";
        gbk_converted += converted + "\n";
        gbk_json += "{\"file\":\"" + gbk_name + "\",\"offset\":" +
                    std::to_string(gbk_page.size() - gbk_body.size() - end.size() - 8) +
                    ",\"record\":\"" + converted + "\"}\n";
    }
    WriteFile(utf8_name, utf8_page);
    WriteFile(gbk_name, gbk_page);
    std::string nul_ended = plain;
    std::replace(nul_ended.begin(), nul_ended.end(), '\n', '\0');
    const std::string replaced_warning =
        "quillmere-extract: warning: 6 byte sequence(s) that are not GBK were replaced with "
        "U+FFFD\n";

    const std::vector<Case> cases = {
        {{utf8_name}, "", plain, 0},
        {{"-H", utf8_name}, "", named, 0},
        {{"-0", utf8_name}, "", nul_ended, 0},
        {{"--json", utf8_name}, "", json, 0},
        {{"--encoding", "gbk", gbk_name}, "", gbk_converted, 0, replaced_warning},
        {{"--encoding", "gbk", "--output-encoding", "gbk", gbk_name}, "", gbk_records, 0},
        {{"--encoding", "gbk", "--json", gbk_name}, "", gbk_json, 0, replaced_warning},
    };
    for (const Case& c : cases) {
        for (const char* threads : {"1", "2"}) {
            std::vector<std::string> args = {"-w", "2000000000", "-j", threads};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const ProcessResult r = Extract(args);
            const std::string what = ::testing::PrintToString(args);
            EXPECT_EQ(r.exit_status, c.status) << what << "\n" << r.err;
            EXPECT_EQ(r.err, c.err) << what;
            // Megabytes of output: say where it differs rather than print it.
            const auto diff = std::mismatch(r.out.begin(), r.out.end(), c.out.begin(), c.out.end());
            EXPECT_TRUE(r.out == c.out)
                << what << ": " << r.out.size() << " bytes, not " << c.out.size()
                << "; the first difference at byte " << (diff.first - r.out.begin());
        }
    }

    // The -o file's text, kept whole, is the same with CR LF.
    const std::string saved = dir.File("saved.txt");
    const ProcessResult r = Extract({"-w", "2000000000", "-o", saved, utf8_name});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::string crlf;
    for (char c : plain) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(ReadFileBytes(saved) == crlf);
}

TEST(ExtractCli, OneThreadAndManyThreadsGiveTheSameBytes) {
    // Large enough for many pieces: the fixtures repeated, with a record
    // across every piece boundary somewhere.
    TempDir dir;
    const std::string big = dir.File("big.html");
    {
        const std::string utf8 = ReadFileBytes(kUtf8Page);
        const std::string gbk = ReadFileBytes(kGbkPage);
        std::string text;
        for (int i = 0; text.size() < (6u << 20); ++i) {
            text += i % 3 == 2 ? gbk : utf8;
            text += std::string(static_cast<std::size_t>(i % 61), 'x');
        }
        WriteFile(big, text);
    }
    const std::vector<std::vector<std::string>> commands = {
        {big},
        {"--json", "-m", "baidu.com", big, kUtf8Page},
        {"-w", "200", "-m", "com", big},
        {"--encoding", "gbk", "-u", big, kGbkPage},
        {"-c", big, kUtf8Page, kGbkPage},
    };
    for (const auto& command : commands) {
        std::vector<std::string> one = {"-j", "1"};
        one.insert(one.end(), command.begin(), command.end());
        const ProcessResult first = Extract(one);
        ASSERT_EQ(first.exit_status, 0) << first.err;
        for (const char* threads : {"2", "4", "0"}) {
            std::vector<std::string> many = {"-j", threads};
            many.insert(many.end(), command.begin(), command.end());
            const ProcessResult r = Extract(many);
            EXPECT_EQ(r.exit_status, 0) << r.err;
            EXPECT_TRUE(r.out == first.out) << "-j " << threads << " differs from -j 1 for "
                                            << ::testing::PrintToString(command);
        }
    }
}

}  // namespace
}  // namespace quillmere
