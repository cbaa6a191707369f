#pragma once
// The table of named commands the page may call, and the one entry point that checks a call
// against it before the command runs.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/canonical_json.h"
#include "core/result.h"

namespace orbo {

using json = nlohmann::json;
struct AppContext;

namespace argtype {
inline constexpr unsigned String = 1, Number = 2, Boolean = 4, Object = 8, Array = 16, Null = 32;
inline constexpr unsigned Any = String | Number | Boolean | Object | Array | Null;
}  // namespace argtype

struct ArgSpec {
  std::string name;
  unsigned types;  // argtype bits
};

// One JSON value (as a tree or as JSON text), raw bytes, or one error (text and code).
struct Reply {
  enum class Kind { Value, JsonText, Bytes, Error } kind = Kind::Value;
  json value;          // Kind::Value (null for "none")
  std::string bytes;   // Kind::Bytes: the bytes; Kind::JsonText: the JSON text
  std::string error;   // Kind::Error: the text the page sees
  ErrorCode code = ErrorCode::Failed;  // Kind::Error

  static Reply of(json v) { return Reply{Kind::Value, std::move(v), {}, {}}; }
  static Reply none() { return Reply{Kind::Value, nullptr, {}, {}}; }
  static Reply json_text(std::string text) { return Reply{Kind::JsonText, nullptr, std::move(text), {}}; }
  static Reply raw(std::string b) { return Reply{Kind::Bytes, nullptr, std::move(b), {}}; }
  static Reply fail(std::string text) { return Reply{Kind::Error, nullptr, {}, std::move(text)}; }
  static Reply fail(Error e) { return Reply{Kind::Error, nullptr, {}, std::move(e.text), e.code}; }
  bool ok() const { return kind != Kind::Error; }
  // The answer as JSON text (for Value and JsonText). Bytes that are not UTF-8 (a file name from
  // the disk, say) become U+FFFD rather than failing the answer.
  std::string text() const {
    return kind == Kind::JsonText ? bytes : value.dump(-1, ' ', false, json::error_handler_t::replace);
  }
};

using Handler = std::function<Reply(const json& args, AppContext& ctx)>;
// For commands that carry large documents: the arguments as canonical JSON text with its outline,
// so that no tree is built.
using TextHandler = std::function<Reply(const std::string& args, const JsonOutline& outline, AppContext& ctx)>;

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  Handler run;
  TextHandler runText = nullptr;  // when set, used instead of `run`
  std::string unreadable = {};    // the answer when the arguments cannot be turned into JSON text
};

class CommandTable {
 public:
  void add(Command c);
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// Checks the call against the table (unknown name, missing or mistyped argument: refused before
// the command runs) and runs it. `args` may be null, which counts as an empty object. Never throws.
Reply invoke(const CommandTable& table, AppContext& ctx, std::string_view name, const json& args);
// The same with the arguments as JSON text, as they come from the page.
Reply invoke_text(const CommandTable& table, AppContext& ctx, std::string_view name, std::string_view argsText);

// The same with arguments already in canonical form (from canonical_json, with its outline): the
// text is not checked a second time.
Reply invoke_canonical(const CommandTable& table, AppContext& ctx, std::string_view name, const std::string& canonicalArgs,
                       const JsonOutline& outline);

// Every command of the program.
const CommandTable& command_table();

// Each command family registers its commands (one file per family in src/commands/).
void register_collection_commands(CommandTable& t);
void register_backup_commands(CommandTable& t);
void register_cover_commands(CommandTable& t);
void register_release_commands(CommandTable& t);
void register_audio_commands(CommandTable& t);
void register_cd_commands(CommandTable& t);
void register_export_commands(CommandTable& t);
void register_token_commands(CommandTable& t);
void register_secret_commands(CommandTable& t);

}  // namespace orbo
