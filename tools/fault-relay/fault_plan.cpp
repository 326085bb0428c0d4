/*
 * Plans one delivery: the slice is picked first, an ending may shorten it, and the wait is worked
 * out from the final byte count. It keeps no state, so the caller tracks the bytes passed and the
 * stall.
 */
#include "tools/fault-relay/fault_plan.hpp"

#include <algorithm>

namespace ostrel::relay {

Delivery next_delivery(const Faults& faults, std::uint64_t passed, std::size_t available,
                       bool stalled, std::uint32_t random) {
  using std::chrono::milliseconds;
  Delivery delivery{available, milliseconds(0), Delivery::Then::Go};
  if (faults.slice > 0) {
    delivery.bytes = std::min<std::size_t>(available, 1 + random % faults.slice);
  }
  // The earliest ending within reach cuts the delivery at its byte.
  const auto ending_at = [&](std::optional<std::uint64_t> at, Delivery::Then then) {
    if (!at || *at < passed || *at > passed + delivery.bytes) return;
    delivery.bytes = static_cast<std::size_t>(*at - passed);
    delivery.then = then;
  };
  // With 100 passed, 50 at hand and a reset at 120, 20 bytes go first. On a tie the later call
  // wins.
  ending_at(faults.reset_after, Delivery::Then::Reset);
  ending_at(faults.half_close_after, Delivery::Then::HalfClose);
  if (!stalled) ending_at(faults.stall_after, Delivery::Then::Stall);

  if (faults.latency > milliseconds(0) || faults.jitter > milliseconds(0)) {
    // A jitter of 20 gives 41 offsets, -20 to 20; a latency of 10 could then go negative, hence
    // the floor.
    const auto spread = faults.jitter.count() * 2 + 1;
    const auto offset = static_cast<std::int64_t>((random >> 8) % spread) - faults.jitter.count();
    delivery.wait = std::max(milliseconds(0), faults.latency + milliseconds(offset));
  }
  if (faults.bytes_per_second > 0) {
    delivery.wait += milliseconds(delivery.bytes * 1000 / faults.bytes_per_second);
  }
  return delivery;
}

}  // namespace ostrel::relay
