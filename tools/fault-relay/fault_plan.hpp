// What the fault relay does to the bytes going one way through a connection, as a pure plan:
// how many of the bytes at hand to pass on next, after how long, and what follows them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace ostrel::relay {

struct Faults {
  std::chrono::milliseconds latency{0};        // before each delivery
  std::chrono::milliseconds jitter{0};         // the latency varies by up to this much either way
  std::uint64_t bytes_per_second = 0;          // a bandwidth cap; 0: none
  std::optional<std::uint64_t> stall_after{};  // once this many bytes passed: a pause of `stall`
  std::chrono::milliseconds stall{0};
  std::optional<std::uint64_t> reset_after{};  // then the connection is reset (RST)
  std::optional<std::uint64_t>
      half_close_after{};  // then this direction ends (FIN), the other goes on
  std::size_t slice = 0;   // deliveries of 1 to `slice` bytes; 0: as read
};

// Faults for the connections the relay accepts from now on or already carries.
struct ConnectionFaults {
  bool never_read = false;       // accepted, never read from, never passed on
  bool close_on_accept = false;  // accepted and closed at once
  Faults to_server{};
  Faults to_client{};
};

struct Delivery {
  enum class Then { Go, Stall, Reset, HalfClose };
  std::size_t bytes;               // to pass on now; 0 when an ending comes before any
  std::chrono::milliseconds wait;  // before passing them on
  Then then;                       // after passing them on
};

// The next delivery of up to `available` bytes when `passed` went through already; `random` is a
// fresh random number (slices and jitter). A stall happens once: `stalled` says it did.
Delivery next_delivery(const Faults& faults, std::uint64_t passed, std::size_t available,
                       bool stalled, std::uint32_t random);

}  // namespace ostrel::relay
