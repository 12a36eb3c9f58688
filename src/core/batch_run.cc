#include "core/batch_run.h"

#include <algorithm>
#include <memory>
#include <random>
#include <utility>

namespace quillmere {

DelaySource UniformDelaySource(std::uint64_t seed) {
    auto engine = std::make_shared<std::mt19937_64>(seed);
    return [engine](std::int64_t min_ms, std::int64_t max_ms) {
        return std::uniform_int_distribution<std::int64_t>(min_ms, max_ms)(*engine);
    };
}

namespace {

BatchStep MakeStep(BatchStep::Kind kind, std::string text = {}) {
    BatchStep step;
    step.kind = kind;
    step.text = std::move(text);
    return step;
}

}  // namespace

BatchRun::BatchRun(BatchSettings settings, DelaySource delays)
    : settings_(std::move(settings)), delays_(std::move(delays)) {
    if (settings_.keywords.empty()) settings_.keywords.emplace_back();
    settings_.pages_per_keyword = std::max<std::int64_t>(1, settings_.pages_per_keyword);
    settings_.min_delay_seconds = std::max<std::int64_t>(0, settings_.min_delay_seconds);
    settings_.max_delay_seconds = std::max<std::int64_t>(0, settings_.max_delay_seconds);
    if (settings_.min_delay_seconds > settings_.max_delay_seconds) {
        std::swap(settings_.min_delay_seconds, settings_.max_delay_seconds);
    }
}

BatchStep BatchRun::Start() {
    if (state_ != State::Idle) return {};
    state_ = State::Loading;
    return MakeStep(BatchStep::Kind::Search, keyword());
}

BatchStep BatchRun::PageCompleted(const CompletedPage& page) {
    if (!running()) return {};
    records_ += page.records;
    switch (state_) {
        case State::Loading:
            if (page.verification) {
                state_ = State::Verifying;
                return MakeStep(BatchStep::Kind::AskVerification);
            }
            return CountPage(page.next_address);
        case State::Verifying:
            // Resumes with the first result page of the search engine after the check.
            if (page.verification || !page.on_search_host) return {};
            return CountPage(page.next_address);
        default:
            return {};  // a page the batch did not ask for: captured, not counted
    }
}

BatchStep BatchRun::CountPage(const std::string& next_address) {
    if (page_ >= settings_.pages_per_keyword) return FinishKeyword(BatchEndReason::Done);
    if (next_address.empty()) return FinishKeyword(BatchEndReason::NoNextPage);
    ++page_;
    return WaitThen(BatchStep::Kind::Navigate, next_address);
}

BatchStep BatchRun::PageFailed() {
    if (state_ != State::Loading) return {};
    return FinishKeyword(BatchEndReason::FailedPage);
}

BatchStep BatchRun::FinishKeyword(BatchEndReason reason) {
    if (keyword_index_ + 1 >= settings_.keywords.size()) return EndWith(reason);
    ++keyword_index_;
    page_ = 1;
    return WaitThen(BatchStep::Kind::Search, keyword());
}

BatchStep BatchRun::WaitThen(BatchStep::Kind kind, std::string text) {
    state_ = State::Waiting;
    pending_ = MakeStep(kind, std::move(text));
    BatchStep wait = MakeStep(BatchStep::Kind::Wait);
    const std::int64_t min_ms = settings_.min_delay_seconds * 1000;
    const std::int64_t max_ms = settings_.max_delay_seconds * 1000;
    wait.delay_ms = min_ms == max_ms ? min_ms : std::clamp(delays_(min_ms, max_ms), min_ms, max_ms);
    return wait;
}

BatchStep BatchRun::WaitElapsed() {
    if (state_ != State::Waiting) return {};
    state_ = State::Loading;
    return std::exchange(pending_, {});
}

BatchStep BatchRun::Stop() {
    if (!running()) return {};
    return EndWith(BatchEndReason::Stopped);
}

BatchStep BatchRun::EndWith(BatchEndReason reason) {
    state_ = State::Ended;
    end_reason_ = reason;
    BatchStep end = MakeStep(BatchStep::Kind::End);
    end.end_reason = reason;
    return end;
}

BatchPlace BatchRun::place() const {
    BatchPlace place;
    place.keyword = static_cast<std::int64_t>(keyword_index_) + 1;
    place.keywords = static_cast<std::int64_t>(settings_.keywords.size());
    place.page = page_;
    place.pages = settings_.pages_per_keyword;
    place.records = records_;
    return place;
}

}  // namespace quillmere
