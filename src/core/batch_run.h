// A batch of searches that pages by itself: for each keyword, the search page
// and then the pages its pager links to, with a random pause before each request.
//
// The run only decides; its owner does what each step says (search, navigate,
// wait, ask the user to pass a security check, end) and reports back what
// happened to the pages it requested.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

enum class BatchEndReason { Done, NoNextPage, Stopped, FailedPage };

// Where a batch is: keyword i of n and page j of m (both from 1), and the
// records its captures added so far.
struct BatchPlace {
    std::int64_t keyword = 1;
    std::int64_t keywords = 1;
    std::int64_t page = 1;
    std::int64_t pages = 1;
    std::int64_t records = 0;
    bool operator==(const BatchPlace&) const = default;
};

struct BatchSettings {
    std::vector<std::string> keywords;  // in order, at least one
    std::int64_t pages_per_keyword = 1;
    std::int64_t min_delay_seconds = 3;  // bounds of the pause before each request
    std::int64_t max_delay_seconds = 6;
};

// Draws a whole number of milliseconds uniformly from [min_ms, max_ms].
using DelaySource = std::function<std::int64_t(std::int64_t min_ms, std::int64_t max_ms)>;

// A DelaySource over a Mersenne twister seeded with `seed`.
DelaySource UniformDelaySource(std::uint64_t seed);

struct BatchStep {
    enum class Kind {
        None,             // nothing to do
        Search,           // run the batch search for `text` (a keyword)
        Navigate,         // open the address `text`
        Wait,             // call WaitElapsed after `delay_ms`
        AskVerification,  // show the browser and ask the user to pass the check
        End,              // the batch is over, for `end_reason`
    };
    Kind kind = Kind::None;
    std::string text;
    std::int64_t delay_ms = 0;
    BatchEndReason end_reason = BatchEndReason::Done;
};

// What the owner saw of a page that finished loading.
struct CompletedPage {
    bool verification = false;   // the search engine's security check
    bool on_search_host = true;  // a page of the search engine itself
    std::string next_address;    // its pager's next-page link, resolved; empty when none
    std::int64_t records = 0;    // records its capture added to the result list
};

class BatchRun {
public:
    BatchRun(BatchSettings settings, DelaySource delays);

    BatchStep Start();  // searches for the first keyword
    BatchStep PageCompleted(const CompletedPage& page);
    BatchStep PageFailed();  // the requested page could not be loaded
    BatchStep WaitElapsed();
    BatchStep Stop();
    // Counts records that captures appended while the batch runs.
    void AddRecords(std::int64_t count) {
        if (running()) records_ += count;
    }

    bool running() const { return state_ != State::Idle && state_ != State::Ended; }
    bool ended() const { return state_ == State::Ended; }
    // Why the batch ended; meaningful once ended().
    BatchEndReason end_reason() const { return end_reason_; }
    bool awaiting_verification() const { return state_ == State::Verifying; }
    const std::string& keyword() const { return settings_.keywords[keyword_index_]; }
    std::int64_t records() const { return records_; }

    // The keyword and page being worked on, and the records added so far.
    BatchPlace place() const;

private:
    enum class State { Idle, Loading, Waiting, Verifying, Ended };

    BatchStep CountPage(const std::string& next_address);
    BatchStep FinishKeyword(BatchEndReason reason);
    BatchStep WaitThen(BatchStep::Kind kind, std::string text);
    BatchStep EndWith(BatchEndReason reason);

    BatchSettings settings_;
    DelaySource delays_;
    State state_ = State::Idle;
    std::size_t keyword_index_ = 0;
    std::int64_t page_ = 1;  // the keyword's page being loaded, from 1
    std::int64_t records_ = 0;
    BatchStep pending_;  // what follows the current wait
    BatchEndReason end_reason_ = BatchEndReason::Done;
};

}  // namespace quillmere
