/*
 * Turns item ids and text library paths into file system paths under the audio folder, and shapes
 * file names for the library. Library paths are split into plain components, joined again under
 * the root and passed through check_links. library_name cleans a name code point by code point
 * with the UTF-8 helpers, and split_name and supported_audio_name work from the last dot.
 */
#include "audio/library_paths.h"

#include <array>
#include <vector>

#include "audio/audio_folder.h"
#include "audio/audio_texts.h"
#include "audio/link_check.h"

namespace orbo::audio {

bool valid_item_id(std::string_view id) {
  // An id is 1 to 64 ASCII letters, digits, '-' or '_', so it is always one plain component.
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The plain name components of a library path, or nothing when it has a root, "." or "..".
static bool plain_components(std::string_view text, std::vector<std::string>& parts) {
  if (text.empty()) return false;
  // Both separators are accepted, so "a\b.mp3" splits like "a/b.mp3".
  if (text.front() == '/' || text.front() == '\\') return false;  // a root
  std::string cur;
  auto flush = [&]() -> bool {
    // Empty components from doubled or trailing separators are skipped: "a//b/" gives {a, b}.
    if (cur.empty()) return true;
    if (cur == "." || cur == "..") return false;
    parts.push_back(std::move(cur));
    cur.clear();
    return true;
  };
  for (char c : text) {
    if (c == '\0') return false;
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else {
      cur += c;
    }
  }
  if (!flush()) return false;
  return !parts.empty();
}

Result<std::filesystem::path> library_path_in(const std::filesystem::path& audio_root, std::string_view text_in) {
  std::vector<std::string> parts;
  if (!plain_components(text_in, parts)) return err(text::kNotLibraryFile);
  // A colon anywhere is refused in addition to the component rules.
  if (text_in.find(':') != std::string_view::npos) return err(text::kNotLibraryFile);
  std::filesystem::path p = audio_root;
  for (const auto& part : parts) p /= part;
  ORBO_TRY(check_links(p));
  return p;
}

Result<std::filesystem::path> resolve_library_path(std::string_view library_path, FileScope& scope) {
  std::vector<std::string> parts;
  // The text is checked before the audio folder is resolved, so a bad path never leads to the
  // default folder being created.
  if (!plain_components(library_path, parts)) return err(text::kNotLibraryFile);
  auto root = resolve_audio_folder(scope);
  if (!root) return std::move(root).failure();
  return library_path_in(*root, library_path);
}

Result<std::filesystem::path> resolve_item_folder(std::string_view item_id, FileScope& scope) {
  if (!valid_item_id(item_id)) return err(text::kNotCdId);
  return resolve_library_path(item_id, scope);
}

// Decodes one UTF-8 code point (the text is valid UTF-8).
static char32_t next_cp(std::string_view s, size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length, and the continuation bytes add 6 bits each. For example, 0xC3
  // 0xA9 has length 2, and cp is 0x03, then (0x03<<6)|0x29 = 0xE9. The input must be valid UTF-8,
  // or the loop reads past the end.
  size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

static void put_cp(std::string& out, char32_t cp) {
  // Encodes cp back into 1 to 4 UTF-8 bytes, using the inverse of next_cp's layout.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Unicode white space (the White_Space property).
static bool white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string library_name(std::string_view original) {
  if (original.empty() || !is_utf8(original)) return "audio";
  std::u32string cps;
  for (size_t i = 0; i < original.size();) cps.push_back(next_cp(original, i));
  static constexpr std::u32string_view reserved = U"<>:\"/\\|?*";
  for (auto& c : cps)
    if (c <= 31 || (c >= 127 && c <= 159) || reserved.find(c) != std::u32string_view::npos) c = U'_';
  // Leading white space is trimmed, and so are trailing white space and dots: " song.mp3. "
  // becomes "song.mp3".
  size_t b = 0, e = cps.size();
  while (b < e && white(cps[b])) ++b;
  while (e > b && (white(cps[e - 1]) || cps[e - 1] == U'.')) --e;
  // A name made only of white space and dots becomes "audio".
  if (b == e) return "audio";
  std::string out;
  for (size_t i = b; i < e; ++i) put_cp(out, cps[i]);
  return out;
}

void split_name(const std::string& name, std::string& stem, std::string& extension) {
  auto dot = name.rfind('.');
  // A leading dot is not an extension, so ".hidden" keeps the whole name as its stem. "a.b.flac"
  // gives the stem "a.b" and the extension ".flac", dot included.
  if (dot == std::string::npos || dot == 0) {
    stem = name;
    extension.clear();
  } else {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
}

bool supported_audio_name(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext;
  // Only ASCII A–Z are lowered, so "SONG.FLAC" matches, and no other case mapping is done.
  for (char c : name.substr(dot + 1)) ext += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  static constexpr std::array<std::string_view, 8> kTypes = {"mp3", "flac", "wav", "m4a", "aac", "ogg", "oga", "opus"};
  for (auto t : kTypes)
    if (ext == t) return true;
  return false;
}

}  // namespace orbo::audio
