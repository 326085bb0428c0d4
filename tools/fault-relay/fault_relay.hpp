// A relay on 127.0.0.1 that passes TCP connections on to a server (the local switchboard, the
// test proxy) and does to them what real networks do: latency and jitter, a bandwidth cap, a
// stall, a reset or a half-close after a given byte, delivery in small slices, a connection
// never read or closed on accept; each per direction, switchable while connections are open.
// Runs on a thread of its own.
#pragma once

#include "tools/fault-relay/fault_plan.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace ostrel::relay {

struct RelayOptions {
  std::string host = "127.0.0.1";  // where connections are passed on to
  std::uint16_t port = 0;
  std::uint16_t listen_port = 0;  // 0: pick a free port
  std::uint32_t seed = 1;         // slices and jitter, reproducible
};

class FaultRelay {
 public:
  // Listens at once; throws when the port is taken.
  explicit FaultRelay(RelayOptions options);
  ~FaultRelay();
  FaultRelay(const FaultRelay&) = delete;
  FaultRelay& operator=(const FaultRelay&) = delete;

  std::uint16_t port() const;
  // Applies from the next delivery on, to open connections too.
  void set_faults(const ConnectionFaults& faults);
  ConnectionFaults faults() const;
  // Connections accepted so far.
  std::uint64_t accepted() const;
  // Resets every open connection at once.
  void reset_all();

  struct Server;

 private:
  std::unique_ptr<Server> server_;
};

}  // namespace ostrel::relay
