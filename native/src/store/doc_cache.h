#pragma once
// The collection document as the host last read or wrote it, kept as the canonical text of each
// item (and of `meta` and `sync`), so that a change of a few items is written without turning the
// whole collection into text again.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/canonical_json.h"
#include "core/result.h"

namespace orbo {

namespace texts {
// The change was made for another document than the one on disk (written behind the host's back,
// none read yet, or the page's view differs): the page saves the whole document instead.
inline constexpr const char* kChanged = "collection_changed";
}  // namespace texts

// A change from the page. Item texts are canonical (compact, keys sorted).
struct DocChange {
  std::optional<std::uint64_t> base;  // the revision the page last saved, if it knows one
  struct Item {
    std::string id;
    std::string text;
  };
  std::vector<Item> put;             // items added or replaced
  std::vector<std::string> removed;  // ids taken out
  std::size_t front = 0;             // how many of the new items (in `put` order) go first; the rest go last
  std::optional<std::vector<std::string>> order;  // every id in order, when the order changed otherwise
  std::size_t count = 0;             // the number of items after the change
  std::optional<std::string> meta;   // canonical texts, when they changed
  std::optional<std::string> sync;
};

// Reads a change from the canonical text of its arguments and their outline (the save_changes
// command). Errors: the collection's "not in the expected shape" text.
Result<DocChange> read_change(std::string_view canonicalArgs, const JsonOutline& outline);

// Splits canonical array text ("[a,b]") into the spans of its elements.
std::vector<std::string_view> split_array(std::string_view array);

// The value of an item's "id" member when it is a string (canonical object text).
std::optional<std::string> item_id(std::string_view object);

class DocCache {
 public:
  struct Entry {
    std::string id;
    std::string text;
  };
  using Items = std::vector<std::shared_ptr<const Entry>>;

  // The cached document with the change applied, ready to be written and then kept.
  struct Next {
    Items items;
    std::string meta, sync;
    bool samePlaces = false;  // every id keeps its position (only replacements)
    std::vector<std::size_t> replacedAt;
    // The document's canonical text as pieces to write one after another (views into this).
    std::vector<std::string_view> pieces() const;
  };

  // True when the cache holds the document whose text has this hash.
  bool holds(std::uint64_t hash) const { return hash_ && *hash_ == hash; }

  // Takes in the document's text. False when its items cannot be told apart by a string id (the
  // cache is then empty).
  bool build(std::string_view text, std::uint64_t hash);

  // The document after the change, or kChanged when the change does not fit this document.
  Result<Next> apply(const DocChange& change) const;

  // The written document becomes the cached one.
  void keep(Next&& next, std::uint64_t hash);

  void clear();

 private:
  Items items_;
  // Ids to positions; the views point into the entries, which never move.
  std::unordered_map<std::string_view, std::size_t> index_;
  std::optional<std::string> meta_, sync_;
  std::optional<std::uint64_t> hash_;
  void reindex();
};

}  // namespace orbo
