// Fuzz target for RecordList: a run of operations (appends, raw-line edits,
// RemoveRepeats, Clear, Undo, restores from the store) chosen by the input,
// each checked against the plain model of tests/core/record_list_checker.h:
// the text equals the rows' text and the text box's text after the same edit,
// untouched rows keep their positions, and a store that applies every change
// holds the same rows.
//
// Input layout: each choice takes as many bytes as its range needs (one for
// up to 256 choices), little end first; the run stops when the bytes run out.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "record_list_checker.h"

namespace {

class Choices {
public:
    Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    // A value in [0, bound); 0 once the bytes have run out.
    std::uint64_t operator()(std::uint64_t bound) {
        std::uint64_t value = 0;
        for (std::uint64_t range = 1; range < bound && at_ < size_; range <<= 8) {
            value = value << 8 | data_[at_++];
            if (range > (~std::uint64_t{0} >> 8)) break;
        }
        return value % bound;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Choices choices(data, size);
    quillmere::record_list_check::RecordListChecker checker;
    // Small lists find the faults of large ones here, and many more runs fit.
    for (int step = 0; step < 100 && !choices.done(); ++step) {
        const std::string error = quillmere::record_list_check::RandomStep(checker, choices, 40);
        if (!error.empty()) {
            std::fprintf(stderr, "record_list_fuzz: step %d: %s\nthe last operations:\n%s", step,
                         error.c_str(), checker.history().c_str());
            std::abort();
        }
    }
    return 0;
}
