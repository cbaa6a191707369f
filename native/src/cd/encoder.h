#pragma once
// The program's resource folder and the FLAC encoder in it, run as a child process fed on its
// standard input.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace orbo::cd {

// The resource folder: the folder named by ORBO_RESOURCE_DIR, else the folder of the running
// executable. Fails when neither can be determined.
Result<std::filesystem::path> resource_folder();

// The encoder: "flac/flac" in the resource folder. When the resource folder is the executable's
// own (a build tree, not a configured install) and it holds no encoder, the "flac" found on PATH
// is used instead. "drive_encoder" when the resource folder is unknown.
Result<std::filesystem::path> encoder_path();

// The argument list the encoder is started with (after the program itself).
std::vector<std::string> encoder_arguments(const std::filesystem::path& output);

// A running encoder. Destroyed while the encoder still runs, it closes the pipe, terminates the
// encoder and waits for it.
class EncoderProcess {
 public:
  // Starts the program with the encoder arguments, standard input a pipe, output and errors
  // discarded. The error is the system's reason.
  static Result<std::unique_ptr<EncoderProcess>> start(const std::filesystem::path& program,
                                                       const std::filesystem::path& output);
  ~EncoderProcess();
  EncoderProcess(const EncoderProcess&) = delete;
  EncoderProcess& operator=(const EncoderProcess&) = delete;

  // Writes all bytes into the pipe, retrying interrupted writes.
  bool write(const std::uint8_t* data, std::size_t size);

  enum class End { Success, Failed, Cancelled, TimedOut };
  // Closes the pipe and waits, asking every 50 ms, for the encoder to exit, at most `limit_ms`
  // and only while `cancel` is clear; on cancel or time-out the encoder is terminated.
  End finish(const std::atomic<bool>& cancel, int limit_ms = 60000);

 private:
  EncoderProcess(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  void terminate();
  pid_t pid_ = -1;
  int fd_ = -1;
};

}  // namespace orbo::cd
