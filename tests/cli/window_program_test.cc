// The window program answers --help and --version on the terminal, without a
// display: it must not create its application object for them.
#include <gtest/gtest.h>

#include <string>

#include "quillmere_version.h"
#include "run_process.h"

namespace quillmere {
namespace {

TEST(WindowProgram, AnswersHelpAndVersionWithoutADisplay) {
    const std::string program = QUILLMERE_WINDOW_PATH;
    // No DISPLAY, no WAYLAND_DISPLAY: a window could not be opened at all.
    const std::vector<std::string> env = {"LC_ALL=C.UTF-8", "QT_QPA_PLATFORM=xcb"};
    for (const char* option : {"--version", "-V"}) {
        const test::ProcessResult r = test::RunProcess(program, {option}, {}, env);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, std::string("quillmere ") + QUILLMERE_VERSION + "\n");
        EXPECT_EQ(r.err, "");
    }
    for (const char* option : {"--help", "-h"}) {
        const test::ProcessResult r = test::RunProcess(program, {option}, {}, env);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("Usage: quillmere [--help] [--version]", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
}  // namespace quillmere
