// Signing in as a person: checks the token, opens the event stream, reads the directory.
#pragma once

#include "agent/channel.hpp"
#include "agent/directory.hpp"
#include "agent/failure.hpp"
#include "agent/hand_over_gate.hpp"
#include "agent/settings.hpp"
#include "agent/stream_event.hpp"
#include "agent/stream_loop.hpp"
#include "sdk/lib/switchboard_client.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>

namespace ostrel {

inline constexpr std::chrono::seconds stream_open_limit{10};

// Kept from the first successful sign-in for the rest of the process.
struct SwitchboardConnection {
  SwitchboardClient client;
  Receiver<HandedEvent> events;
  std::shared_ptr<HandOverGate> gate;  // opened by each prompt turn for its duration
  std::shared_ptr<Directory> directory;
};

// Runs on the main task; the event stream task it starts runs on `stream_loop`, started then.
boost::asio::awaitable<std::expected<SwitchboardConnection, Failure>> sign_in(
    const Settings& settings, StreamLoop& stream_loop);

}  // namespace ostrel
