// Opens the event stream's WebSocket: the connection (through a proxy when the environment
// names one), TLS with the shared configuration for wss, and the opening handshake, with the
// stream's handshake and idle limits.
#pragma once

#include "sdk/failure/net_failure.hpp"
#include "sdk/net/event_stream.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <string>

namespace ostrel {

struct StreamRequest {
  std::string address;        // ws:// or wss://
  std::string authorization;  // the header's whole value, checked by the caller
};

struct StreamFailure {
  NetFailure cause;
  std::uint16_t status = 0;  // of a declined handshake, else 0
  std::string body{};        // of a declined handshake
};

// Runs on the calling coroutine's executor; the stream it yields stays on it. `request` must
// stay alive until the call completes.
boost::asio::awaitable<std::expected<EventStream, StreamFailure>> connect_stream(
    const StreamRequest& request);

}  // namespace ostrel
