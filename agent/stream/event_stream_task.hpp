// The background task that keeps the switchboard's event stream open for the whole process:
// it resumes after drops, keeps the directory current, tells sign-in the stream is up and hands
// the events of tasks (or a refusal of the token) to the prompt turn, as far as the hand-over
// gate lets it. It owns its WebSocket; it shares only the channels, the gate, the directory and
// the client's token cell.
#pragma once

#include "agent/channel.hpp"
#include "agent/directory.hpp"
#include "agent/stream/hand_over_gate.hpp"
#include "agent/stream/stream_event.hpp"
#include "sdk/switchboard/switchboard_client.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <memory>

namespace ostrel {

struct StreamTaskLinks {
  SwitchboardClient client;
  Sender<HandedEvent> events;
  Sender<bool> connected;  // true at the first "hello", then closed; closed if the task ends first
  std::shared_ptr<Directory> directory;
  std::shared_ptr<HandOverGate> gate;
};

// Starts the task detached on `loop`, which runs one handler at a time; nothing waits for it or
// stops it from outside. It ends (closing its channels, and its connection at once) when the
// events receiver is gone, after a refusal when no settings file can supply a new token, or on an
// unexpected failure.
void start_event_stream_task(const boost::asio::any_io_executor& loop, StreamTaskLinks links);

}  // namespace ostrel
