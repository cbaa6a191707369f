/*
 * Path and text helpers for audio: canonical paths through realpath, a component-wise containment
 * test, UTF-8 checking with lossy repair for displayed names, and locating the audio folder. That
 * folder comes from the location setting in the data folder, or is a default folder there that is
 * created when missing. resolve_audio_folder then allows the canonical folder in a FileScope, once
 * per scope and path.
 */
#include "audio/audio_folder.h"

#include "core/json_read.h"
#include "core/utf8.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "audio/audio_texts.h"
#include "audio/link_check.h"
#include "platform/fs.h"
#include "store/data_folder.h"

namespace orbo::audio {

stdfs::path canonical_or_empty(const stdfs::path& p) {
  // realpath allocates the result, which unique_ptr frees; on failure the empty path is returned
  // and realpath's errno is left for callers.
  std::unique_ptr<char, decltype(&std::free)> r(::realpath(p.c_str(), nullptr), &std::free);
  return r ? stdfs::path(r.get()) : stdfs::path();
}

// Compares whole components, so "/a/bc" is not inside "/a/b"; empty components from trailing
// separators are skipped on both sides.
bool inside_or_same(const stdfs::path& inner, const stdfs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o) {
    if (o->empty()) continue;  // trailing separator
    while (i != inner.end() && i->empty()) ++i;
    if (i == inner.end() || *i != *o) return false;
    ++i;
  }
  return true;
}

bool is_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t i = 0;
  while (i < s.size()) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    std::uint32_t cp;
    // A length of 0 from utf8::sequence marks an invalid sequence.
    const size_t len = utf8::sequence(p + i, s.size() - i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  if (is_utf8(s)) return std::string(s);
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    // Take the longest valid sequence starting here (1 to 4 bytes), else one replacement.
    size_t len = 0;
    // For "\xFF" followed by "A", no length starting at the 0xFF byte is valid, so it becomes
    // U+FFFD and "A" is kept.
    for (size_t l = 1; l <= 4 && i + l <= s.size(); ++l)
      if (is_utf8(s.substr(i, l))) {
        len = l;
        break;
      }
    if (len) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string path_text(const stdfs::path& p) { return lossy_utf8(p.native()); }

void allow_folder(FileScope& scope, const stdfs::path& folder) {
  static std::mutex m;
  static std::set<std::pair<const FileScope*, std::string>> done;
  {
    std::lock_guard<std::mutex> g(m);
    // The set is keyed by the scope's address and the path, so repeated calls skip scope.allow;
    // only the set is guarded by the mutex.
    if (!done.insert({&scope, folder.native()}).second) return;
  }
  scope.allow(folder);
}

Result<stdfs::path> locate_audio_folder() {
  auto data = data_folder();
  if (!data) return std::move(data).failure();
  const stdfs::path setting = *data / kLocationFile;
  stdfs::path folder;
  // With no setting file, the default folder under the data folder is used and created.
  if (fs::lkind(setting) == fs::Kind::Missing) {
    folder = *data / kDefaultFolder;
    ORBO_TRY(check_links(folder));
    if (auto s = fs::make_dirs(folder); !s) return err(text::kCreateFolder);
  } else {
    // Read only as a real file: a link in its place is not followed.
    auto bytes = fs::read_below(*data, kLocationFile);
    if (!bytes) return err(text::kSettingUnreadable);
    auto doc = read_json(*bytes);
    if (doc.is_discarded() || !doc.is_object()) return err(text::kSettingUnreadable);
    auto it = doc.find("path");
    if (it == doc.end() || !it->is_string()) return err(text::kSettingUnreadable);
    folder = stdfs::path(it->get<std::string>());
    // A stored path that is relative or not an existing folder asks for reconnection.
    if (!folder.is_absolute() || fs::kind(folder) != fs::Kind::Directory) return err(text::kReconnect);
  }
  ORBO_TRY(check_links(folder));
  auto canonical = canonical_or_empty(folder);
  // The canonical path is returned, as walk_audio_folder expects for its audio root.
  if (canonical.empty()) return err(text::kUnavailable);
  return canonical;
}

Result<stdfs::path> resolve_audio_folder(FileScope& scope) {
  auto folder = locate_audio_folder();
  if (!folder) return folder;
  allow_folder(scope, *folder);
  return folder;
}

}  // namespace orbo::audio
