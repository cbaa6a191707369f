/*
 * Takes a per-data-folder lock: the normalised folder path is hashed with SHA-1, the first eight
 * digest bytes name a lock file in the runtime folder, and a non-blocking exclusive flock is taken
 * on it. The descriptor stays open, keeping the lock, until the object is destroyed.
 */
#include "app/single_instance.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace orbo {

SingleInstance::SingleInstance(const std::filesystem::path& dataFolder) {
  // The lock file lives outside the data folder (in the runtime folder), named by the folder's path.
  unsigned char digest[SHA_DIGEST_LENGTH];
  std::string key = dataFolder.lexically_normal().string();
  SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string name = "orbo-";
  // Each byte becomes two lowercase hex digits, high nibble first; for example 0xa3 gives "a3", so
  // the name has 16 hex characters.
  for (int i = 0; i < 8; ++i) {
    name.push_back(hex[digest[i] >> 4]);
    name.push_back(hex[digest[i] & 15]);
  }
  name += ".lock";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // XDG_RUNTIME_DIR is used only when it is set to an absolute path; otherwise /tmp.
  std::filesystem::path dir = runtime && *runtime == '/' ? runtime : "/tmp";
  fd_ = ::open((dir / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  // LOCK_NB makes a second copy fail at once instead of waiting for the first to exit.
  acquired_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace orbo
