// Waiting in tests for what another thread or process does: look again every few milliseconds
// until it shows or the limit passes. Tests wait on what they can observe (a request in the
// local switchboard's log, a stream closed), not for a fixed time.
#pragma once

#include <chrono>
#include <thread>

namespace ostrel::test {

// True once `holds()` does; false when `limit` passed first.
template <class Condition>
bool wait_until(Condition holds,
                std::chrono::steady_clock::duration limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace ostrel::test
