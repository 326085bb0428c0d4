// What the event stream task may hand to the main task. Events only matter to a prompt turn
// (each turn drops what came before it), so none are kept while no turn runs; while one runs,
// at most `limit` bytes wait for it, and the stream task stops reading until the turn catches
// up, so TCP holds the switchboard back instead of memory growing. A refusal of the token is
// also held here for as long as the stream waits for a new token: it stays current for every
// turn that starts meanwhile. Shared by both tasks.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace ostrel {

inline constexpr std::size_t hand_over_limit = 4 << 20;

class HandOverGate {
 public:
  explicit HandOverGate(std::size_t limit = hand_over_limit) : limit_(limit) {}

  // The main task, when a turn starts (before it drops stale events) and when it ends.
  void open() { open_.store(true, std::memory_order_release); }
  void close() { open_.store(false, std::memory_order_release); }
  bool is_open() const { return open_.load(std::memory_order_acquire); }

  // The stream task hands over `weight`; the main task took `weight` out.
  void handed(std::size_t weight) { waiting_.fetch_add(weight, std::memory_order_acq_rel); }
  void taken(std::size_t weight) { waiting_.fetch_sub(weight, std::memory_order_acq_rel); }
  bool has_room() const { return waiting_.load(std::memory_order_acquire) < limit_; }

  // The stream task, when it starts waiting for a new token after a refusal, and when it has one.
  void refused(std::string text) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(text);
  }
  void accepted() {
    std::lock_guard lock(mutex_);
    refusal_.reset();
  }
  // The main task: the refusal that still stands, if any.
  std::optional<std::string> standing_refusal() const {
    std::lock_guard lock(mutex_);
    return refusal_;
  }

 private:
  const std::size_t limit_;
  std::atomic<bool> open_{false};
  std::atomic<std::size_t> waiting_{0};
  mutable std::mutex mutex_;
  std::optional<std::string> refusal_;
};

}  // namespace ostrel
