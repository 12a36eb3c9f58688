// Whole percents of a known amount of work, each reported once and in rising
// order: the progress of the record scan and of the chunked scan.
#pragma once

#include <cstdint>
#include <functional>

namespace quillmere {

class ProgressSteps {
public:
    // `total` units of work; with 0 or less only Report() reaches the sink.
    ProgressSteps(std::function<void(int)> sink, std::int64_t total)
        : sink_(std::move(sink)), total_(total) {}

    // Passes `percent` to the sink whatever was reported before (the 0 that
    // opens and closes a scan).
    void Report(int percent);
    // `done` units are done: reports the whole percent when it rose.
    void Update(std::int64_t done);
    // The smallest `done` that shows a new percent (the total once 100 was shown).
    std::int64_t NextStep() const { return next_step_; }

private:
    std::function<void(int)> sink_;
    std::int64_t total_;
    int last_ = -1;
    std::int64_t next_step_ = 0;
};

}  // namespace quillmere
