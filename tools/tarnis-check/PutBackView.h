// PutBackView: one of a table's files as the put-back of the journal's open change leaves it, which the
// checks read instead of the file's bytes as they lie.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tarnischeck {

struct PutBackView {
    // The file's length when the change began, which it is cut or lengthened back to.
    std::optional<std::int64_t> StartLength;
    // The saved bytes by offset, earliest first: where two overlap, the earlier holds the older bytes.
    std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> Saved;

    // The file's length once put back, for its length now.
    std::int64_t Length(std::int64_t now) const noexcept;
    // How much of the file as it lies now stays as it is: below both lengths.
    std::int64_t KeptLength(std::int64_t now) const noexcept;
    // Lays the saved bytes that fall in offset .. offset + bytes.size() over the bytes (the file's, with
    // zeros from KeptLength on).
    void Apply(std::int64_t offset, std::span<std::uint8_t> bytes) const noexcept;
};

}  // namespace tarnischeck
