#pragma once
// How the window keeps its web process's memory small.
#include <glib.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace orbo {

// The window's web context, with the memory settings of its web process.
WebKitWebContext* new_web_context();

// JSON text with every character beyond ASCII written as a \u escape (a pair of them beyond the
// first plane). The page's engine keeps a text of ASCII characters, and every string parsed from
// it that holds none of the escaped ones, at one byte a character instead of two. Bytes that are
// not UTF-8 are kept as they are.
std::string ascii_json(std::string_view text);

// A large JSON answer as the page is given it: `bytes` itself when it is all ASCII, else the
// escaped text in a new buffer (`bytes` is released then). Takes and gives one reference.
GBytes* page_json(GBytes* bytes);

}  // namespace orbo
