/*
 * Keeps the collection as each item's canonical text plus `meta` and `sync`, so that a change to a
 * few items is written without re-serializing the rest. A scanner over compact JSON splits arrays
 * and finds item ids, and read_change turns save_changes arguments into a DocChange. build fills
 * the cache from a text and its hash. apply refuses with kChanged until a hash is set, and
 * otherwise lays out a Next without touching the cache. pieces gives that Next's text, and keep
 * adopts it with the hash of what was written.
 */
#include "store/doc_cache.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <unordered_set>

#include "store/collection_file.h"

namespace orbo {

using json = nlohmann::json;

namespace {

// The end of the JSON value that starts at `pos` in valid compact text.
std::size_t value_end(std::string_view t, std::size_t pos) {
  // Relies on the text having no whitespace: a scalar ends at the next ',' or closing bracket at
  // depth 0, a string after its closing quote, and a container after its matching bracket. In
  // [1,{"a":2}], starting at 1 gives 2 and starting at 3 gives 10.
  int depth = 0;
  bool inString = false;
  for (std::size_t i = pos; i < t.size(); ++i) {
    char c = t[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') {
        inString = false;
        if (depth == 0) return i + 1;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '{': case '[': ++depth; break;
      case '}': case ']':
        if (depth == 0) return i;  // the end of the enclosing value
        if (--depth == 0) return i + 1;
        break;
      case ',':
        if (depth == 0) return i;
        break;
      default: break;
    }
  }
  return t.size();
}

std::optional<std::uint64_t> read_hex(std::string_view s) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  // Refuses empty, partly hex or overflowing text, so "ff" gives 255, but "0xff" gives nothing
  // because parsing stops at the 'x'.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

Error bad() { return err(texts::kBadShape); }

}  // namespace

std::vector<std::string_view> split_array(std::string_view a) {
  std::vector<std::string_view> out;
  if (a.size() < 2 || a.front() != '[') return out;
  std::size_t pos = 1;
  while (pos < a.size() && a[pos] != ']') {
    std::size_t end = value_end(a, pos);
    out.push_back(a.substr(pos, end - pos));
    // Steps past the comma between elements; reaching ']' ends the loop, so "[]" yields no
    // elements.
    pos = end < a.size() && a[end] == ',' ? end + 1 : end;
  }
  return out;
}

std::optional<std::string> item_id(std::string_view o) {
  if (o.size() < 2 || o.front() != '{') return std::nullopt;
  std::size_t pos = 1;
  while (pos < o.size() && o[pos] == '"') {
    std::size_t keyEnd = value_end(o, pos);
    std::string_view key = o.substr(pos, keyEnd - pos);
    // Canonical objects have no spaces, so the value starts one past the key's closing quote. For
    // {"id":"a7","t":1} this gives a7; an "id" that is not a string gives nothing.
    std::size_t valueStart = keyEnd + 1;  // past ':'
    std::size_t valueEnd = value_end(o, valueStart);
    if (key == "\"id\"") {
      std::string_view v = o.substr(valueStart, valueEnd - valueStart);
      if (v.empty() || v.front() != '"') return std::nullopt;
      json s = json::parse(v, nullptr, false);
      if (!s.is_string()) return std::nullopt;
      return s.get<std::string>();
    }
    // Stops at the object's end, so an object without an "id" member gives nothing.
    if (valueEnd >= o.size() || o[valueEnd] != ',') break;
    pos = valueEnd + 1;
  }
  return std::nullopt;
}

Result<DocChange> read_change(std::string_view args, const JsonOutline& outline) {
  using T = JsonOutline::Type;
  DocChange c;
  auto span = [&](const JsonOutline::Member* m) { return args.substr(m->begin, m->end - m->begin); };
  // A missing member keeps its default; a present one must be a non-negative integer.
  auto count = [&](const char* name, std::size_t& out) -> bool {
    const auto* m = outline.find(name);
    if (!m) return true;
    if (m->type != T::Number) return false;
    json v = json::parse(span(m), nullptr, false);
    if (!v.is_number_integer() && !v.is_number_unsigned()) return false;
    if (v.get<long long>() < 0) return false;
    out = v.get<std::size_t>();
    return true;
  };
  auto ids = [&](const JsonOutline::Member* m, std::vector<std::string>& out) -> bool {
    json v = json::parse(span(m), nullptr, false);
    if (!v.is_array()) return false;
    out.reserve(v.size());
    for (auto& e : v) {
      if (!e.is_string()) return false;
      out.push_back(e.get<std::string>());
    }
    return true;
  };

  // A missing or null base means the page knows no revision; otherwise it must be a hex string.
  if (const auto* m = outline.find("base"); m && m->type != T::Null) {
    if (m->type != T::String) return bad();
    json v = json::parse(span(m), nullptr, false);
    auto h = v.is_string() ? read_hex(v.get_ref<const std::string&>()) : std::nullopt;
    if (!h) return bad();
    c.base = h;
  }
  const auto* put = outline.find("put");
  if (!put || put->type != T::Array) return bad();
  for (std::string_view e : split_array(span(put))) {
    auto id = item_id(e);
    if (!id) return bad();
    c.put.push_back({std::move(*id), std::string(e)});
  }
  const auto* removed = outline.find("removed");
  if (!removed || removed->type != T::Array || !ids(removed, c.removed)) return bad();
  if (const auto* m = outline.find("order"); m && m->type != T::Null) {
    c.order.emplace();
    if (m->type != T::Array || !ids(m, *c.order)) return bad();
  }
  if (!outline.find("count") || !count("count", c.count) || !count("front", c.front)) return bad();
  // meta and sync stay unset when missing or null, which apply treats as unchanged; any other
  // non-object fails.
  for (auto [name, slot] : {std::pair{"meta", &c.meta}, std::pair{"sync", &c.sync}}) {
    const auto* m = outline.find(name);
    if (!m || m->type == T::Null) continue;
    if (m->type != T::Object) return bad();
    *slot = std::string(span(m));
  }
  return c;
}

bool DocCache::build(std::string_view text, std::uint64_t hash) {
  clear();
  JsonOutline outline;
  auto canon = canonical_json(text, &outline);
  if (!canon || outline.type != JsonOutline::Type::Object) return false;
  const auto* cds = outline.find("cds");
  if (!cds || cds->type != JsonOutline::Type::Array) return false;
  std::string_view all(*canon);
  for (std::string_view e : split_array(all.substr(cds->begin, cds->end - cds->begin))) {
    auto id = item_id(e);
    if (!id) {
      clear();
      return false;
    }
    items_.push_back(std::make_shared<const Entry>(Entry{std::move(*id), std::string(e)}));
  }
  // meta and sync are kept only when they are objects; otherwise they stay empty, and apply then
  // needs the change to supply them.
  for (auto [name, slot] : {std::pair{"meta", &meta_}, std::pair{"sync", &sync_}}) {
    const auto* m = outline.find(name);
    if (m && m->type == JsonOutline::Type::Object) *slot = std::string(all.substr(m->begin, m->end - m->begin));
  }
  reindex();
  // emplace keeps the first of two equal ids, so a shorter index means a duplicate id; hash_ is
  // set only after every check passes.
  if (index_.size() != items_.size()) {  // two items with one id
    clear();
    return false;
  }
  hash_ = hash;
  return true;
}

Result<DocCache::Next> DocCache::apply(const DocChange& change) const {
  if (!hash_) return err(ErrorCode::Changed, texts::kChanged);
  const std::size_t n = items_.size();
  std::vector<char> gone(n, 0);
  for (const auto& id : change.removed) {
    auto it = index_.find(id);
    if (it == index_.end() || gone[it->second]) return err(ErrorCode::Changed, texts::kChanged);
    gone[it->second] = 1;
  }
  std::vector<std::pair<std::size_t, std::shared_ptr<const Entry>>> replaced;
  Items added;
  std::unordered_set<std::string_view> seen;
  for (const auto& p : change.put) {
    if (!seen.insert(p.id).second) return err(ErrorCode::Changed, texts::kChanged);
    auto e = std::make_shared<const Entry>(Entry{p.id, p.text});
    auto it = index_.find(p.id);
    // An id that is present and not removed is replaced in place; any other id, including one
    // removed in this same change, counts as added.
    if (it != index_.end() && !gone[it->second]) replaced.emplace_back(it->second, std::move(e));
    else added.push_back(std::move(e));
  }
  if (change.front > added.size()) return err(texts::kBadShape);

  Next next;
  next.items.reserve(n - change.removed.size() + added.size());
  // The layout is: the first `front` added items, then the survivors in their old order with
  // replacements swapped in, then the remaining added items. For example, [A,B,C] with B removed
  // and put D, C', E at front 1 gives D, A, C', E.
  next.items.insert(next.items.end(), added.begin(), added.begin() + change.front);
  std::vector<std::shared_ptr<const Entry>> swap(n);
  for (auto& [i, e] : replaced) {
    swap[i] = e;
    next.replacedAt.push_back(i);
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!gone[i]) next.items.push_back(swap[i] ? swap[i] : items_[i]);
  next.items.insert(next.items.end(), added.begin() + change.front, added.end());
  next.samePlaces = change.removed.empty() && added.empty() && !change.order;

  if (change.order) {
    if (change.order->size() != next.items.size()) return err(ErrorCode::Changed, texts::kChanged);
    std::unordered_map<std::string_view, std::size_t> at;
    at.reserve(next.items.size());
    for (std::size_t i = 0; i < next.items.size(); ++i) at.emplace(next.items[i]->id, i);
    Items ordered;
    ordered.reserve(next.items.size());
    for (const auto& id : *change.order) {
      auto it = at.find(id);
      if (it == at.end()) return err(ErrorCode::Changed, texts::kChanged);
      ordered.push_back(next.items[it->second]);
      // Erasing each found id makes a repeated id in `order` fail its lookup, and the size check
      // above catches an omitted one.
      at.erase(it);  // each id once
    }
    next.items = std::move(ordered);
  }
  // This is checked after reordering, so a count mismatch is refused as kChanged even when every
  // id was found.
  if (next.items.size() != change.count) return err(ErrorCode::Changed, texts::kChanged);

  // The change's meta and sync take priority over the cached ones; if neither source has one, the
  // change is refused as kChanged.
  const std::string* meta = change.meta ? &*change.meta : meta_ ? &*meta_ : nullptr;
  const std::string* sync = change.sync ? &*change.sync : sync_ ? &*sync_ : nullptr;
  if (!meta || !sync) return err(ErrorCode::Changed, texts::kChanged);
  next.meta = *meta;
  next.sync = *sync;

  return next;
}

std::vector<std::string_view> DocCache::Next::pieces() const {
  // Keys in byte order: cds, meta, sync.
  std::vector<std::string_view> out;
  // Each item takes at most two pieces, plus six fixed pieces; the views point into this Next,
  // which must outlive them.
  out.reserve(2 * items.size() + 8);
  out.emplace_back("{\"cds\":[");
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.emplace_back(",");
    out.emplace_back(items[i]->text);
  }
  out.emplace_back("],\"meta\":");
  out.emplace_back(meta);
  out.emplace_back(",\"sync\":");
  out.emplace_back(sync);
  out.emplace_back("}");
  return out;
}

void DocCache::keep(Next&& next, std::uint64_t hash) {
  // The index keys are views of the old entries' ids, which may be freed once items_ is replaced,
  // so the replaced keys are erased first and re-added from the new entries afterwards.
  const bool samePlaces = next.samePlaces && next.items.size() == items_.size();
  // Same ids at the same places: only the replaced entries' keys move to the new entries.
  if (samePlaces)
    for (std::size_t i : next.replacedAt) index_.erase(std::string_view(items_[i]->id));
  items_ = std::move(next.items);
  meta_ = std::move(next.meta);
  sync_ = std::move(next.sync);
  hash_ = hash;
  if (samePlaces)
    for (std::size_t i : next.replacedAt) index_.emplace(items_[i]->id, i);
  else
    reindex();
}

void DocCache::clear() {
  items_.clear();
  index_.clear();
  meta_.reset();
  sync_.reset();
  // Dropping hash_ makes holds false and makes apply refuse until the next build or keep.
  hash_.reset();
}

void DocCache::reindex() {
  index_.clear();
  index_.reserve(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i]->id, i);
}

}  // namespace orbo
