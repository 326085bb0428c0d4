// The local switchboard's event streams as a test watches them: how many are open now, and how
// many were accepted since it started (a reconnect shows as one more).
#pragma once

#include "tools/switchboard-sim/switchboard.hpp"

namespace ostrel::test {

inline int open_streams(sim::Switchboard& sim) {
  return sim.control("GET", "/_sim/streams")["open"].get<int>();
}

inline int stream_upgrades(sim::Switchboard& sim) {
  return sim.control("GET", "/_sim/streams")["upgrades"].get<int>();
}

}  // namespace ostrel::test
