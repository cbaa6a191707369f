#include "commands/command_table.h"

#include <exception>
#include <iostream>

namespace orbo {

void CommandTable::add(Command c) {
  std::string name = c.name;
  commands_.insert_or_assign(std::move(name), std::move(c));
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [n, c] : commands_) out.push_back(n);
  return out;
}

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

Reply invoke(const CommandTable& table, AppContext& ctx, std::string_view name, const json& args) {
  const Command* cmd = table.find(name);
  if (!cmd) return Reply::fail("Command " + std::string(name) + " not found");
  static const json empty = json::object();
  if (!args.is_null() && !args.is_object()) return Reply::fail("The arguments of " + std::string(name) + " must be an object.");
  const json& a = args.is_null() ? empty : args;
  for (const auto& spec : cmd->args) {
    auto it = a.find(spec.name);
    if (it == a.end()) {
      return Reply::fail("invalid args `" + spec.name + "` for command `" + std::string(name) + "`: missing required key " + spec.name);
    }
    if (!(type_bit(*it) & spec.types))
      return Reply::fail("invalid args `" + spec.name + "` for command `" + std::string(name) + "`: wrong type");
  }
  try {
    return cmd->run(a, ctx);
  } catch (const std::exception& e) {
    std::cerr << "ORBO: command " << name << " failed: " << e.what() << "\n";
    return Reply::fail("The command " + std::string(name) + " failed.");
  } catch (...) {
    std::cerr << "ORBO: command " << name << " failed\n";
    return Reply::fail("The command " + std::string(name) + " failed.");
  }
}

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    register_collection_commands(t);
    register_backup_commands(t);
    register_cover_commands(t);
    register_release_commands(t);
    register_audio_commands(t);
    register_cd_commands(t);
    return t;
  }();
  return table;
}

}  // namespace orbo
