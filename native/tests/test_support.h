/*
 * Declares the fixture the native tests build on: a temporary home, the data folder
 * com.zem.collection inside it, an AppContext for commands, and file read and write helpers.
 */
#pragma once
// Each test runs with a fresh, private XDG_DATA_HOME.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands/app_context.h"
#include "commands/command_table.h"

namespace orbo::testing {

namespace stdfs = std::filesystem;

class DataHomeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  stdfs::path home() const { return home_; }
  stdfs::path data() const { return home_ / "com.zem.collection"; }
  Reply call(const std::string& name, const json& args = json::object());

  static std::string read(const stdfs::path& p);
  static void write(const stdfs::path& p, const std::string& bytes);

  AppContext ctx;

 private:
  stdfs::path home_;
};

}  // namespace orbo::testing
