// One session/prompt: posts the prompt to the chat's agent, follows the task it opened on the
// event stream until its closing message, and stops it when the editor cancels.
#pragma once

#include "agent/channel.hpp"
#include "agent/editor/editor_link.hpp"
#include "agent/failure.hpp"
#include "agent/session/sessions.hpp"
#include "agent/turn/turn_machine.hpp"

#include <boost/asio/awaitable.hpp>

#include <deque>
#include <expected>
#include <string>

namespace ostrel {

struct PromptTurnLinks {
  SwitchboardConnection& connection;
  Receiver<Json>& inbound;
  std::deque<Json>& backlog;
  const EditorLink& link;
};

// The stop reason ("end_turn" or "cancelled") or the turn's failure.
boost::asio::awaitable<TurnOutcome> run_prompt_turn(PromptTurnLinks links,
                                                    const std::string& session_id, Session& session,
                                                    const Json& prompt);

}  // namespace ostrel
