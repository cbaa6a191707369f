/*
 * Gives each test its own temporary data home: SetUp makes a private directory and points
 * XDG_DATA_HOME at it, call runs a command through the command table, and TearDown deletes the
 * whole tree.
 */
#include "test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orbo::testing {

void DataHomeTest::SetUp() {
  std::string tmpl = (stdfs::temp_directory_path() / "orbo-test-XXXXXX").string();
  // mkdtemp replaces XXXXXX in place, so the string's own buffer is passed.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  home_ = tmpl;
  ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
}

void DataHomeTest::TearDown() {
  std::error_code ec;
  // Folders made read-only by a test must become writable again to be removed.
  for (auto it = stdfs::recursive_directory_iterator(home_, ec); !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec)) stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
  stdfs::permissions(home_, stdfs::perms::owner_all, stdfs::perm_options::add, ec);
  stdfs::remove_all(home_, ec);
}

Reply DataHomeTest::call(const std::string& name, const json& args) {
  Reply r = invoke(command_table(), ctx, name, args);
  // JSON text replies are parsed into value so that tests compare them like plain values.
  if (r.kind == Reply::Kind::JsonText) r.value = json::parse(r.bytes);
  return r;
}

std::string DataHomeTest::read(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void DataHomeTest::write(const stdfs::path& p, const std::string& bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

}  // namespace orbo::testing
