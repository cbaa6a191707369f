#pragma once
// The FNV-1a hash of a picture, taken on a thread of its own while the caller decodes the picture
// and writes it out: the hash is one long chain of multiplications that no other work can make
// shorter, so it runs beside that work instead of before it.
#include <cstddef>
#include <cstdint>

namespace orbo {

class BackgroundHash {
 public:
  // Claims the hashing thread for the `total` bytes at `bytes`, which need not be there yet (see
  // ready()). When the thread is busy with another picture, started() is false and the caller
  // hashes for itself.
  BackgroundHash(const char* bytes, std::size_t total);
  // Stops a hash that was not waited for: the bytes may go once this returns.
  ~BackgroundHash();
  BackgroundHash(const BackgroundHash&) = delete;
  BackgroundHash& operator=(const BackgroundHash&) = delete;

  bool started() const { return started_; }
  // The first n bytes are final (n never goes down; the hash ends once n reaches the total).
  void ready(std::size_t n);
  // Waits for the hash of all the bytes (every one of them must have been made ready); when the
  // thread has not begun yet, hashes them here instead.
  std::uint64_t wait();

 private:
  bool started_ = false;
};

}  // namespace orbo
