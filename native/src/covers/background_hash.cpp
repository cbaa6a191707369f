#include "covers/background_hash.h"

#include <atomic>
#include <limits>
#include <thread>

#include "covers/fnv.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace orbo {

namespace {

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Pauses spent waiting before going to sleep: a hash is due in some tens of microseconds.
constexpr int kSpins = 256;

std::uint64_t hash_of(const unsigned char* p, std::size_t n) {
  std::uint64_t h = fnv::kOffsetBasis;
  for (std::size_t i = 0; i < n; ++i) h = fnv::step(h, p[i]);
  return h;
}

// The one hashing thread, started with the first picture large enough to need it. A job is
// posted, then either run by the thread or, when the thread has not begun it by the time the
// claimant needs the hash (a busy machine), taken back and hashed by the claimant.
class Hasher {
 public:
  Hasher() : thread_([this] { run(); }) {}
  ~Hasher() {
    stopping_.store(true);
    jobs_.fetch_add(1);
    jobs_.notify_one();
    thread_.join();
  }

  bool claim(const char* bytes, std::size_t total) {
    std::uint32_t free = 0;
    if (!busy_.compare_exchange_strong(free, 1, std::memory_order_acquire)) return false;
    bytes_ = reinterpret_cast<const unsigned char*>(bytes);
    total_ = total;
    ready_.store(0, std::memory_order_relaxed);
    cancelled_.store(false, std::memory_order_relaxed);
    phase_.store(kPosted, std::memory_order_release);
    jobs_.fetch_add(1, std::memory_order_release);
    jobs_.notify_one();
    return true;
  }
  void ready(std::size_t n) { ready_.store(n, std::memory_order_release); }

  // The hash of the claimed job, every byte of it ready; frees the thread for the next.
  std::uint64_t wait() {
    std::uint64_t hash = 0;
    if (take_back()) {
      hash = hash_of(bytes_, total_);
    } else {
      wait_for_thread();
      hash = result_;
    }
    busy_.store(0, std::memory_order_release);
    return hash;
  }
  // Ends the claimed job without its hash; the bytes may go once this returns.
  void cancel() {
    if (!take_back()) {
      cancelled_.store(true, std::memory_order_release);
      wait_for_thread();
    }
    busy_.store(0, std::memory_order_release);
  }

 private:
  static constexpr std::uint32_t kPosted = 1, kRunning = 2, kDone = 3, kTakenBack = 4;

  bool take_back() {
    std::uint32_t posted = kPosted;
    return phase_.compare_exchange_strong(posted, kTakenBack, std::memory_order_acq_rel);
  }
  void wait_for_thread() {
    for (int i = 0; i < kSpins && phase_.load(std::memory_order_acquire) == kRunning; ++i) relax();
    while (phase_.load(std::memory_order_acquire) == kRunning) phase_.wait(kRunning, std::memory_order_acquire);
  }

  void run() {
    std::uint32_t seen = 0;
    for (;;) {
      jobs_.wait(seen, std::memory_order_acquire);
      seen = jobs_.load(std::memory_order_acquire);
      if (stopping_.load()) return;
      std::uint32_t posted = kPosted;
      if (!phase_.compare_exchange_strong(posted, kRunning, std::memory_order_acq_rel)) continue;  // taken back
      std::uint64_t h = fnv::kOffsetBasis;
      std::size_t at = 0;
      for (int idle = 0; at < total_;) {
        const std::size_t ready = ready_.load(std::memory_order_acquire);
        if (at < ready) {
          for (; at < ready; ++at) h = fnv::step(h, bytes_[at]);
          idle = 0;
        } else if (cancelled_.load(std::memory_order_acquire)) {
          break;
        } else if (++idle < kSpins) {
          relax();
        } else {
          std::this_thread::yield();
        }
      }
      result_ = h;
      phase_.store(kDone, std::memory_order_release);
      phase_.notify_all();
    }
  }

  std::atomic<std::uint32_t> busy_{0}, jobs_{0}, phase_{0};
  std::atomic<std::size_t> ready_{0};
  std::atomic<bool> cancelled_{false}, stopping_{false};
  // Set by the claimant before the job is posted, read by whoever runs it.
  const unsigned char* bytes_ = nullptr;
  std::size_t total_ = 0;
  std::uint64_t result_ = 0;  // written by the thread before the job is marked done
  std::thread thread_;
};

Hasher& hasher() {
  static Hasher h;
  return h;
}

}  // namespace

BackgroundHash::BackgroundHash(const char* bytes, std::size_t total) : started_(hasher().claim(bytes, total)) {}

BackgroundHash::~BackgroundHash() {
  if (started_) hasher().cancel();
}

void BackgroundHash::ready(std::size_t n) { hasher().ready(n); }

std::uint64_t BackgroundHash::wait() {
  started_ = false;
  return hasher().wait();
}

}  // namespace orbo
