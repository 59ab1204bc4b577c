#pragma once
// A set of texts numbered in the order they came, held one after another in
// one block and found again through a table of their numbers: a few bytes
// beside each text, where a hash map of strings takes about a hundred. For
// what a run keeps of every folder it meets. A text may be found by its
// tail alone, from a fixed position on (a line by one of its fields).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rf {

class TextKeys {
 public:
  // Texts are found by their bytes from `key_from` on.
  explicit TextKeys(std::size_t key_from = 0) : key_from_(key_from) {}

  // The number of the text (0 on), added when no text with its key is in;
  // `added` says so. The text holds at least `key_from` bytes.
  std::uint32_t add(std::string_view text, bool& added);
  // The number of the text with that key.
  std::optional<std::uint32_t> find(std::string_view key) const;
  std::string_view text(std::uint32_t number) const {
    return std::string_view(bytes_).substr(starts_[number], starts_[number + 1] - starts_[number]);
  }
  std::size_t size() const { return starts_.size() - 1; }
  void clear();

 private:
  std::string_view key(std::uint32_t number) const { return text(number).substr(key_from_); }
  // The slot holding the text of the key, or the free one where it would go.
  std::size_t slot_of(std::string_view key) const;
  void grow();

  std::size_t key_from_;
  std::string bytes_;
  std::vector<std::size_t> starts_{0};  // text n from starts_[n] to starts_[n + 1]
  std::vector<std::uint32_t> slots_;    // a text's number + 1; 0 for a free slot
};

}  // namespace rf
