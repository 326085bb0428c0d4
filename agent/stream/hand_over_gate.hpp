// What the event stream task may hand to the main task. Events only matter to a prompt turn
// (each turn drops what came before it), so none are kept while no turn runs; while one runs,
// at most `limit` bytes wait for it, and the stream task stops reading until the turn catches
// up, so TCP holds the switchboard back instead of memory growing. A refusal of the token is
// also held here for as long as the stream waits for a new token: it stays current for every
// turn that starts meanwhile. Shared by both tasks.
#pragma once

#include "agent/wakeup.hpp"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ostrel {

inline constexpr std::size_t hand_over_limit = 4 << 20;

class HandOverGate {
 public:
  explicit HandOverGate(std::size_t limit = hand_over_limit) : limit_(limit) {}

  // The main task, when a turn starts (before it drops stale events) and when it ends.
  void open() { open_.store(true); }
  void close() {
    open_.store(false);
    wake_stream();
  }
  bool is_open() const { return open_.load(); }

  // The stream task hands over `weight`; the main task took `weight` out.
  void handed(std::size_t weight) { waiting_.fetch_add(weight); }
  void taken(std::size_t weight) {
    // A stream task that waits is woken once half the limit is free, so that it reads a batch
    // per wake-up rather than one frame.
    if (waiting_.fetch_sub(weight) - weight < limit_ / 2) wake_stream();
  }
  bool has_room() const { return waiting_.load() < limit_; }

  // The stream task, once: what it waits on while the gate has no room.
  void set_room_wakeup(std::weak_ptr<Wakeup> wakeup) {
    std::lock_guard lock(mutex_);
    room_wakeup_ = std::move(wakeup);
  }
  // The stream task, before it reads: true when it must wait for room first; the room wake-up
  // is then given once half the limit is free or the gate closes. Its wish is published before it
  // looks again, and the main task looks at the wish after it made room (all sequentially
  // consistent), so one of the two sees the other: no wake-up is lost.
  bool needs_room() {
    if (!is_open() || has_room()) return false;
    room_wanted_.store(true);
    if (is_open() && !has_room()) return true;
    room_wanted_.store(false);
    return false;
  }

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
  // Wakes the stream task only when it waits for room: a busy turn pays one load per event.
  void wake_stream() {
    if (!room_wanted_.load() || !room_wanted_.exchange(false)) return;
    std::shared_ptr<Wakeup> wakeup;
    {
      std::lock_guard lock(mutex_);
      wakeup = room_wakeup_.lock();
    }
    if (wakeup) wakeup->give();
  }

  const std::size_t limit_;
  std::atomic<bool> open_{false};
  std::atomic<std::size_t> waiting_{0};
  std::atomic<bool> room_wanted_{false};
  mutable std::mutex mutex_;
  std::optional<std::string> refusal_;  // guarded by `mutex_`
  std::weak_ptr<Wakeup> room_wakeup_;   // guarded by `mutex_`
};

}  // namespace ostrel
