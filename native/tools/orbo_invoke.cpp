// orbo-invoke COMMAND [JSON-ARGS]: runs one command against the data folder and prints its answer.
#include <iostream>

#include "commands/app_context.h"
#include "commands/command_table.h"

int main(int argc, char** argv) {
  using namespace orbo;
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: orbo-invoke COMMAND [JSON-ARGS]\n";
    return 2;
  }
  json args = json::object();
  if (argc == 3) {
    args = json::parse(argv[2], nullptr, false);
    if (args.is_discarded()) {
      std::cerr << "The arguments are not valid JSON.\n";
      return 2;
    }
  }
  AppContext ctx;
  Reply r = invoke(command_table(), ctx, argv[1], args);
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
