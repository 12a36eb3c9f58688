/*
 * Turns units of work done into whole percents and passes each rise to the sink once.
 */
#include "core/progress_steps.h"

#include <algorithm>

namespace quillmere {

void ProgressSteps::Report(int percent) {
    last_ = percent;
    if (total_ <= 0 || last_ >= 100) {
        next_step_ = std::max<std::int64_t>(total_, 0);
    } else {
        // The least done with done * 100 / total_ > last_, computed exactly.
        const __int128 need = (static_cast<__int128>(last_ + 1) * total_ + 99) / 100;
        next_step_ = static_cast<std::int64_t>(std::min<__int128>(need, total_));
    }
    if (sink_) sink_(percent);
}

void ProgressSteps::Update(std::int64_t done) {
    if (total_ <= 0) return;
    const auto percent =
        static_cast<int>(static_cast<__int128>(std::min(done, total_)) * 100 / total_);
    if (percent > last_) Report(percent);
}

}  // namespace quillmere
