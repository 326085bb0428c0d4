// What the main task owns and lends to each request. Only the main thread touches it.
#pragma once

#include "agent/channel.hpp"
#include "agent/editor_link.hpp"
#include "agent/sessions.hpp"
#include "agent/settings.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

struct AgentState {
  std::vector<std::string> arguments;
  SettingsResult settings;
  std::string token_advice;
  unsigned __int128 start_millis = 0;
  Receiver<Json> inbound;
  std::optional<SwitchboardConnection> connection;
  SessionTable sessions;
  // Messages a prompt turn read but did not use; always older than anything still on `inbound`.
  std::deque<Json> backlog;
  EditorLink link;
  // Where the event stream task runs: an event loop of its own on one of the worker threads.
  boost::asio::any_io_executor stream_loop;
};

}  // namespace ostrel
