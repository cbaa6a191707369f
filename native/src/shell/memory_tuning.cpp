#include "shell/memory_tuning.h"

#include <cstdint>

#include "core/utf8.h"

namespace orbo {

WebKitWebContext* new_web_context() {
  WebKitWebContext* context = webkit_web_context_new();
  // One page that stays: no memory cache of resources for pages to come or pages gone back to.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

void put_unit(std::string& out, std::uint32_t unit) {
  const char esc[6] = {'\\', 'u', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15], kHex[unit & 15]};
  out.append(esc, 6);
}

}  // namespace

std::string ascii_json(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    std::size_t run = i;
    while (run < size && p[run] < 0x80) run++;
    out.append(text.data() + i, run - i);
    i = run;
    if (i == size) break;
    std::uint32_t cp = 0;
    const std::size_t n = utf8::sequence(p + i, size - i, cp);
    // Zero means no valid sequence starts here; that single byte is copied unchanged and the scan
    // moves on by one byte.
    if (!n) {
      out.push_back(static_cast<char>(p[i++]));
      continue;
    }
    if (cp < 0x10000) {
      put_unit(out, cp);
    } else {
      cp -= 0x10000;
      put_unit(out, 0xd800 + (cp >> 10));
      put_unit(out, 0xdc00 + (cp & 0x3ff));
    }
    i += n;
  }
  return out;
}

GBytes* page_json(GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const unsigned char*>(g_bytes_get_data(bytes, &size));
  std::size_t i = 0;
  while (i < size && data[i] < 0x80) i++;
  if (i == size) return bytes;
  auto* text = new std::string(ascii_json(std::string_view(reinterpret_cast<const char*>(data), size)));
  g_bytes_unref(bytes);
  // The new buffer is the string's own storage, released by the free function, so the escaped text
  // is not copied again.
  return g_bytes_new_with_free_func(text->data(), text->size(), [](gpointer s) { delete static_cast<std::string*>(s); }, text);
}

}  // namespace orbo
