#pragma once
// Finds which of many file names occur as plain substrings in large texts, in one pass over each
// text. Names of the form the cover store makes (16 hex digits, "-", digits, "." extension) are
// found by looking at each "-" of the text; any other name is searched for on its own.
#include <string>
#include <string_view>
#include <cstdint>
#include <vector>

namespace orbo {

class NameMatcher {
 public:
  explicit NameMatcher(std::vector<std::string> names);

  // Marks every name that occurs in `text`. A text may come in pieces when each piece starts with
  // the last longest() - 1 bytes of the one before.
  void scan(std::string_view text);
  // The same, where `dashes` lists the offsets of every "-" in `text` (ascending): content names
  // are looked for only there.
  void scan(std::string_view text, const std::vector<std::uint32_t>& dashes);

  const std::vector<std::string>& names() const { return names_; }
  std::size_t longest() const { return longest_; }
  bool found(std::size_t i) const { return found_[i]; }

 private:
  void scan_anchored(std::string_view text);
  void scan_others(std::string_view text);
  void check_dash(std::string_view text, std::size_t dash);

  std::vector<std::string> names_;
  std::vector<bool> found_;
  struct Slot {
    std::uint64_t key;     // the hash a content name starts with
    std::uint32_t index;   // into names_, or empty
    std::uint32_t found;   // the name was seen: kept here, where the lookup already is
  };
  std::vector<Slot> table_;  // content names, open addressing
  // One bit per bucket of the first 16 characters: set while a content name of that bucket is
  // not found yet; and how many such names each bucket holds.
  std::vector<std::uint64_t> waiting_;
  std::vector<std::uint32_t> waitingCount_;
  std::size_t mask_ = 0;
  std::vector<std::size_t> others_;  // searched one by one
  std::size_t anchored_left_ = 0;
  std::size_t longest_ = 0;
};

// True for 16 lowercase hex digits, "-", at least one digit, "." and jpg, png, webp or tmp.
bool is_content_name(std::string_view name);

}  // namespace orbo
