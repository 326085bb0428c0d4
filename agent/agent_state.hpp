// What the main task owns and lends to each request. Only the main thread touches it.
#pragma once

#include "agent/channel.hpp"
#include "agent/editor/editor_link.hpp"
#include "agent/session/sessions.hpp"
#include "agent/session/settings.hpp"
#include "agent/stream/stream_loop.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

struct AgentState {
  std::vector<std::string> arguments;
  // Read after the first message is answered, or when a request needs them sooner.
  bool settings_read = false;
  SettingsResult settings;
  std::string token_advice;
  // The editor's last initialize said it can run `--setup` in a terminal for signing in.
  bool terminal_sign_in = false;
  std::int64_t start_millis = 0;
  Receiver<Json> inbound;
  std::optional<SwitchboardConnection> connection;
  SessionTable sessions;
  // Messages a prompt turn read but did not use; always older than anything still on `inbound`.
  std::deque<Json> backlog;
  EditorLink link;
  // Where the event stream task runs.
  StreamLoop* stream_loop = nullptr;
};

}  // namespace ostrel
