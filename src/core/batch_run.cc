/*
 * BatchRun is a state machine that plans a paged batch of searches, and this file also turns its
 * settings and resume point into bytes and back. The owner calls Start, then reports each
 * requested page through PageCompleted or PageFailed and each finished pause through WaitElapsed.
 * Each call returns the next step. CountPage picks the next page, or hands over to FinishKeyword,
 * which moves to the next engine, then to the next keyword, or ends the run. Every request except
 * a retry goes out through WaitThen, pending_ and WaitElapsed. After each counted page, NoteResume
 * copies the position into resume_.
 */
#include "core/batch_run.h"

#include <algorithm>
#include <memory>
#include <random>
#include <utility>

namespace quillmere {

DelaySource UniformDelaySource(std::uint64_t seed) {
    // The engine sits behind a shared_ptr, so every copy of the returned function draws from one
    // sequence instead of repeating the same draws.
    auto engine = std::make_shared<std::mt19937_64>(seed);
    return [engine](std::int64_t min_ms, std::int64_t max_ms) {
        // uniform_int_distribution needs min_ms <= max_ms. WaitThen keeps that because the
        // constructor orders the two bounds.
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

namespace {

// Fields as "<length>:<bytes>;", so any bytes survive.
void PutField(std::string& out, std::string_view field) {
    // For example "abc" becomes "3:abc;". The length prefix lets a field hold ':' or ';' itself.
    out += std::to_string(field.size());
    out += ':';
    out += field;
    out += ';';
}

void PutNumber(std::string& out, std::int64_t number) {
    PutField(out, std::to_string(number));
}

bool TakeField(std::string_view& in, std::string_view* field) {
    const std::size_t colon = in.find(':');
    // The length takes 1 to 12 digits. An empty or longer prefix, or a missing colon, is rejected.
    if (colon == std::string_view::npos || colon == 0 || colon > 12) return false;
    std::size_t length = 0;
    for (std::size_t i = 0; i < colon; ++i) {
        if (in[i] < '0' || in[i] > '9') return false;
        length = length * 10 + static_cast<std::size_t>(in[i] - '0');
    }
    // The bytes left after the colon must hold the whole field plus its ';'. For "3:abc;rest" that
    // is 8 >= 4, and in[5] is ';'.
    if (in.size() - colon - 1 < length + 1 || in[colon + 1 + length] != ';') return false;
    *field = in.substr(colon + 1, length);
    // This drops the prefix, the field and the ';', leaving "rest" in the example above.
    in.remove_prefix(colon + 2 + length);
    return true;
}

bool TakeNumber(std::string_view& in, std::int64_t* number) {
    std::string_view field;
    // At most 18 characters, so even 18 digits fit in int64_t without overflow. A '+' sign or a
    // bare "-" fails.
    if (!TakeField(in, &field) || field.empty() || field.size() > 18) return false;
    bool negative = field.front() == '-';
    if (negative) field.remove_prefix(1);
    if (field.empty()) return false;
    std::int64_t value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    *number = negative ? -value : value;
    return true;
}

// A count larger than a third of the remaining bytes is refused before any loop runs. With 30
// bytes left, at most 10 items are accepted.
bool TakeCount(std::string_view& in, std::size_t* count) {
    std::int64_t number = 0;
    // Every counted item takes at least four bytes ("0:;" and more).
    if (!TakeNumber(in, &number) || number < 0 ||
        static_cast<std::size_t>(number) > in.size() / 3) {
        return false;
    }
    *count = static_cast<std::size_t>(number);
    return true;
}

// A count, then that many fields.
void PutFieldList(std::string& out, const std::vector<std::string>& fields) {
    PutNumber(out, static_cast<std::int64_t>(fields.size()));
    for (const std::string& field : fields) PutField(out, field);
}

// Items are appended to `fields` and nothing is cleared, so the decoders pass freshly built
// structs.
bool TakeFieldList(std::string_view& in, std::vector<std::string>* fields) {
    std::size_t count = 0;
    if (!TakeCount(in, &count)) return false;
    std::string_view field;
    for (std::size_t i = 0; i < count; ++i) {
        if (!TakeField(in, &field)) return false;
        fields->emplace_back(field);
    }
    return true;
}

// Version 2 adds the engines (settings) and the engine's index (resume
// point) at the end; version 1, from before, is still read.
constexpr std::string_view kSettingsTag = "batch-settings 2";
constexpr std::string_view kResumeTag = "batch-resume 2";
constexpr std::string_view kSettingsTag1 = "batch-settings 1";
constexpr std::string_view kResumeTag1 = "batch-resume 1";

}  // namespace

// The decoder reads the fields in this exact order. Retry delays are a count plus numbers, not a
// field list.
std::string EncodeBatchSettings(const BatchSettings& settings) {
    std::string out;
    PutField(out, kSettingsTag);
    PutFieldList(out, settings.keywords);
    PutNumber(out, settings.pages_per_keyword);
    PutNumber(out, settings.min_delay_seconds);
    PutNumber(out, settings.max_delay_seconds);
    PutNumber(out, static_cast<std::int64_t>(settings.retry_delays_ms.size()));
    for (const std::int64_t delay : settings.retry_delays_ms) PutNumber(out, delay);
    PutNumber(out, settings.skip_repeats ? 1 : 0);
    PutFieldList(out, settings.engines);
    return out;
}

bool DecodeBatchSettings(std::string_view in, BatchSettings* settings) {
    BatchSettings read;
    std::string_view field;
    std::size_t count = 0;
    // Only the two known tags are accepted, in either version.
    if (!TakeField(in, &field) || (field != kSettingsTag && field != kSettingsTag1) ||
        !TakeFieldList(in, &read.keywords)) {
        return false;
    }
    // Only version 2 carries the engines list. A version 1 record leaves `engines` empty, which
    // means the default engine.
    const bool named = field == kSettingsTag;
    std::int64_t skip = 0;
    if (!TakeNumber(in, &read.pages_per_keyword) || !TakeNumber(in, &read.min_delay_seconds) ||
        !TakeNumber(in, &read.max_delay_seconds) || !TakeCount(in, &count)) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::int64_t delay = 0;
        if (!TakeNumber(in, &delay)) return false;
        read.retry_delays_ms.push_back(delay);
    }
    // Trailing bytes or an empty keyword list make the whole decode fail.
    if (!TakeNumber(in, &skip) || (named && !TakeFieldList(in, &read.engines)) || !in.empty() ||
        read.keywords.empty()) {
        return false;
    }
    read.skip_repeats = skip != 0;
    *settings = std::move(read);
    return true;
}

std::string EncodeBatchResume(const BatchResume& resume) {
    std::string out;
    PutField(out, kResumeTag);
    PutNumber(out, resume.keyword_index);
    PutNumber(out, resume.page);
    PutField(out, resume.address);
    PutNumber(out, resume.records);
    PutFieldList(out, resume.visited);
    PutNumber(out, resume.finished ? 1 : 0);
    PutNumber(out, resume.engine_index);
    return out;
}

bool DecodeBatchResume(std::string_view in, BatchResume* resume) {
    BatchResume read;
    std::string_view field;
    std::int64_t finished = 0;
    if (!TakeField(in, &field) || (field != kResumeTag && field != kResumeTag1)) return false;
    // Only version 2 has engine_index at the end. Version 1 leaves it at 0.
    const bool named = field == kResumeTag;
    if (!TakeNumber(in, &read.keyword_index) || !TakeNumber(in, &read.page) ||
        !TakeField(in, &field)) {
        return false;
    }
    read.address = std::string(field);
    if (!TakeNumber(in, &read.records) || !TakeFieldList(in, &read.visited)) return false;
    if (!TakeNumber(in, &finished) || (named && !TakeNumber(in, &read.engine_index)) ||
        !in.empty()) {
        return false;
    }
    // Only signs and the page minimum are checked here. The resuming constructor clamps the
    // indices to the settings.
    if (read.keyword_index < 0 || read.page < 1 || read.records < 0 || read.engine_index < 0) {
        return false;
    }
    read.finished = finished != 0;
    *resume = std::move(read);
    return true;
}

// The delegated constructor normalises settings_ first, so the clamps below see at least one
// keyword and pages_per_keyword >= 1. The `settings` argument itself has been moved from by then.
BatchRun::BatchRun(BatchSettings settings, DelaySource delays, const BatchResume& from)
    : BatchRun(std::move(settings), std::move(delays)) {
    resume_ = from;
    const auto last_keyword = static_cast<std::int64_t>(settings_.keywords.size()) - 1;
    // For example keyword_index 7 with 3 keywords becomes 2.
    resume_.keyword_index = std::clamp<std::int64_t>(from.keyword_index, 0, last_keyword);
    resume_.page = std::clamp<std::int64_t>(from.page, 1, settings_.pages_per_keyword);
    resume_.records = std::max<std::int64_t>(0, from.records);
    const auto last_engine =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(settings_.engines.size()) - 1);
    // With no engines, last_engine is 0, so the clamp range stays valid and the index becomes 0.
    resume_.engine_index = std::clamp<std::int64_t>(from.engine_index, 0, last_engine);
    keyword_index_ = static_cast<std::size_t>(resume_.keyword_index);
    engine_index_ = static_cast<std::size_t>(resume_.engine_index);
    page_ = resume_.page;
    records_ = resume_.records;
    visited_ = resume_.visited;
}

BatchRun::BatchRun(BatchSettings settings, DelaySource delays)
    : settings_(std::move(settings)), delays_(std::move(delays)) {
    // An empty keyword is added so that keyword() always has an element to index.
    if (settings_.keywords.empty()) settings_.keywords.emplace_back();
    settings_.pages_per_keyword = std::max<std::int64_t>(1, settings_.pages_per_keyword);
    settings_.min_delay_seconds = std::max<std::int64_t>(0, settings_.min_delay_seconds);
    settings_.max_delay_seconds = std::max<std::int64_t>(0, settings_.max_delay_seconds);
    // For example bounds of 8 and 5 seconds become 5 and 8.
    if (settings_.min_delay_seconds > settings_.max_delay_seconds) {
        std::swap(settings_.min_delay_seconds, settings_.max_delay_seconds);
    }
}

BatchStep BatchRun::Start() {
    // Start works only once, from Idle. Later calls return a None step.
    if (state_ != State::Idle) return {};
    // A finished resume point ends at once without any request.
    if (resume_.finished) return EndWith(BatchEndReason::Done);
    state_ = State::Loading;
    // This repeats the saved pager link. Request adds it to visited_ again if it is missing.
    if (!resume_.address.empty()) return Request(BatchStep::Kind::Navigate, resume_.address);
    return Request(BatchStep::Kind::Search, keyword());
}

// Each request is stamped with the current keyword and engine, so records carry them however the
// page was reached.
BatchStep BatchRun::Request(BatchStep::Kind kind, std::string text) {
    if (kind == BatchStep::Kind::Navigate &&
        std::find(visited_.begin(), visited_.end(), text) == visited_.end()) {
        visited_.push_back(text);
    }
    request_ = MakeStep(kind, std::move(text));
    request_.keyword = keyword();
    request_.engine = engine();
    // A new request gets the full list of retry pauses again.
    retry_ = 0;
    retrying_ = false;
    return request_;
}

BatchStep BatchRun::PageCompleted(const CompletedPage& page) {
    // Records are added in every running state, including pages that are not counted.
    if (!running()) return {};
    records_ += page.records;
    switch (state_) {
        case State::Loading:
            // A check page is not counted. The run waits for the user in Verifying.
            if (page.verification) {
                state_ = State::Verifying;
                return MakeStep(BatchStep::Kind::AskVerification);
            }
            return CountPage(page);
        case State::Verifying:
            // Resumes with the first result page of the search engine after the check.
            if (page.verification || !page.on_search_host) return {};
            // The first page on the search host after the check counts as the requested page.
            return CountPage(page);
        default:
            return {};  // a page the batch did not ask for: captured, not counted
    }
}

BatchStep BatchRun::CountPage(const CompletedPage& page) {
    const auto seen = [this](const std::string& address) {
        return std::find(visited_.begin(), visited_.end(), address) != visited_.end();
    };
    // Adding the page's own address catches redirects, so a pager that links back to it is treated
    // as ending the keyword.
    if (!page.address.empty() && !seen(page.address)) visited_.push_back(page.address);
    ++counted_pages_;
    BatchStep next;
    // For example with pages_per_keyword 3, finishing page 3 ends the keyword as Done, whatever
    // its pager says.
    if (page_ >= settings_.pages_per_keyword) {
        next = FinishKeyword(BatchEndReason::Done);
    } else if (page.next_address.empty() || seen(page.next_address)) {
        // A pager that leads back to a page of this keyword has no next page.
        next = FinishKeyword(BatchEndReason::NoNextPage);
    } else {
        ++page_;
        next = WaitThen(BatchStep::Kind::Navigate, page.next_address);
    }
    // This must run after the next step is chosen, because NoteResume reads the new pending_,
    // page_ and state.
    NoteResume();
    return next;
}

void BatchRun::NoteResume() {
    resume_.records = records_;
    // An ended run keeps its last saved position and only marks whether anything is left to
    // request.
    if (state_ == State::Ended) {
        resume_.finished =
            end_reason_ == BatchEndReason::Done || end_reason_ == BatchEndReason::NoNextPage;
        return;
    }
    resume_.keyword_index = static_cast<std::int64_t>(keyword_index_);
    resume_.engine_index = static_cast<std::int64_t>(engine_index_);
    resume_.page = page_;
    // A pending Search stores an empty address, which a resume reads as the keyword's search.
    resume_.address = pending_.kind == BatchStep::Kind::Navigate ? pending_.text : std::string();
    resume_.visited = visited_;
    resume_.finished = false;
}

BatchStep BatchRun::PageFailed() {
    // Failures are taken only while a page is loading.
    if (state_ != State::Loading) return {};
    // For example with retry delays {1000, 5000}: the first failure waits 1000 ms, the second 5000
    // ms, and the third gives up.
    if (retry_ < settings_.retry_delays_ms.size()) {
        state_ = State::Waiting;
        pending_ = request_;
        // The retry repeats request_ unchanged, and WaitElapsed skips Request so the retry count
        // is not reset.
        retrying_ = true;
        BatchStep wait = MakeStep(BatchStep::Kind::Wait);
        wait.delay_ms = std::max<std::int64_t>(0, settings_.retry_delays_ms[retry_]);
        ++retry_;
        return wait;
    }
    // A failed page moves on to the next engine or keyword like any other end of a keyword. Only
    // on the last one does the run end with FailedPage.
    return FinishKeyword(BatchEndReason::FailedPage);
}

BatchStep BatchRun::FinishKeyword(BatchEndReason reason) {
    // The order is every engine for a keyword, then the next keyword. With keywords k1, k2 and
    // engines a, b: (k1,a), (k1,b), (k2,a), (k2,b), then End. With no engines, 0 + 1 < 0 is false,
    // so only keywords advance.
    if (engine_index_ + 1 < settings_.engines.size()) {
        // The same keyword on the next engine.
        ++engine_index_;
    } else {
        if (keyword_index_ + 1 >= settings_.keywords.size()) return EndWith(reason);
        ++keyword_index_;
        engine_index_ = 0;
    }
    // A new keyword or engine starts at page 1 with an empty visited list, so earlier pages do not
    // end it.
    page_ = 1;
    visited_.clear();
    return WaitThen(BatchStep::Kind::Search, keyword());
}

BatchStep BatchRun::WaitThen(BatchStep::Kind kind, std::string text) {
    state_ = State::Waiting;
    pending_ = MakeStep(kind, std::move(text));
    retrying_ = false;
    BatchStep wait = MakeStep(BatchStep::Kind::Wait);
    const std::int64_t min_ms = settings_.min_delay_seconds * 1000;
    const std::int64_t max_ms = settings_.max_delay_seconds * 1000;
    // Seconds become milliseconds, so 3 and 6 give a pause from 3000 to 6000 ms. Equal bounds skip
    // the source, and the clamp keeps any value the source returns inside the bounds.
    wait.delay_ms = min_ms == max_ms ? min_ms : std::clamp(delays_(min_ms, max_ms), min_ms, max_ms);
    return wait;
}

BatchStep BatchRun::WaitElapsed() {
    if (state_ != State::Waiting) return {};
    state_ = State::Loading;
    // pending_ is emptied so that a stale step cannot be replayed.
    BatchStep step = std::exchange(pending_, {});
    if (retrying_) {
        retrying_ = false;
        return step;
    }
    // Non-retry steps go through Request, which records the address and resets the retries.
    return Request(step.kind, std::move(step.text));
}

BatchStep BatchRun::Stop() {
    // Stop does not call NoteResume, so the resume point stays at the last counted page and a
    // later run repeats what was under way.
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
    place.engine = static_cast<std::int64_t>(engine_index_) + 1;
    place.engines = std::max<std::int64_t>(1, static_cast<std::int64_t>(settings_.engines.size()));
    // retry_ has already been incremented, so the first retry shows as 1 of retries.
    if (state_ == State::Waiting && retrying_) {
        place.retry = static_cast<std::int64_t>(retry_);
        place.retries = static_cast<std::int64_t>(settings_.retry_delays_ms.size());
    }
    return place;
}

std::string BatchRun::engine() const {
    // With no engines, index 0 is out of range, and the result is empty for the default engine.
    return engine_index_ < settings_.engines.size() ? settings_.engines[engine_index_]
                                                    : std::string();
}

BatchResume BatchRun::resume_point() const {
    BatchResume resume = resume_;
    // Records come from the live count, because AddRecords and uncounted pages can add records
    // after the last NoteResume.
    resume.records = records_;
    return resume;
}

}  // namespace quillmere
