/*
 * Keeps a name-sorted map of commands and dispatches calls through three entry points that hand
 * arguments to each other: invoke takes a JSON tree, invoke_text takes raw JSON text, and
 * invoke_canonical takes canonical text with its outline. Each one looks up the command and passes
 * the call on to the form its handler wants, which is a tree for run and canonical text for
 * runText. It then checks that every declared argument is present with an allowed type and runs
 * the handler under guarded, so that a thrown exception becomes a failure reply. command_table
 * builds the one shared table on first use by letting each family register its commands.
 */
#include "commands/command_table.h"

#include "core/json_read.h"

#include <exception>
#include <iostream>

namespace orbo {

// A second command with the same name replaces the first (insert_or_assign). The name is copied
// out before c is moved, so the key never depends on the moved-from command.
void CommandTable::add(Command c) {
  std::string name = c.name;
  commands_.insert_or_assign(std::move(name), std::move(c));
}

// Looks up by string_view without building a string, which works because the map uses std::less<>.
// The pointer stays valid as long as the table does, since map nodes never move.
const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

// The names come out in ascending byte order because the map is sorted.
std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [n, c] : commands_) out.push_back(n);
  return out;
}

// All three JSON number kinds share the Number bit. Any other kind becomes Null, and that includes
// null itself.
static unsigned type_bit(const json& v) {
  switch (v.type()) {
    case json::value_t::string: return argtype::String;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return argtype::Number;
    case json::value_t::boolean: return argtype::Boolean;
    case json::value_t::object: return argtype::Object;
    case json::value_t::array: return argtype::Array;
    default: return argtype::Null;
  }
}

// Mirrors the tree version, so that both paths check against the same ArgSpec masks.
static unsigned type_bit(JsonOutline::Type t) {
  switch (t) {
    case JsonOutline::Type::String: return argtype::String;
    case JsonOutline::Type::Number: return argtype::Number;
    case JsonOutline::Type::Boolean: return argtype::Boolean;
    case JsonOutline::Type::Object: return argtype::Object;
    case JsonOutline::Type::Array: return argtype::Array;
    default: return argtype::Null;
  }
}

static Reply missing(const std::string& arg, std::string_view name) {
  return Reply::fail("invalid args `" + arg + "` for command `" + std::string(name) + "`: missing required key " + arg);
}

static Reply mistyped(const std::string& arg, std::string_view name) {
  return Reply::fail("invalid args `" + arg + "` for command `" + std::string(name) + "`: wrong type");
}

// Exceptions from the handler are logged to standard error with the command's name, plus e.what()
// for std::exception. The page only sees a generic failure text.
template <typename Run>
static Reply guarded(std::string_view name, Run&& run) {
  try {
    return run();
  } catch (const std::exception& e) {
    std::cerr << "ORBO: command " << name << " failed: " << e.what() << "\n";
    return Reply::fail("The command " + std::string(name) + " failed.");
  } catch (...) {
    std::cerr << "ORBO: command " << name << " failed\n";
    return Reply::fail("The command " + std::string(name) + " failed.");
  }
}

Reply invoke(const CommandTable& table, AppContext& ctx, std::string_view name, const json& args) {
  const Command* cmd = table.find(name);
  if (!cmd) return Reply::fail("Command " + std::string(name) + " not found");
  // A null argument counts as an empty object. An array, string, number or boolean is refused.
  if (!args.is_null() && !args.is_object()) return Reply::fail("The arguments of " + std::string(name) + " must be an object.");
  if (nests_too_deeply(args))
    return Reply::fail(cmd->unreadable.empty() ? "The arguments of " + std::string(name) + " could not be read." : cmd->unreadable);
  // A text command gets the tree dumped compactly. The strict error handler makes invalid UTF-8 in
  // a string throw, which is answered as unreadable. The text then re-enters through invoke_text,
  // which canonicalises it.
  if (cmd->runText) {
    std::string text;
    try {
      text = args.is_null() ? "{}" : args.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
      return Reply::fail(cmd->unreadable.empty() ? "The arguments of " + std::string(name) + " could not be read." : cmd->unreadable);
    }
    return invoke_text(table, ctx, name, text);
  }
  // With null arguments, a command that declares arguments fails with "missing required key", and
  // one that declares none runs with {}.
  static const json empty = json::object();
  const json& a = args.is_null() ? empty : args;
  // Example: secret_set declares value as String|Null = 1|32 = 33. A number gives bit 2, and 2 &
  // 33 = 0, so the call is refused as mistyped before the handler runs.
  for (const auto& arg : cmd->args) {
    auto it = a.find(arg.name);
    if (it == a.end()) return missing(arg.name, name);
    if (!(type_bit(*it) & arg.types)) return mistyped(arg.name, name);
  }
  return guarded(name, [&] { return cmd->run(a, ctx); });
}

// For tree commands, text that does not parse gets the generic unreadable text, because
// cmd->unreadable only applies to runText commands.
Reply invoke_text(const CommandTable& table, AppContext& ctx, std::string_view name, std::string_view argsText) {
  const Command* cmd = table.find(name);
  if (!cmd) return Reply::fail("Command " + std::string(name) + " not found");
  if (!cmd->runText) {
    json args = read_json(argsText);
    if (args.is_discarded()) return Reply::fail("The arguments of " + std::string(name) + " could not be read.");
    return invoke(table, ctx, name, args);
  }
  JsonOutline outline;
  // Empty text counts as "{}". canonical_json checks the text, writes it in canonical form and
  // fills the outline in one pass.
  auto text = canonical_json(argsText.empty() ? std::string_view("{}") : argsText, &outline);
  if (!text)
    return Reply::fail(cmd->unreadable.empty() ? "The arguments of " + std::string(name) + " could not be read." : cmd->unreadable);
  // A top-level null becomes an empty object, just as invoke treats it.
  if (outline.type == JsonOutline::Type::Null) {
    *text = "{}";
    outline = JsonOutline{JsonOutline::Type::Object, {}};
  }
  return invoke_canonical(table, ctx, name, *text, outline);
}

Reply invoke_canonical(const CommandTable& table, AppContext& ctx, std::string_view name, const std::string& text,
                       const JsonOutline& outline) {
  const Command* cmd = table.find(name);
  if (!cmd) return Reply::fail("Command " + std::string(name) + " not found");
  // A tree command parses the canonical text again through invoke_text.
  if (!cmd->runText) return invoke_text(table, ctx, name, text);
  if (outline.type != JsonOutline::Type::Object) return Reply::fail("The arguments of " + std::string(name) + " must be an object.");
  // The checks use the outline's top-level members, so no tree is built for large documents.
  for (const auto& arg : cmd->args) {
    const auto* m = outline.find(arg.name);
    if (!m) return missing(arg.name, name);
    if (!(type_bit(m->type) & arg.types)) return mistyped(arg.name, name);
  }
  return guarded(name, [&] { return cmd->runText(text, outline, ctx); });
}

// The function-local static is built once, and C++ makes its initialisation thread-safe. If two
// families register the same name, the later call here wins.
const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    register_collection_commands(t);
    register_backup_commands(t);
    register_cover_commands(t);
    register_release_commands(t);
    register_audio_commands(t);
    register_cd_commands(t);
    register_export_commands(t);
    register_token_commands(t);
    register_secret_commands(t);
    return t;
  }();
  return table;
}

}  // namespace orbo
