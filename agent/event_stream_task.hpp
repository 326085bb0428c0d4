// The background task that keeps the switchboard's event stream open for the whole process:
// it resumes after drops, keeps the directory current, tells sign-in the stream is up and hands
// every other event (or a refusal of the token) to the main task. It owns its WebSocket; it
// shares only the channels, the directory and the client's token cell.
#pragma once

#include "agent/channel.hpp"
#include "agent/directory.hpp"
#include "agent/stream_event.hpp"
#include "sdk/lib/switchboard_client.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <memory>

namespace ostrel {

struct StreamTaskLinks {
  SwitchboardClient client;
  Sender<StreamEvent> events;
  Sender<bool> connected;  // true on every "hello"; closed when the task ends
  std::shared_ptr<Directory> directory;
};

// Starts the task detached on `workers`; nothing waits for it or stops it from outside. It ends
// when the events receiver is gone, or after a refusal when no settings file can supply a new token.
void start_event_stream_task(const boost::asio::any_io_executor& workers, StreamTaskLinks links);

}  // namespace ostrel
