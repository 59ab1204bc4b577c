#pragma once
// A set of texts numbered in the order they came, held one after another in
// one block and found again through a table of their numbers: a few bytes
// beside each text, where a hash map of strings takes about a hundred. For
// what a run keeps of every folder it meets.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rf {

class TextKeys {
 public:
  // The number of the text (0 on), added when it is new; `added` says so.
  std::uint32_t add(std::string_view text, bool& added);
  std::optional<std::uint32_t> find(std::string_view text) const;
  std::string_view text(std::uint32_t number) const {
    return std::string_view(bytes_).substr(starts_[number], starts_[number + 1] - starts_[number]);
  }
  std::size_t size() const { return starts_.size() - 1; }
  void clear();

 private:
  // The slot holding the text, or the free one where it would go.
  std::size_t slot_of(std::string_view text) const;
  void grow();

  std::string bytes_;
  std::vector<std::size_t> starts_{0};  // text n from starts_[n] to starts_[n + 1]
  std::vector<std::uint32_t> slots_;    // a text's number + 1; 0 for a free slot
};

}  // namespace rf
