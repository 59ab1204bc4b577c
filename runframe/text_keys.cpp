#include "runframe/text_keys.h"

#include <functional>
#include <limits>
#include <new>

namespace rf {

std::size_t TextKeys::slot_of(std::string_view key) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = std::hash<std::string_view>()(key) & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == 0 || this->key(slots_[slot] - 1) == key) return slot;
  }
}

void TextKeys::grow() {
  // At most half full, so that a look-up meets a free slot soon.
  std::vector<std::uint32_t> larger(slots_.empty() ? 64 : slots_.size() * 2, 0);
  larger.swap(slots_);
  for (const std::uint32_t held : larger) {
    if (held != 0) slots_[slot_of(key(held - 1))] = held;
  }
}

std::uint32_t TextKeys::add(std::string_view text, bool& added) {
  if ((size() + 1) * 2 > slots_.size()) grow();
  const std::size_t slot = slot_of(text.substr(key_from_));
  added = slots_[slot] == 0;
  if (!added) return slots_[slot] - 1;
  if (size() >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::bad_alloc();
  // Whole or not at all: a text that did not fit leaves the set as it was.
  const std::size_t end = bytes_.size();
  try {
    bytes_.append(text);
    starts_.push_back(bytes_.size());
  } catch (...) {
    bytes_.resize(end);
    throw;
  }
  slots_[slot] = static_cast<std::uint32_t>(size());
  return slots_[slot] - 1;
}

std::optional<std::uint32_t> TextKeys::find(std::string_view key) const {
  if (slots_.empty()) return std::nullopt;
  const std::uint32_t held = slots_[slot_of(key)];
  if (held == 0) return std::nullopt;
  return held - 1;
}

void TextKeys::clear() {
  // Given back, not only emptied: a run's texts can be many.
  *this = TextKeys(key_from_);
}

}  // namespace rf
