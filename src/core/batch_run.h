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
// records its captures added so far; while a failed request waits to be made
// again, which retry of how many that is; engine e of f (from 1) when the
// batch searches on several.
struct BatchPlace {
    std::int64_t keyword = 1;
    std::int64_t keywords = 1;
    std::int64_t page = 1;
    std::int64_t pages = 1;
    std::int64_t records = 0;
    std::int64_t retry = 0;
    std::int64_t retries = 0;
    std::int64_t engine = 1;
    std::int64_t engines = 1;
    bool operator==(const BatchPlace&) const = default;
};

struct BatchSettings {
    std::vector<std::string> keywords;  // in order, at least one
    std::int64_t pages_per_keyword = 1;
    std::int64_t min_delay_seconds = 3;  // bounds of the pause before each request
    std::int64_t max_delay_seconds = 6;
    // A request that fails is made again after each of these pauses in turn;
    // when they are used up, its keyword ends.
    std::vector<std::int64_t> retry_delays_ms;
    // "采集时去重" as it was when the batch began (kept, not used by the run).
    bool skip_repeats = false;
    // The engines each keyword is searched on, by id, in turn (keyword 1 on
    // each, then keyword 2, ...); empty: the default engine alone (a batch
    // kept before batches named their engines).
    std::vector<std::string> engines;
    bool operator==(const BatchSettings&) const = default;
};

// Where a batch goes on: the request after the last page it counted. A page
// is `page` of keyword `keyword_index` on engine `engine_index` (both from
// 0, the engine's index in BatchSettings::engines); an empty `address` means the
// keyword's search, else the address that page's pager gave. `visited` holds
// the addresses of the keyword's pages loaded so far, so a pager that leads
// back ends the keyword. `finished`: nothing is left to request.
struct BatchResume {
    std::int64_t keyword_index = 0;
    std::int64_t page = 1;
    std::string address;
    std::int64_t records = 0;
    std::vector<std::string> visited;
    bool finished = false;
    std::int64_t engine_index = 0;
    bool operator==(const BatchResume&) const = default;
};

// The settings and the resume point as bytes for the session store, and back.
// Decoding refuses (returns false) anything that was not written by encoding;
// it also reads what batches kept before they named their engines (no
// engines, engine index 0).
std::string EncodeBatchSettings(const BatchSettings& settings);
bool DecodeBatchSettings(std::string_view bytes, BatchSettings* settings);
std::string EncodeBatchResume(const BatchResume& resume);
bool DecodeBatchResume(std::string_view bytes, BatchResume* resume);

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
    // Search and Navigate: the keyword whose page the request loads, so the
    // page's records carry it however the batch got there (a search, a
    // pager's link, a resume, "继续").
    std::string keyword;
    // Search and Navigate: the id of the engine the request searches on;
    // empty for the default engine (settings without engines).
    std::string engine;
    std::int64_t delay_ms = 0;
    BatchEndReason end_reason = BatchEndReason::Done;
};

// What the owner saw of a page that finished loading.
struct CompletedPage {
    bool verification = false;   // the search engine's security check
    bool on_search_host = true;  // a page of the search engine itself
    std::string next_address;    // its pager's next-page link, resolved; empty when none
    std::int64_t records = 0;    // records its capture added to the result list
    std::string address;         // the page's own address
};

class BatchRun {
public:
    BatchRun(BatchSettings settings, DelaySource delays);
    // A batch that goes on from `from` (a resume point of an earlier run of
    // the same settings).
    BatchRun(BatchSettings settings, DelaySource delays, const BatchResume& from);

    // Searches for the first keyword, or makes the resume point's request.
    BatchStep Start();
    BatchStep PageCompleted(const CompletedPage& page);
    // The requested page could not be loaded: it is requested again after the
    // next retry pause, or its keyword ends when none is left.
    BatchStep PageFailed();
    BatchStep WaitElapsed();
    BatchStep Stop();
    // Counts records that the batch's captures appended (the owner knows
    // which captures are the batch's; the last page's scan ends after the run).
    void AddRecords(std::int64_t count) { records_ += count; }

    bool running() const { return state_ != State::Idle && state_ != State::Ended; }
    bool ended() const { return state_ == State::Ended; }
    // Why the batch ended; meaningful once ended().
    BatchEndReason end_reason() const { return end_reason_; }
    bool awaiting_verification() const { return state_ == State::Verifying; }
    const std::string& keyword() const { return settings_.keywords[keyword_index_]; }
    // The id of the engine being searched on; empty for the default engine.
    std::string engine() const;
    // The keyword's page being loaded (from 1).
    std::int64_t page() const { return page_; }
    std::int64_t records() const { return records_; }
    // How many pages the run counted as its own.
    std::int64_t counted_pages() const { return counted_pages_; }

    // The keyword and page being worked on, and the records added so far.
    BatchPlace place() const;
    // Where the batch would go on after the last page it counted (before
    // any: its first search), with the records added so far.
    BatchResume resume_point() const;
    const BatchSettings& settings() const { return settings_; }

private:
    enum class State { Idle, Loading, Waiting, Verifying, Ended };

    BatchStep CountPage(const CompletedPage& page);
    BatchStep Request(BatchStep::Kind kind, std::string text);
    void NoteResume();
    BatchStep FinishKeyword(BatchEndReason reason);
    BatchStep WaitThen(BatchStep::Kind kind, std::string text);
    BatchStep EndWith(BatchEndReason reason);

    BatchSettings settings_;
    DelaySource delays_;
    State state_ = State::Idle;
    std::size_t keyword_index_ = 0;
    std::size_t engine_index_ = 0;
    std::int64_t page_ = 1;  // the keyword's page being loaded, from 1
    std::int64_t records_ = 0;
    std::int64_t counted_pages_ = 0;
    BatchStep pending_;      // what follows the current wait
    BatchStep request_;      // the request being made, for a retry
    std::size_t retry_ = 0;  // retries of that request so far
    bool retrying_ = false;  // the wait under way is before a retry
    std::vector<std::string> visited_;
    BatchResume resume_;
    BatchEndReason end_reason_ = BatchEndReason::Done;
};

}  // namespace quillmere
