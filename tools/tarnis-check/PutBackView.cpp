#include "tools/tarnis-check/PutBackView.h"

#include <algorithm>

namespace tarnischeck {

std::int64_t PutBackView::Length(std::int64_t now) const noexcept {
    // A saved run past the length cut back to lengthens the file again, as its write does.
    std::int64_t length = StartLength.value_or(now);
    for (const auto& [offset, bytes] : Saved)
        length = std::max(length, offset + static_cast<std::int64_t>(bytes.size()));
    return length;
}

std::int64_t PutBackView::KeptLength(std::int64_t now) const noexcept {
    return std::min(now, StartLength.value_or(now));
}

void PutBackView::Apply(std::int64_t offset, std::span<std::uint8_t> bytes) const noexcept {
    const std::int64_t end = offset + static_cast<std::int64_t>(bytes.size());
    // Latest first, so that the earliest, older bytes stay where two overlap.
    for (auto it = Saved.rbegin(); it != Saved.rend(); ++it) {
        const auto& [at, saved] = *it;
        const std::int64_t from = std::max(offset, at);
        const std::int64_t to = std::min(end, at + static_cast<std::int64_t>(saved.size()));
        if (from >= to) continue;
        std::copy(saved.begin() + (from - at), saved.begin() + (to - at), bytes.begin() + (from - offset));
    }
}

}  // namespace tarnischeck
