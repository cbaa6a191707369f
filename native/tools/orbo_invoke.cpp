// orbo-invoke COMMAND [JSON-ARGS | - | @FILE]: runs one command against the data folder and prints
// its answer. A collection is larger than one command-line argument may be: "-" reads the
// arguments from standard input, "@FILE" from a file.
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "commands/app_context.h"
#include "commands/command_table.h"

namespace {

std::optional<std::string> argument_text(const std::string& arg) {
  if (arg == "-") {
    std::ostringstream all;
    all << std::cin.rdbuf();
    if (std::cin.bad()) return std::nullopt;
    return all.str();
  }
  if (!arg.empty() && arg[0] == '@') {
    std::ifstream in(arg.substr(1), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return arg;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orbo;
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: orbo-invoke COMMAND [JSON-ARGS | - | @FILE]\n";
    return 2;
  }
  std::string args = "{}";
  if (argc == 3) {
    auto text = argument_text(argv[2]);
    if (!text) {
      std::cerr << "The arguments could not be read from " << argv[2] << ".\n";
      return 2;
    }
    args = std::move(*text);
  }
  AppContext ctx;
  // The arguments go in as text, as the page sends them: the same checks, the same limits.
  Reply r = invoke_text(command_table(), ctx, argv[1], args);
  switch (r.kind) {
    case Reply::Kind::Value:
    case Reply::Kind::JsonText:
      std::cout << r.text() << "\n";
      return 0;
    case Reply::Kind::Bytes:
      std::cout.write(r.bytes.data(), static_cast<std::streamsize>(r.bytes.size()));
      return 0;
    case Reply::Kind::Error:
      std::cerr << r.error << "\n";
      return 1;
  }
  return 1;
}
