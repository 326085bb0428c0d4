// What the event stream task may hand to the main task. Events only matter to a prompt turn
// (each turn drops what came before it), so none are kept while no turn runs; while one runs,
// at most `limit` bytes wait for it, and the stream task stops reading until the turn catches
// up, so TCP holds the switchboard back instead of memory growing. Shared by both tasks.
#pragma once

#include <atomic>
#include <cstddef>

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

 private:
  const std::size_t limit_;
  std::atomic<bool> open_{false};
  std::atomic<std::size_t> waiting_{0};
};

}  // namespace ostrel
