#pragma once
#include <filesystem>
#include <string>

namespace orbo {

// Holds an exclusive lock for one data folder for as long as the object lives, so that a second
// running copy of the program cannot write the same folder at the same time.
class SingleInstance {
 public:
  explicit SingleInstance(const std::filesystem::path& dataFolder);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  bool acquired() const { return fd_ >= 0 && acquired_; }

 private:
  int fd_ = -1;
  bool acquired_ = false;
};

}  // namespace orbo
