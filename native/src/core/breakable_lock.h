#pragma once
// A process-wide mutual-exclusion lock that knows when a holder failed mid-way.
// A guard destroyed while an exception is escaping marks the lock broken for good;
// callers then answer with their own "could not" text until the process restarts.
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>

namespace orbo {

class BreakableLock {
 public:
  class Guard {
   public:
    explicit Guard(BreakableLock& owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) owner_->broken_.store(true);
    }

   private:
    BreakableLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // Empty when the lock is broken.
  std::optional<Guard> acquire() {
    if (broken_.load()) return std::nullopt;
    Guard g(*this);
    if (broken_.load()) return std::nullopt;
    return std::optional<Guard>(std::move(g));
  }
  bool broken() const { return broken_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> broken_{false};
};

}  // namespace orbo
