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

// Whatever `decode` accepts, `encode` turns into bytes that decode to the same.
template <typename Value>
void CheckRoundTrip(std::string_view bytes, bool (*decode)(std::string_view, Value*),
                    std::string (*encode)(const Value&), const char* what) {
    Value value;
    if (!decode(bytes, &value)) return;
    Value again;
    if (!decode(encode(value), &again) || !(again == value)) FuzzFail(what, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckRoundTrip<quillmere::BatchSettings>(bytes, quillmere::DecodeBatchSettings,
                                             quillmere::EncodeBatchSettings,
                                             "batch settings do not survive their own bytes");
    CheckRoundTrip<quillmere::BatchResume>(bytes, quillmere::DecodeBatchResume,
                                           quillmere::EncodeBatchResume,
                                           "a resume point does not survive its own bytes");
    return 0;
}
