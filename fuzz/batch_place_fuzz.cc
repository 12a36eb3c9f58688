// Fuzz target for reading a batch's settings and resume point back from the
// session store: whatever the bytes, decoding does not crash, and what it
// accepts encodes to bytes that decode to the same again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/batch_run.h"
#include "fuzz_report.h"

namespace {

[[noreturn]] void FuzzFail(const char* what, std::string_view input) {
    std::fprintf(stderr, "batch_place_fuzz: %s\n  input: %s\n", what, Quoted(input).c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    quillmere::BatchSettings settings;
    if (quillmere::DecodeBatchSettings(bytes, &settings)) {
        quillmere::BatchSettings again;
        if (!quillmere::DecodeBatchSettings(quillmere::EncodeBatchSettings(settings), &again) ||
            !(again == settings)) {
            FuzzFail("batch settings do not survive their own bytes", bytes);
        }
    }
    quillmere::BatchResume resume;
    if (quillmere::DecodeBatchResume(bytes, &resume)) {
        quillmere::BatchResume again;
        if (!quillmere::DecodeBatchResume(quillmere::EncodeBatchResume(resume), &again) ||
            !(again == resume)) {
            FuzzFail("a resume point does not survive its own bytes", bytes);
        }
    }
    return 0;
}
